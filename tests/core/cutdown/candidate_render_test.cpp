/*
 * Renders edits of synthetic tones and checks which mixes come out, how failing joins are retried
 * and how a memory budget changes the order of work. Track builds the stems and the full mix; the
 * tests fill in the instrumental and underscore mixes where they need them. render_candidate then
 * takes the track, a map of two-second bars, the runs to keep and one crossfade factor per join.
 * Level steps placed in the tones decide in advance which joins pass.
 */
#include "core/cutdown/candidate_render.hpp"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::cutdown {
namespace {

using structure::StereoFrame;

constexpr std::uint32_t kRate = 48000;
constexpr double kBar = 2.0;

structure::StructureMap map_with_bars(std::size_t bars) {
  structure::StructureMap map;
  for (std::size_t i = 0; i <= bars; ++i) map.bars.push_back(static_cast<double>(i) * kBar);
  return map;
}

// A 220 Hz tone whose amplitude switches to `after` at each time of `switches`, alternating with `before`.
std::vector<StereoFrame> tone(double seconds, double before, double after, std::vector<double> switches) {
  std::vector<StereoFrame> out(static_cast<std::size_t>(seconds * kRate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    std::size_t passed = 0;
    for (const double at : switches) passed += t >= at ? 1 : 0;
    // An even number of switches passed gives before, an odd number after, so two switches bring
    // the first level back. The sine runs on across a switch, so the loudness is the one thing
    // that jumps.
    const double amplitude = passed % 2 == 0 ? before : after;
    const auto v = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * 220.0 * t));
    out[i] = {v, v};
  }
  return out;
}

// A track of one stem per entry, every one playing in the full mix; the other mixes as each test sets them.
struct Track {
  structure::StemAudioSet set;
  PreparedStems prepared;

  // Needs at least one stem, and no stem shorter than the first, whose length sets the premix and
  // bounds the summing loop. The full mix's premix is the plain sum of the stems.
  explicit Track(std::vector<std::vector<StereoFrame>> stems) {
    set.rate = kRate;
    for (auto& frames : stems) {
      structure::StemAudio stem;
      stem.name = "Keys " + std::to_string(set.stems.size() + 1);
      stem.role = "keys";
      stem.audio = std::move(frames);
      set.stems.push_back(std::move(stem));
    }
    // Slots follow kMixTypes: 0 is the full mix, 1 the instrumental and 2 the underscore. The last
    // two stay without stems until a test adds some.
    for (std::size_t m = 0; m < kMixTypes.size(); ++m) prepared.mixes[m].type = kMixTypes[m];
    PreparedMix& full = prepared.mixes[0];
    std::vector<StereoFrame> premix(set.stems.front().audio.size());
    for (std::size_t s = 0; s < set.stems.size(); ++s) {
      full.stems.push_back(MixStem{.stem = s, .shaped = std::nullopt});
      for (std::size_t i = 0; i < premix.size(); ++i) {
        premix[i].left += set.stems[s].audio[i].left;
        premix[i].right += set.stems[s].audio[i].right;
      }
    }
    full.premix = std::move(premix);
  }
  // The source refers to this track's data instead of copying it, so the track must outlive
  // whatever is made from it.
  RenderSource source() const { return RenderSource{prepared, set}; }
};

Candidate runs(std::vector<std::pair<std::uint64_t, std::uint64_t>> segments) {
  Candidate candidate;
  candidate.segments = std::move(segments);
  candidate.end_kind = "button";
  return candidate;
}

TEST(CutdownCandidateRender, RendersOnlyTheMixesThatHaveStemsAndDifferFromTheFullOne) {
  struct Case {
    const char* name;
    bool instrumental_same;
    bool underscore_stems;
    bool underscore_same;
    std::vector<MixType> expected;
  };
  const std::vector<Case> cases = {
      {"both same as full", true, true, true, {MixType::Full}},
      {"no underscore stems", false, false, false, {MixType::Full, MixType::Instrumental}},
      {"all three", false, true, false, {MixType::Full, MixType::Instrumental, MixType::Underscore}},
      {"underscore same as full", false, true, true, {MixType::Full, MixType::Instrumental}},
  };
  for (const Case& c : cases) {
    Track track({tone(4.0, 0.3, 0.3, {}), tone(4.0, 0.2, 0.2, {})});
    PreparedMix& instrumental = track.prepared.mixes[1];
    instrumental.stems = {MixStem{.stem = 1, .shaped = std::nullopt}};
    instrumental.same_as_full = c.instrumental_same;
    PreparedMix& underscore = track.prepared.mixes[2];
    // Having stems isn't enough to be rendered: a mix is also left out when it is marked the same
    // as the full one.
    if (c.underscore_stems) underscore.stems = {MixStem{.stem = 1, .shaped = track.set.stems[0].audio}};
    underscore.same_as_full = c.underscore_same;
    EXPECT_EQ(mixes_to_render(track.source()), c.expected) << c.name;
  }
}

TEST(CutdownCandidateRender, PartsBorrowTheShapedFramesOrTheStemsOwn) {
  Track track({tone(4.0, 0.3, 0.3, {}), tone(4.0, 0.2, 0.2, {})});
  track.set.stems[1].role = "drums";
  const std::vector<StereoFrame> shaped = tone(4.0, 0.1, 0.1, {});
  track.prepared.mixes[2].stems = {MixStem{.stem = 1, .shaped = shaped}};
  const RenderSource source = track.source();

  const std::vector<StemPart> full = stem_parts_by_name(source, "full");
  ASSERT_EQ(full.size(), 2u);
  EXPECT_EQ(full[1].frames.data(), track.set.stems[1].audio.data());  // not a copy
  EXPECT_EQ(full[1].index, 1u);
  EXPECT_EQ(full[1].role, "drums");
  const std::vector<StemPart> underscore = stem_parts_by_name(source, "underscore");
  ASSERT_EQ(underscore.size(), 1u);
  EXPECT_EQ(underscore[0].frames.data(), track.prepared.mixes[2].stems[0].shaped->data());
  EXPECT_EQ(underscore[0].role, "drums");
  EXPECT_TRUE(stem_parts_by_name(source, "instrumental").empty());
  // Mix names are matched with their case, so "Full" finds nothing and gives an empty list.
  EXPECT_TRUE(stem_parts_by_name(source, "Full").empty());
}

TEST(CutdownCandidateRender, ACleanEditRendersOnceAndKeepsItsSettings) {
  Track track({tone(12.0, 0.3, 0.3, {})});
  const CandidateRenders result =
      render_candidate(track.source(), map_with_bars(6), kRate, runs({{0, 2}, {3, 5}}), 8.0, {1.0}, true);
  EXPECT_TRUE(result.clean);
  EXPECT_TRUE(result.notes.empty());
  EXPECT_EQ(result.crossfade_factors, std::vector<double>{1.0});
  EXPECT_TRUE(result.carry_tails);
  ASSERT_EQ(result.renders.size(), 1u);
  // Two runs of two bars at 2 s make 8 s, and the audio is counted in single samples, two a frame:
  // 2 x 8 x 48000 = 768000.
  EXPECT_EQ(result.renders[0].render.audio.size(), 2u * 8 * kRate);
  ASSERT_EQ(result.renders[0].checks.size(), 1u);
  EXPECT_TRUE(result.renders[0].checks[0].level_ok);
}

TEST(CutdownCandidateRender, RetriesEachFailingJoinInOrderUntilNothingIsLeftToTry) {
  // The tone drops 20 dB halfway through bars 2 and 5, which the edit jumps over: the joins land from loud onto
  // quiet where the source itself has no step, so no crossfade mends them. A level failure gives the tails up
  // first, then widens; both joins are handled in each pass before the next render.
  Track track({tone(18.0, 0.5, 0.05, {5.0, 11.0})});
  // The runs cover 0-4 s, 6-10 s and 12-16 s, at amplitudes 0.5, 0.05 and 0.5 again, since both
  // switches have passed by 12 s. Both joins therefore step by 20 dB, the second one upwards.
  const CandidateRenders result =
      render_candidate(track.source(), map_with_bars(9), kRate, runs({{0, 2}, {3, 5}, {6, 8}}), 12.0, {1.0, 1.0}, true);
  ASSERT_EQ(result.renders.size(), 1u);
  ASSERT_EQ(result.renders[0].checks.size(), 2u);
  EXPECT_FALSE(result.renders[0].checks[0].level_ok);
  EXPECT_FALSE(result.renders[0].checks[1].level_ok);
  // Taking join 1 before join 2 in each pass explains this order. First join 1 turns the tails off
  // and join 2, finding them off, widens to 3. Next join 1 goes to 3 and join 2 to 9, and last
  // join 1 reaches 9. The tails are shared, so they are noted once.
  const std::vector<std::string> expected = {"tails off", "join 2: crossfade x3", "join 1: crossfade x3",
                                             "join 2: crossfade x9", "join 1: crossfade x9"};
  EXPECT_EQ(result.notes, expected);
  EXPECT_FALSE(result.clean);
  EXPECT_FALSE(result.carry_tails);
  EXPECT_EQ(result.crossfade_factors, (std::vector<double>{9.0, 9.0}));
}

TEST(CutdownCandidateRender, FactorsTakenOverKeepWideningFromWhereTheyStand) {
  // A caller's own factor of 2.5 grows to 7.5 and then gives up with the tails already off.
  Track track({tone(12.0, 0.5, 0.05, {5.0})});
  const CandidateRenders result =
      render_candidate(track.source(), map_with_bars(6), kRate, runs({{0, 2}, {3, 5}}), 8.0, {2.5}, false);
  // One step of three, 2.5 to 7.5, is the whole retry: 22.5 is not tried. No "tails off" note
  // appears because the call already came in with them off.
  EXPECT_EQ(result.notes, std::vector<std::string>{"join 1: crossfade x7.5"});
  EXPECT_EQ(result.crossfade_factors, std::vector<double>{7.5});
  EXPECT_FALSE(result.clean);
}

TEST(CutdownCandidateRender, MixesRenderedInTurnUnderATightBudgetMatchThoseRenderedTogether) {
  // The second stem drops at 3 s, inside the first run. It is quiet on both sides of the join,
  // from 4 s to 6 s, so the drop is part of the music and not a fault of the edit.
  Track track({tone(12.0, 0.3, 0.3, {}), tone(12.0, 0.2, 0.05, {3.0})});
  track.prepared.mixes[1].stems = {MixStem{.stem = 0, .shaped = std::nullopt}};
  track.prepared.mixes[1].premix = track.set.stems[0].audio;
  track.prepared.mixes[2].stems = {MixStem{.stem = 1, .shaped = std::nullopt}};
  track.prepared.mixes[2].premix = track.set.stems[1].audio;
  const Candidate candidate = runs({{0, 2}, {3, 5}});
  const structure::StructureMap map = map_with_bars(6);

  const CandidateRenders together = render_candidate(track.source(), map, kRate, candidate, 8.0, {1.0}, true);
  const std::vector<MixType> mixes = mixes_to_render(track.source());
  // The full mix has two stems and the others one each, four in all. That makes 40 + 32 + 24 = 96
  // seconds of frames at 8 bytes, or 36864000 bytes.
  const std::uint64_t at_once = estimate_pass_memory(track.source(), mixes, kRate, 8.0, false);
  const std::uint64_t in_turn = estimate_pass_memory(track.source(), mixes, kRate, 8.0, true);
  // Four stems' working buffers of ten seconds and kept renders of eight, with three mixes of eight.
  EXPECT_EQ(at_once, (4u * 10 + 4u * 8 + 3u * 8) * kRate * 8);
  EXPECT_LT(in_turn, at_once);
  EXPECT_FALSE(together.mixes_in_turn);
  EXPECT_EQ(together.pass_bytes, at_once);

  // The budget is exactly what rendering in turn needs and less than rendering together would
  // take, so this call has to go mix by mix. The samples must still be identical, not merely
  // close.
  const CandidateRenders apart = render_candidate(track.source(), map, kRate, candidate, 8.0, {1.0}, true, in_turn);
  EXPECT_TRUE(apart.mixes_in_turn);
  EXPECT_EQ(apart.pass_bytes, in_turn);
  ASSERT_EQ(apart.renders.size(), 3u);
  for (std::size_t m = 0; m < 3; ++m) {
    EXPECT_EQ(apart.renders[m].type, kMixTypes[m]);
    EXPECT_EQ(apart.renders[m].render.audio, together.renders[m].render.audio);
    EXPECT_EQ(apart.renders[m].checks, together.renders[m].checks);
  }
  EXPECT_EQ(apart.notes, together.notes);
}

TEST(CutdownCandidateRender, ATrackWithoutAMixToRenderIsClean) {
  Track track({tone(4.0, 0.3, 0.3, {})});
  // The premix is still there, but a mix without stems isn't rendered, not even the full one. With
  // no render there is no join to fail, so the result counts as clean.
  track.prepared.mixes[0].stems.clear();
  const CandidateRenders result =
      render_candidate(track.source(), map_with_bars(2), kRate, runs({{0, 1}}), 2.0, {}, true);
  EXPECT_TRUE(result.renders.empty());
  EXPECT_TRUE(result.clean);
}

}  // namespace
}  // namespace vorn::cutdown
