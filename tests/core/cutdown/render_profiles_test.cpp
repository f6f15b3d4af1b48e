/*
 * Synthesized sine stems on a grid of one-second bars stand in for a song here, so which stem
 * plays in which bar, and the roles that should follow, can be counted by hand. The helpers at the
 * top build the stems, the bar map and the per-bar flags. Most role tests pass a simple
 * loudness-per-slice measure, and one passes the program's own spectral measure. The later tests
 * cover the steps around the roles: mono signals and their sums, the share of bars a stem plays
 * in, and the slot that keeps prepared stems between calls.
 */
#include "core/cutdown/render_profiles.hpp"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cutdown/pool.hpp"

namespace vorn::cutdown {
namespace {

using structure::Roles;
using structure::StemAudio;
using structure::StemAudioSet;
using structure::StereoFrame;
using structure::StructureMap;

// With one-second bars a bar is exactly this many frames, so a frame's index divided by kRate is
// its bar.
constexpr std::uint32_t kRate = 22'050;

// A stem of `bars` one-second bars, a sine of `hertz` at `level` in the bars `plays` says.
StemAudio tone_stem(const std::string& name, const std::string& role, double hertz, float level,
                    const std::vector<bool>& plays) {
  StemAudio stem;
  stem.name = name;
  stem.role = role;
  stem.audio.resize(plays.size() * kRate);
  for (std::size_t i = 0; i < stem.audio.size(); ++i) {
    // Integer division picks the bar: frame 22,049 is still in bar 0 and frame 22,050 opens bar 1.
    // Skipped frames keep the zeros that resize gave them, so a resting bar is true silence.
    if (!plays[i / kRate]) continue;
    const auto value =
        level * static_cast<float>(std::sin(2.0 * std::numbers::pi * hertz * static_cast<double>(i) / kRate));
    stem.audio[i] = {value, value};
  }
  return stem;
}

StructureMap one_second_bars(std::size_t bars) {
  StructureMap map;
  // Bars are stored as boundaries, one more than there are bars: 3 bars give 0, 1, 2, 3, and 0
  // bars still give the single boundary 0.
  for (std::size_t b = 0; b <= bars; ++b) map.bars.push_back(static_cast<double>(b));
  return map;
}

std::vector<bool> bars_where(std::size_t count, const std::vector<std::size_t>& set) {
  std::vector<bool> flags(count, false);
  // Each index in the set must be below count, as nothing checks it here.
  for (const auto b : set) flags[b] = true;
  return flags;
}

// A shape from the energy of 24 equal slices of the range in dB, mean removed: enough to tell a copy of the vocal
// (the same shape at any level) from a steady tone.
SpectralShapeMeasure slice_energy_measure() {
  return [](std::span<const StereoFrame> frames, std::uint32_t, std::int64_t start,
            std::int64_t end) -> std::optional<std::vector<double>> {
    // Only the end is cut to the audio; the start is used as given, so callers must pass one that
    // isn't negative.
    end = std::min<std::int64_t>(end, static_cast<std::int64_t>(frames.size()));
    if (end - start < 1024) return std::nullopt;
    std::vector<double> shape(24);
    // A bar of 22,050 frames gives slices of 918, and the last 18 frames are left out. The minimum
    // of 1,024 frames above means a slice has at least 42.
    const std::int64_t slice = (end - start) / 24;
    double mean = 0;
    for (std::size_t s = 0; s < 24; ++s) {
      double energy = 0;
      for (std::int64_t i = 0; i < slice; ++i) {
        const auto& frame = frames[static_cast<std::size_t>(start + static_cast<std::int64_t>(s) * slice + i)];
        // The left channel is enough because the stems built here carry the same sample on both.
        energy += static_cast<double>(frame.left) * frame.left;
      }
      // The small term keeps the logarithm finite: a silent slice reads -120 dB instead of minus
      // infinity.
      shape[s] = 10 * std::log10(energy + 1e-12);
      mean += shape[s] / 24;
    }
    // A change of level adds the same number of dB to every slice and so to the mean. Subtracting
    // the mean cancels it, which is what lets a quieter copy match.
    for (auto& value : shape) value -= mean;
    return shape;
  };
}

TEST(StemRenderProfiles, TracksOfFewerThanFourBarsHaveNoRoles) {
  const std::vector<bool> all(3, true);
  StemAudioSet set;
  set.rate = kRate;
  set.stems = {tone_stem("Vox", "vocal", 300, 0.3f, all), tone_stem("Keys", "keys", 440, 0.3f, {false, true, true})};
  // 3 is the largest count that is still too short, and 0 is a map with no bar at all although the
  // stems hold three seconds of audio.
  for (const std::size_t bars : {0, 3}) {
    EXPECT_EQ(stem_render_profiles(one_second_bars(bars), set, slice_energy_measure()), Roles{}) << bars;
  }
}

TEST(StemRenderProfiles, AKeysLineWhileTheVocalRestsIsALeadLineInThoseBarsOnly) {
  constexpr std::size_t kBars = 12;
  StemAudioSet set;
  set.rate = kRate;
  // The vocal rests in bars 5 and 6 and in bar 9; the keys play throughout, the only accompaniment.
  std::vector<bool> vocal(kBars, true);
  // Two kinds of rest are needed: a run of two bars, which should count, and a lone bar, which
  // shouldn't.
  vocal[5] = vocal[6] = vocal[9] = false;
  set.stems = {tone_stem("Kick", "drums", 60, 0.5f, std::vector<bool>(kBars, true)),
               tone_stem("Lead Vox", "vocal", 300, 0.3f, vocal),
               tone_stem("Rhodes", "keys", 440, 0.3f, std::vector<bool>(kBars, true))};
  const auto roles = stem_render_profiles(one_second_bars(kBars), set, slice_energy_measure());
  ASSERT_EQ(roles.lead_bars.size(), 1u);
  // The number is the stem's place in set.stems: 0 is Kick, 1 is Lead Vox and 2 is Rhodes. The
  // drums play through the same rests and still get no entry.
  EXPECT_EQ(roles.lead_bars[0].stem, 2u);
  // Bar 9 alone is a single bar and dropped.
  EXPECT_EQ(roles.lead_bars[0].bars, bars_where(kBars, {5, 6}));
  ASSERT_EQ(roles.why.size(), 1u);
  EXPECT_EQ(roles.why[0].stem, "Rhodes");
  // The count in the text is of the bars kept, 5 and 6, so it says 2 although the vocal rests in
  // 3.
  EXPECT_EQ(roles.why[0].why, "plays a lead line in 2 bars (while the vocal rests): out of the Underscore there");
  EXPECT_TRUE(roles.vocal_like.empty());
}

TEST(StemRenderProfiles, AStemLeadingInMoreThanHalfItsBarsOrNotACandidateRoleGetsNoLeadBars) {
  constexpr std::size_t kBars = 12;
  StemAudioSet set;
  set.rate = kRate;
  // The vocal rests in 7 of 12 bars: the keys would lead in more than half of their bars.
  set.stems = {tone_stem("Vox", "vocal", 300, 0.3f, bars_where(kBars, {0, 1, 2, 3, 4})),
               tone_stem("Keys", "keys", 440, 0.3f, std::vector<bool>(kBars, true)),
               tone_stem("Synth Lead", "lead", 660, 0.3f, std::vector<bool>(kBars, true))};
  const auto roles = stem_render_profiles(one_second_bars(kBars), set, slice_energy_measure());
  // 7 is above half of 12, so the keys lose the whole entry instead of keeping some of bars 5 to
  // 11.
  EXPECT_TRUE(roles.lead_bars.empty());
}

TEST(StemRenderProfiles, AStemThatSingsOnlyWithTheVocalAndLikeItIsVocalLike) {
  constexpr std::size_t kBars = 12;
  StemAudioSet set;
  set.rate = kRate;
  const auto vocal_bars = bars_where(kBars, {1, 2, 3, 4, 7, 8, 9, 10});
  auto vocal = tone_stem("Vox", "vocal", 300, 0.4f, vocal_bars);
  // Each bar of the vocal swells, so its slices have a shape; the double is a quieter copy of it.
  for (std::size_t i = 0; i < vocal.audio.size(); ++i) {
    // The ramp restarts in each bar, from 0 to just under 1. A plain sine has equal slices, which
    // with the mean removed leave almost nothing to compare.
    const auto swell = static_cast<float>((i % kRate)) / static_cast<float>(kRate);
    vocal.audio[i].left *= swell;
    vocal.audio[i].right *= swell;
  }
  // The copy has to be taken after the swell is applied, or it would be a steady tone with a
  // different shape from the vocal.
  auto double_track = vocal;
  double_track.name = "Vox Verb";
  double_track.role = "fx";
  // Halving lowers each slice by about 6 dB, which the measure cancels, hence the shape of 1.00 in
  // the reason below.
  for (auto& frame : double_track.audio) frame = {frame.left * 0.5f, frame.right * 0.5f};
  set.stems = {vocal, double_track, tone_stem("Pad", "pads", 220, 0.3f, std::vector<bool>(kBars, true))};
  const auto roles = stem_render_profiles(one_second_bars(kBars), set, slice_energy_measure());
  EXPECT_EQ(roles.vocal_like, std::vector<std::size_t>{1});
  ASSERT_FALSE(roles.why.empty());
  // Only the last reason is looked at, so reasons for other stems may come before it.
  EXPECT_EQ(roles.why.back().stem, "Vox Verb");
  EXPECT_EQ(roles.why.back().why,
            "plays only while the vocal sings and sounds like it (shape 1.00): a vocal return or double, out of "
            "Instrumental and Underscore");
}

// The program's own measure tells a double of the vocal by its tone: a quieter copy has the vocal's shape, a
// stem that sings with the vocal in another tone doesn't.
TEST(StemRenderProfiles, TheProgramsShapeMeasureFindsADoubleOfTheVocal) {
  constexpr std::size_t kBars = 12;
  const auto vocal_bars = bars_where(kBars, {1, 2, 3, 4, 7, 8, 9, 10});
  // A voice-like tone: harmonics of 220 Hz falling 6 dB an octave.
  auto voice = [&](const std::string& name, const std::string& role, float level) {
    // A level of 0 makes tone_stem supply just the name, the role and the right length of silence,
    // which the loop then fills.
    StemAudio stem = tone_stem(name, role, 220, 0.0f, vocal_bars);
    for (std::size_t i = 0; i < stem.audio.size(); ++i) {
      if (!vocal_bars[i / kRate]) continue;
      double value = 0;
      for (int h = 1; h <= 12; ++h) {
        // Dividing by h halves the amplitude when the frequency doubles, which is the 6 dB an
        // octave. The highest harmonic, 2,640 Hz, is far below half the rate.
        value += std::sin(2.0 * std::numbers::pi * 220.0 * h * static_cast<double>(i) / kRate) / h;
      }
      const auto sample = level * static_cast<float>(value);
      stem.audio[i] = {sample, sample};
    }
    return stem;
  };
  StemAudioSet set;
  set.rate = kRate;
  // The double is a quarter of the vocal's level, about 12 dB down. The whistle plays in exactly
  // the vocal's bars, so timing can't rule it out; only its 3,000 Hz tone, above all of the
  // voice's harmonics, does.
  set.stems = {voice("Vox", "vocal", 0.2f), voice("Vox Double", "fx", 0.05f),
               tone_stem("Whistle", "other", 3000, 0.2f, vocal_bars)};
  const auto roles = stem_render_profiles(one_second_bars(kBars), set, spectral_shape_measure());
  EXPECT_EQ(roles.vocal_like, std::vector<std::size_t>{1});
}

TEST(StemRenderProfiles, SignalsAreBorrowedFromTheAnalysisOrMadeFromTheFrames) {
  StemAudioSet set;
  set.rate = 44'100;
  StemAudio analysed;
  analysed.signal = {0.25f, 0.5f};
  // This single frame disagrees with the signal on purpose: a stem that has a signal must use it
  // and ignore its frames.
  analysed.audio = {{1.0f, 1.0f}};
  StemAudio released;
  released.audio.assign(44'100, StereoFrame{0.5f, 0.1f});
  set.stems = {analysed, released, StemAudio{}};
  const auto signals = stem_mono_signals(set);
  ASSERT_EQ(signals.size(), 3u);
  // Equal addresses show the samples are borrowed and not copied, so the set has to outlive the
  // signals made from it.
  EXPECT_EQ(signal_of(signals[0]).data(), set.stems[0].signal.data());
  EXPECT_EQ(signal_of(signals[1]).size(), 22'050u);
  // One second at 44,100 becomes 22,050 samples, and this is the middle one: (0.5 + 0.1) / 2 =
  // 0.3.
  EXPECT_NEAR(signal_of(signals[1])[11'025], 0.3f, 1e-4f);
  EXPECT_TRUE(signal_of(signals[2]).empty());

  // The first non-empty signal sets the length; later ones add over what they share.
  std::vector<MonoSignal> parts = {std::vector<float>{}, std::vector<float>{1, 2, 3},
                                   std::vector<float>{10, 10, 10, 10}};
  const std::vector<std::size_t> all = {0, 1, 2};
  // The empty part is passed over and the length is 3, so 1+10, 2+10 and 3+10 remain and the
  // fourth 10 is dropped.
  EXPECT_EQ(sum_stem_signals(parts, all), (std::vector<float>{11, 12, 13}));
  EXPECT_TRUE(sum_stem_signals(parts, {}).empty());
}

TEST(StemRenderProfiles, ShareInBarsCountsOnlyTheBarsOfTheAskedVocalState) {
  const std::vector<bool> vocal = {true, true, false, false, true};
  const std::vector<bool> stem = {true, false, false, true, true};
  // The vocal sings in bars 0, 1 and 4 and the stem plays in 0 and 4 of them, 2 of 3. It rests in
  // bars 2 and 3, of which the stem plays in 3, 1 of 2.
  EXPECT_DOUBLE_EQ(active_share_in_bars(5, vocal, stem, true), 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(active_share_in_bars(5, vocal, stem, false), 0.5);
  // The vocal sings in both of the first two bars, so no resting bar is left to divide by and the
  // share is not a number, rather than 0.
  EXPECT_TRUE(std::isnan(active_share_in_bars(2, vocal, stem, false)));
}

TEST(PreparedStems, AreMadeOnceAndTakeTheCachedRolesWithoutWorkingThemOut) {
  StemAudioSet set;
  set.rate = kRate;
  set.stems = {tone_stem("Vox", "vocal", 300, 0.3f, std::vector<bool>(6, true)),
               tone_stem("Keys", "keys", 440, 0.3f, std::vector<bool>(6, true))};
  const auto map = one_second_bars(6);
  int measures = 0;
  // Counting how often a measure is made shows whether the roles were worked out or taken as
  // given.
  const NewShapeMeasure counting = [&measures] {
    ++measures;
    return slice_energy_measure();
  };
  CutdownPool pool(1);

  PreparedStemsSlot fresh;
  const auto& first = prepared_stems(fresh, map, set, std::nullopt, counting, pool);
  EXPECT_EQ(measures, 1);
  Roles other;
  other.vocal_like = {1};
  // The slot is already filled, so the roles passed now are ignored: the same object comes back
  // and its second mix still holds the keys.
  const auto& again = prepared_stems(fresh, map, set, other, counting, pool);
  EXPECT_EQ(&again, &first);
  EXPECT_EQ(measures, 1);
  EXPECT_EQ(first.mixes[1].stems.size(), 1u);

  PreparedStemsSlot from_cache;
  // An empty slot given roles takes them as they are, so the count stays at 1. Those roles call
  // stem 1 vocal-like, which with the vocal itself out too leaves the second mix empty, while the
  // first keeps both stems.
  const auto& cached = prepared_stems(from_cache, map, set, other, counting, pool);
  EXPECT_EQ(measures, 1);
  EXPECT_EQ(cached.roles, other);
  EXPECT_EQ(cached.mixes[0].stems.size(), 2u);
  EXPECT_TRUE(cached.mixes[1].stems.empty());
}

}  // namespace
}  // namespace vorn::cutdown
