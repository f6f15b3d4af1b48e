/*
 * Follows the analysis signal, 22,050 samples a second, through the steps that precede finding
 * bars: summing the stems, measuring levels and the span of the music, choosing stems by role,
 * taking chroma and deciding whether heard beats can carry a grid. Signals are synthetic tones,
 * constants or silence, and beats are logits with peaks at chosen times, so the expected values
 * can be worked out by hand. No beat model is loaded: the one test that asks for it passes null.
 */
#include "core/structure/analysis_mix.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "core/base/error.hpp"
#include "tests/support/beat_logits.hpp"

namespace vorn::structure {
namespace {

std::vector<float> tone(double hz, double seconds, double amplitude = 0.5) {
  std::vector<float> out(static_cast<std::size_t>(seconds * 22050.0));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 22050.0));
  return out;
}

TEST(AnalysisMix, RefusesATrackUnderTwoSeconds) {
  // Two seconds are 44,100 samples: one fewer is refused, exactly that many pass.
  for (const std::size_t samples : {44099u, 44100u, 50000u}) {
    const std::vector<float> a(samples, 0.25f);
    const std::vector<float> b(samples, 0.5f);
    const std::span<const float> signals[] = {a, b};
    const auto mix = analysis_mix(signals);
    if (samples < 44100) {
      ASSERT_FALSE(mix);
      EXPECT_EQ(core_error_message(mix.error()), "This track is under two seconds long: there is nothing to cut down.");
      continue;
    }
    ASSERT_TRUE(mix) << samples;
    EXPECT_DOUBLE_EQ(mix->duration, static_cast<double>(samples) / 22050.0);
    EXPECT_EQ(mix->samples.size(), samples);
    // The mix is a plain sum with no scaling by the number of stems: 0.25 + 0.5. These values are
    // exact in binary, so equality holds.
    EXPECT_EQ(mix->samples[100], 0.75f);
  }
}

TEST(MixLevels, SilenceIsRefused) {
  const auto levels = mix_levels(std::vector<float>(3 * 22050, 0.0f));
  ASSERT_FALSE(levels);
  EXPECT_EQ(core_error_message(levels.error()), "These stems are silent: there is nothing to cut down.");
}

TEST(MixLevels, TheMusicSpanIsWhereTheMixSounds) {
  // One second of silence, two of tone, one of silence.
  std::vector<float> mix(4 * 22050, 0.0f);
  const std::vector<float> middle = tone(220.0, 2.0);
  std::copy(middle.begin(), middle.end(), mix.begin() + 22050);
  const auto levels = mix_levels(mix);
  ASSERT_TRUE(levels);
  // One envelope frame per 441 samples (20 ms) and one more: 88,200 / 441 + 1 = 201.
  EXPECT_EQ(levels->envelope.size(), mix.size() / 441 + 1);
  // A sine's RMS is its amplitude over the square root of 2, so 0.5 gives about -9.03 dB. The
  // silent half of the signal must not pull this down.
  EXPECT_NEAR(levels->loud_db, 20.0 * std::log10(0.5 / std::sqrt(2.0)), 0.1);
  EXPECT_DOUBLE_EQ(levels->music.start, 1.0);
  EXPECT_DOUBLE_EQ(levels->music.end, 3.0);
}

TEST(SignalsOfRole, PicksTheStemsOfOneRoleInOrder) {
  const std::vector<float> a(10, 1.0f);
  const std::vector<float> b(10, 2.0f);
  const std::vector<float> c(10, 3.0f);
  const std::vector<std::string> roles = {"drums", "bass", "drums", "drums"};
  const std::span<const float> signals[] = {a, b, c};  // one fewer than the roles
  const auto drums = signals_of_role(roles, signals, "drums");
  // The fourth role has no signal and is passed over. The results point at the callers' samples,
  // which must therefore outlive them.
  ASSERT_EQ(drums.size(), 2u);
  EXPECT_EQ(drums[0].data(), a.data());
  EXPECT_EQ(drums[1].data(), c.data());
  // Roles match by exact case.
  EXPECT_TRUE(signals_of_role(roles, signals, "Drums").empty());
}

TEST(TonalChroma, LeavesOutDrumsAndEffectsUnlessThatIsEverything) {
  const std::vector<float> a_tone = tone(440.0, 2.0);   // pitch class A
  const std::vector<float> c_tone = tone(261.63, 2.0);  // pitch class C
  const std::span<const float> signals[] = {c_tone, a_tone};
  std::vector<float> mix(a_tone.size());
  for (std::size_t i = 0; i < mix.size(); ++i) mix[i] = a_tone[i] + c_tone[i];
  const auto share_of_c = [](const ChromaFrames& chroma) {
    const auto& frame = chroma.frames[10];
    // Pitch classes count up from C, so 0 is C and 9 is A.
    return frame[0] / frame[9];
  };
  const std::vector<std::string> drums_and_keys = {"drums", "keys"};
  const std::vector<std::string> drums_and_fx = {"drums", "fx"};
  // The C tone is the drums stem in both role lists. Beside keys it is left out, and little C
  // remains against A; with drums and fx no tonal stem is left, so both tones are heard and C
  // comes back.
  EXPECT_LT(share_of_c(tonal_chroma(drums_and_keys, signals, mix)), 0.3);
  EXPECT_GT(share_of_c(tonal_chroma(drums_and_fx, signals, mix)), 0.6);
}

TEST(ListenForBeats, WithoutTheModelThereIsNothingToListenWith) {
  const auto listened = listen_for_beats(nullptr, std::vector<float>(44100, 0.1f), std::nullopt);
  ASSERT_FALSE(listened);
  EXPECT_TRUE(listened.error().is<error::InvalidAudio>());
  EXPECT_EQ(listened.error().as<error::InvalidAudio>()->text, "the beat model isn't available");
}

MusicSpan span(double start, double end) { return {start, end}; }

// A bounced stem starts in digital silence, where the model may still hear a steady beat or two; a grid anchored
// on those puts the first bar line where nothing plays.
TEST(DecideBeatGrid, BeatsHeardInTheSilenceAroundTheMusicAreLeftOut) {
  // The false beats are 0.416 s apart and the second lies 0.433 s before the music, almost the
  // true spacing of 0.435 s, so steadiness can't give them away; the music span has to.
  std::vector<double> heard = {0.011, 0.427};
  const auto music_beats = test::even_beats(0.86, 0.435, 40);
  heard.insert(heard.end(), music_beats.begin(), music_beats.end());
  heard.push_back(music_beats.back() + 0.435 + 0.2);  // in the silence after the last note
  // 30 s of logits at 50 frames a second. A frame lasts 20 ms, so a peak can sit up to 10 ms from
  // the time asked for, which the tolerance of 0.011 below allows.
  const BeatDecision got = decide_beat_grid(test::logits_with_peaks(30 * 50, heard), span(0.86, music_beats.back()));
  ASSERT_EQ(got.beats.size(), music_beats.size());
  EXPECT_NEAR(got.beats.front(), 0.86, 0.011);
  EXPECT_TRUE(got.grid);
  // A beat within the model's slack of the music's first sound still counts.
  const BeatDecision edge = decide_beat_grid(test::logits_with_peaks(30 * 50, music_beats), span(0.9, 20.0));
  // The first beat, at 0.86, comes 40 ms before the span's start at 0.9 and is kept.
  EXPECT_EQ(edge.beats.size(), music_beats.size());
}

TEST(DecideBeatGrid, TrustsOnlyManySteadyBeatsAcrossTheMusic) {
  std::mt19937 random(7);
  // Shifts of up to 0.12 s either way leave gaps anywhere from 0.26 to 0.74 s around the nominal
  // 0.5, while the number of beats and their reach stay ample.
  std::uniform_real_distribution<double> jitter(-0.12, 0.12);
  std::vector<double> unsteady;
  for (std::size_t i = 0; i < 40; ++i) unsteady.push_back(1.0 + 0.5 * static_cast<double>(i) + jitter(random));
  struct Case {
    const char* what;
    std::vector<double> beats;
    MusicSpan music;
    bool grid;
  };
  // Each refusal has one cause. Sixteen beats from 1.0 end at 8.5 and fifteen at 8.0, and both
  // spans fit their beats exactly, so the count alone decides between them.
  const Case cases[] = {
      {"sixteen steady beats", test::even_beats(1.0, 0.5, 16), span(1.0, 8.5), true},
      {"fifteen steady beats", test::even_beats(1.0, 0.5, 15), span(1.0, 8.0), false},
      {"jittery beats", unsteady, span(1.0, 20.5), false},
      // 20 beats at 0.5 s cover 10 s: 40 % of 25 s passes, of 26 s does not.
      {"beats over 40 % of the music", test::even_beats(1.0, 0.5, 20), span(0.0, 25.0), true},
      {"beats in one passage only", test::even_beats(1.0, 0.5, 20), span(0.0, 26.0), false},
  };
  for (const auto& c : cases) {
    const std::vector<float> logits = test::logits_with_peaks(30 * 50, c.beats);
    const BeatDecision got = decide_beat_grid(logits, c.music);
    EXPECT_EQ(got.grid, c.grid) << c.what;
    // Beats that earn no grid are still returned in full.
    ASSERT_EQ(got.beats.size(), c.beats.size()) << c.what;
  }
  // Twenty beats 0.6 s apart run from 1.0 to 1.0 + 19 * 0.6 = 12.4, the whole span.
  const BeatDecision steady =
      decide_beat_grid(test::logits_with_peaks(1500, test::even_beats(1.0, 0.6, 20)), span(1.0, 12.4));
  EXPECT_NEAR(steady.period, 0.6, 1e-6);
  const BeatDecision none = decide_beat_grid(std::vector<float>(1500, -5.0f), span(0.0, 30.0));
  EXPECT_TRUE(none.beats.empty());
  // With no beats there is no gap to measure, and the period is 1.0 rather than zero.
  EXPECT_EQ(none.period, 1.0);
  EXPECT_FALSE(none.grid);
}

}  // namespace
}  // namespace vorn::structure
