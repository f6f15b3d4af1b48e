#include "core/structure/lead_voices.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/structure/numeric.hpp"
#include "core/structure/stem_groups.hpp"

namespace vorn::structure {
namespace {

// An envelope of `frames` frames at -120 dB with each [first, end) run at `db`.
struct Run {
  std::size_t first;
  std::size_t end;
  double db;
};
std::vector<double> envelope_of(std::size_t frames, std::initializer_list<Run> runs) {
  std::vector<double> e(frames, -120.0);
  for (const Run& r : runs) std::fill(e.begin() + r.first, e.begin() + r.end, r.db);
  return e;
}

StemAudio stem_named(std::string name, std::string role) {
  StemAudio stem;
  stem.name = std::move(name);
  stem.role = std::move(role);
  return stem;
}

std::vector<std::string> names_of(const std::vector<LeadVoice>& voices) {
  std::vector<std::string> names;
  for (const auto& v : voices) names.push_back(v.name);
  return names;
}

// The in and out spans of stems whose envelopes are given, the lead groups being those of their roles.
LeadVoiceSpans spans_of(const std::vector<StemAudio>& stems, const std::vector<std::vector<double>>& envelopes,
                        std::size_t frames) {
  std::vector<std::string> lead_groups;
  for (const char* word : {"vocal", "lead"}) {
    if (std::ranges::any_of(stems, [&](const StemAudio& s) { return s.role == word; })) lead_groups.emplace_back(word);
  }
  const std::vector<Span> lead_spans = {{0.5, 0.7}};
  return lead_voice_spans({lead_groups, lead_spans, stems, envelopes, frames});
}

// Silence, 0 dB over frames 100 .. 199, then from frame 200 on `start` dB falling `step` dB a frame down to -120.
std::vector<double> falling_phrase(std::size_t frames, double start, double step) {
  std::vector<double> e = envelope_of(frames, {{100, 200, 0.0}});
  for (std::size_t i = 200; i < frames; ++i) e[i] = std::max(start - step * static_cast<double>(i - 200), -120.0);
  return e;
}

std::vector<double> hit_and_sustain(std::size_t frames) {
  std::vector<double> e = envelope_of(frames, {{100, 105, 0.0}, {105, 120, -6.0}});
  for (std::size_t i = 120; i < frames; ++i) e[i] = std::max(-7.5 - 1.5 * static_cast<double>(i - 120), -120.0);
  return e;
}

std::vector<double> start_fall(std::size_t frames) {
  std::vector<double> e = envelope_of(frames, {{0, 5, 0.0}});
  for (std::size_t i = 5; i < frames; ++i) e[i] = std::max(-4.0 * static_cast<double>(i - 4), -120.0);
  return e;
}

std::vector<double> fall_and_return(std::size_t frames) {
  auto e = envelope_of(frames, {{100, 200, 0.0}, {206, 220, -5.0}});
  const double fall[] = {-4, -8, -12, -13, -14, -16};
  std::copy(std::begin(fall), std::end(fall), e.begin() + 200);
  return e;
}

TEST(StructureLeadVoices, APhraseEndsWhereItsLastFallBegins) {
  struct Case {
    const char* name;
    std::vector<double> envelope;
    std::size_t first_sound;
    std::size_t first_tail;
    std::size_t first_quiet;  // every frame from here on is quiet, and no tail
    std::vector<Span> in;
    std::vector<Span> out;
  };
  const std::size_t frames = 400;
  const std::vector<Case> cases = {
      // -4 dB at frame 200, -8, -12, -16: frames 202 and 203 are 10 dB and more under the recent peak and still
      // falling 3 dB within 60 ms; from -20 dB at frame 204 on the voice is quiet.
      {"a steep fall", falling_phrase(frames, -4.0, 4.0), 100, 202, 204, {{2.0, 4.08}}, {{2.0, 4.04}}},
      // A swell to +20 dB falling 1 dB a frame stays unquiet down to -19 dB at frame 239 and is a tail from 10 dB
      // under its peak on, but only over the last 27 frames of the run, from frame 213.
      {"a long fall from a swell", falling_phrase(frames, 20.0, 1.0), 100, 213, 240, {{2.0, 4.8}}, {{2.0, 4.26}}},
      // The recent peak is that of the last 26 frames: a hit at frames 100 .. 104 over a -6 dB sustain that falls
      // 1.5 dB a frame from frame 120 makes frames from 122 (-10.5 dB) on a tail, until 20 dB under the loud level
      // of the voice (the sustain's start, -7.5 dB) at frame 134.
      {"a fall after a hit", hit_and_sustain(frames), 100, 122, 134, {{2.0, 2.68}}, {{2.0, 2.44}}},
      // Nothing before frame 12 has a recent peak.
      {"a fall at the very start", start_fall(frames), 0, 9, 9, {{0.0, 0.18}}, {{0.0, 0.18}}},
      // A frame that would end a fall is no tail when the voice comes back louder later in the same run.
      {"a fall that comes back", fall_and_return(frames), 100, 220, 220, {{2.0, 4.4}}, {{2.0, 4.4}}},
  };
  for (const auto& c : cases) {
    const VoiceFlags flags = voice_flags(c.envelope, frames);
    for (std::size_t i = 0; i < frames; ++i) {
      EXPECT_EQ(flags.quiet[i], i < c.first_sound || i >= c.first_quiet) << c.name << " frame " << i;
      EXPECT_EQ(flags.tail[i], i >= c.first_tail && i < c.first_quiet) << c.name << " frame " << i;
    }
    const LeadVoiceSpans spans = spans_of({stem_named("Lead Vox", "vocal")}, {c.envelope}, frames);
    EXPECT_EQ(spans.in, c.in) << c.name;
    EXPECT_EQ(spans.out, c.out) << c.name;
  }
}

TEST(StructureLeadVoices, AVoiceTwentyDbUnderItsOwnLoudLevelIsQuiet) {
  // Inside one phrase the voice dips to -25 dB: still active, but quiet. A dip of 7 frames splits the phrase, one
  // of 5 frames joins up again.
  struct Case {
    std::size_t dip;
    std::vector<Span> want;
  };
  const std::vector<Case> cases = {
      {7, {{2.0, 4.0}, {4.14, 8.0}}},
      {5, {{2.0, 8.0}}},
      {0, {{2.0, 8.0}}},
  };
  for (const auto& c : cases) {
    const auto e = envelope_of(600, {{100, 400, 0.0}, {200, 200 + c.dip, -25.0}});
    const LeadVoiceSpans spans = spans_of({stem_named("Vocal", "vocal")}, {e}, 600);
    EXPECT_EQ(spans.in, c.want) << c.dip;
    EXPECT_EQ(spans.out, c.want) << c.dip;
  }
}

TEST(StructureLeadVoices, AnEffectReturnThatOnlyEchoesTheVocalIsLeftOut) {
  // Lead Vox sings frames 100 .. 299 and 500 .. 699; its reverb return rings on 21 frames after each phrase.
  const std::size_t frames = 1200;
  const auto vox = envelope_of(frames, {{100, 300, 0.0}, {500, 700, 0.0}});
  const auto echo = envelope_of(frames, {{110, 321, -15.0}, {510, 721, -15.0}});
  const std::vector<StemAudio> stems = {stem_named("Lead Vox", "vocal"), stem_named("Drums", "drums"),
                                        stem_named("Vox Reverb", "vocal")};
  const std::vector<double> drums(frames, -6.0);

  const LeadVoiceSpans echoing = spans_of(stems, {vox, drums, echo}, frames);
  EXPECT_EQ(echoing.in, (std::vector<Span>{{2.0, 6.0}, {10.0, 14.0}}));
  EXPECT_EQ(echoing.out, echoing.in);

  // The same return with a long passage of its own while the vocal rests: under 80% of its active frames lie
  // near the vocal, so it is followed, echoes and all.
  const auto own_passage = envelope_of(frames, {{110, 321, -15.0}, {510, 721, -15.0}, {800, 1100, -15.0}});
  const LeadVoiceSpans answering = spans_of(stems, {vox, drums, own_passage}, frames);
  EXPECT_EQ(answering.in, (std::vector<Span>{{2.0, 6.42}, {10.0, 14.42}, {16.0, 22.0}}));
}

TEST(StructureLeadVoices, ReturnsAreKeptUnlessTheDryVoicesCoverThem) {
  // The dry voices: a harmony that never sounds and a lead vocal 100 frames long (a lead copy is not padded) that
  // sings frames 60 .. 79. The dry presence, 0.6 s to either side of where they sing, covers frames 30 .. 99 and
  // reaches no further than the shorter of them.
  const std::vector<LeadVoice> dry = {{"Harmony", envelope_of(1000, {})},
                                      {"Lead Vox", envelope_of(100, {{60, 80, 0.0}})}};
  struct Case {
    const char* name;
    std::vector<double> envelope;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"echoes inside the presence", envelope_of(1000, {{30, 95, -10.0}}), false},
      {"nothing within the dry voice's length", envelope_of(1000, {{200, 400, -10.0}}), true},
      {"only its first frames are weighed", envelope_of(1000, {{50, 900, -10.0}}), false},
      {"four fifths near the dry voice", envelope_of(1000, {{20, 70, -10.0}}), false},
      {"just under four fifths", envelope_of(1000, {{19, 69, -10.0}}), true},
      {"mostly on its own inside that length", envelope_of(1000, {{0, 41, -10.0}}), true},
  };
  for (const auto& c : cases) {
    std::vector<LeadVoice> voices = dry;
    voices.push_back({"Vox Delay", c.envelope});
    const std::vector<std::string> want = c.kept ? std::vector<std::string>{"Harmony", "Lead Vox", "Vox Delay"}
                                                 : std::vector<std::string>{"Harmony", "Lead Vox"};
    EXPECT_EQ(names_of(kept_lead_voices(voices)), want) << c.name;
  }

  // Returns alone are all followed; dry voices come first whatever the order of the stems.
  const auto e = envelope_of(300, {{10, 200, -10.0}});
  EXPECT_EQ(names_of(kept_lead_voices({{"Vocal Delay", e}, {"Vox FX", e}})),
            (std::vector<std::string>{"Vocal Delay", "Vox FX"}));
  EXPECT_EQ(names_of(kept_lead_voices({{"Vox Echo", e}, {"Lead", e}, {"Vox Reverb", envelope_of(300, {})}})),
            (std::vector<std::string>{"Lead", "Vox Reverb"}));
}

TEST(StructureLeadVoices, VoicesAreTheLeadStemsOrTheirCopiesInOrder) {
  std::vector<StemAudio> stems = {stem_named("Gtr Solo", "lead"), stem_named("Bass", "bass"),
                                  stem_named("vocal (2 tracks)", "vocal")};
  stems[2].lead_copies = std::vector<LeadCopy>{{"Lead Vox", std::vector<float>(441 * 10, 0.1f)},
                                               {"Harmony", std::vector<float>(441 * 30, 0.1f)}};
  const std::vector<std::vector<double>> envelopes = {std::vector<double>(61, -3.0), std::vector<double>(61, -9.0),
                                                      std::vector<double>(61, -20.0)};
  const std::vector<std::string> both = {"vocal", "lead"};
  const auto voices = lead_voices(stems, envelopes, both);
  EXPECT_EQ(names_of(voices), (std::vector<std::string>{"Gtr Solo", "Lead Vox", "Harmony"}));
  EXPECT_EQ(voices[0].envelope, envelopes[0]);
  // A copy's envelope is its own signal's, as long as the copy.
  EXPECT_EQ(voices[1].envelope, rms_db_envelope(stems[2].lead_copies->at(0).signal, kLevelWindow));
  EXPECT_EQ(voices[2].envelope.size(), 31u);

  const std::vector<std::string> vocal_only = {"vocal"};
  EXPECT_EQ(names_of(lead_voices(stems, envelopes, vocal_only)), (std::vector<std::string>{"Lead Vox", "Harmony"}));
}

TEST(StructureLeadVoices, LeadCopiesOfTheirOwnLengthsAreFollowedOverTheWholeSong) {
  // A grouped vocal whose copies are 5 s and 12 s long in a 20 s song: the lead vocal sings from the start, the
  // harmony from 8 s. Each is cut or padded to the song's frames.
  const std::size_t frames = 20 * 50 + 1;
  std::vector<float> harmony(12 * kAnalysisRate, 0.0f);
  std::fill(harmony.begin() + 8 * kAnalysisRate, harmony.end(), 0.1f);
  std::vector<StemAudio> stems = {stem_named("Drums", "drums"), stem_named("vocal (2 tracks)", "vocal")};
  stems[1].lead_copies =
      std::vector<LeadCopy>{{"Lead Vox", std::vector<float>(5 * kAnalysisRate, 0.1f)}, {"Harmony", harmony}};
  const std::vector<std::vector<double>> envelopes(2, std::vector<double>(frames, -10.0));

  const LeadVoiceSpans spans = spans_of(stems, envelopes, frames);
  EXPECT_EQ(spans.in, (std::vector<Span>{{0.0, 5.02}, {8.0, 12.02}}));
  EXPECT_EQ(spans.out, spans.in);
}

TEST(StructureLeadVoices, WithoutALeadBothListsAreTheLeadSpans) {
  const std::vector<StemAudio> stems = {stem_named("Drums", "drums")};
  const std::vector<std::vector<double>> envelopes = {std::vector<double>(100, -6.0)};
  const std::vector<Span> none;
  const LeadVoiceSpans spans = lead_voice_spans({{}, none, stems, envelopes, 100});
  EXPECT_TRUE(spans.in.empty());
  EXPECT_TRUE(spans.out.empty());
}

}  // namespace
}  // namespace vorn::structure
