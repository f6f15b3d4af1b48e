/*
 * Checks how a join between two bars of a track is judged, shifted and scored, and how whole edits
 * made of such joins are accepted or tallied. The join and edit tests start from one steady
 * synthetic track on which the join (4, 8) passes, then change a few values and compare the
 * outcome. The context built from the track is working state as well as input: join_problems
 * writes shifts, carry flags and verdicts into it, so the tables are read after the call. Changes
 * to the track go in before the context is built, since its tables are derived then. check_edit
 * draws on the same verdicts and leaves its result in an EditCheckState.
 */
#include "core/edits/join_context.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::edits {
namespace {

using structure::Span;
using structure::StructureMap;

// Bars run from 0 to 11, while bar lines run from 0 to 12, the last being the end of the track at
// 24 s. A join (out, in) leaves at bar line out and returns at bar line in: (4, 8) leaves at 8 s
// and returns at 16 s, so bar 8 follows bar 3.
constexpr std::uint64_t kBars = 12;

// Twelve two-second bars of one steady part: drums and bass in every bar, one chord, C major, an even level, no
// lead. Bars 3 → 7 and 4 → 8 are the most alike pairs, so the join (4, 8) passes with a known quality.
struct Track {
  StructureMap map;
  std::vector<std::vector<double>> sim;

  // The context holds the map through a pointer, so keep the Track alive for as long as the
  // context is in use.
  JoinContext context() const { return new_join_context(map, sim); }
};

Track steady_track() {
  Track t;
  for (std::uint64_t i = 0; i <= kBars; ++i) t.map.bars.push_back(2.0 * static_cast<double>(i));
  t.map.groups = {"drums", "bass"};
  t.map.bar_db.assign(kBars, -10.0);
  t.map.active.assign(kBars, {1, 1});
  t.map.chroma.assign(kBars, {1.0, 0.0, 0.0});
  t.map.bar_key.assign(kBars, structure::BarKey{0, "major"});
  // Marks belong to bar lines, not bars, hence one more entry than the per-bar lists.
  t.map.lead_across.assign(kBars + 1, false);
  t.sim.assign(kBars, std::vector<double>(kBars, 0.95));
  for (std::uint64_t i = 0; i < kBars; ++i) t.sim[i][i] = 1.0;
  // Playing bar 8 after bar 3 works best when bar 3 resembles bar 7 and bar 4 resembles bar 8, so
  // these two pairs carry the join. Both mirrored cells are set to keep the matrix symmetric.
  t.sim[3][7] = t.sim[7][3] = 0.99;
  t.sim[4][8] = t.sim[8][4] = 0.99;
  return t;
}

// Bars this unlike each other put the lead and the finer harmony and part tests in play.
void make_bars_unlike(Track& t) {
  // The diagonal and the two raised pairs are flattened to 0.5 as well, so any similarity a test
  // wants to keep has to be set after this call.
  for (auto& row : t.sim) std::fill(row.begin(), row.end(), 0.5);
}

// One fault per problem word, each breaking the join (4, 8) of the steady track, in the order the checks try them.
const std::vector<std::pair<std::string_view, std::function<void(Track&)>>>& faults() {
  // Position in this list is taken as precedence by the test of several faults at once, so a new
  // entry belongs where its check runs, not at the end.
  static const std::vector<std::pair<std::string_view, std::function<void(Track&)>>> list = {
      {problem_cuts_phrase,
       [](Track& t) {
         make_bars_unlike(t);
         // The span outlasts the 24 s track in all three lists, so neither whole phrases nor the
         // finer phrase starts and ends leave a clear point to move to.
         t.map.lead_spans = t.map.lead_spans_in = t.map.lead_spans_out = {Span{0.0, 100.0}};
       }},
      {problem_tempo,
       [](Track& t) {
         // Bar 8 still starts at 16 s, but it and the bars after it last 2.2 s against 2.0 s
         // around the cut-out. Each line builds on the one just moved, so the loop has to run
         // upwards.
         for (std::uint64_t i = 9; i <= kBars; ++i) t.map.bars[i] = t.map.bars[i - 1] + 2.2;
       }},
      {problem_key,
       [](Track& t) {
         t.map.bar_key[8] = structure::BarKey{6, "major"};
         t.map.chroma[8] = {0.0, 0.0, 1.0};
       }},
      {problem_chords,
       [](Track& t) {
         make_bars_unlike(t);
         // These rows share no non-zero entry with the chord of bars 3 and 4, so the dot product
         // across the join is 0 on both sides of it.
         t.map.chroma[7] = {0.0, 1.0, 0.0};
         t.map.chroma[8] = {0.0, 1.0, 0.0};
       }},
      {problem_parts_drop,
       [](Track& t) {
         make_bars_unlike(t);
         // Both parts play in bars 3 and 4 and are silent in bar 8, so they stop at the join.
         t.map.active[8] = {0, 0};
       }},
      {problem_energy,
       [](Track& t) {
         // A fall of 5 dB exceeds the 4 dB allowed inside an edit. Bar 7 stays at -10, so the
         // music makes the same step into bar 8 itself and the level jump is not what is being
         // tested.
         for (std::uint64_t i = 8; i < kBars; ++i) t.map.bar_db[i] = -15.0;
       }},
      {problem_level_jump,
       [](Track& t) {
         // Bars 7 and 8 are lowered together: the music has no step between them, while the join
         // steps from -10 to -12 dB. That 2 dB is within the energy allowance, which leaves the
         // jump as the fault.
         t.map.bar_db[7] = -12.0;
         t.map.bar_db[8] = -12.0;
       }},
  };
  return list;
}

TEST(JoinProblems, ASteadyJoinPassesWithTheQualityOfItsSimilarityRanks) {
  Track t = steady_track();
  JoinContext c = t.context();
  const JoinVerdict v = join_problems(c, 4, 8, false);
  ASSERT_TRUE(v.ok) << v.problem;
  EXPECT_EQ(v.problem, "");
  // Both similarities rank above 64 of the 66 pairs; every part plays on; the chords rank at the bottom.
  EXPECT_DOUBLE_EQ(v.quality, 0.6 * 64.0 / 66.0 + 0.2);
}

TEST(JoinProblems, KeysAFifthApartCostAQuarterOfTheQualityToo) {
  Track t = steady_track();
  t.map.bar_key[8] = structure::BarKey{7, "major"};
  JoinContext c = t.context();
  const JoinVerdict v = join_problems(c, 4, 8, false);
  ASSERT_TRUE(v.ok) << v.problem;
  EXPECT_DOUBLE_EQ(v.quality, (0.6 * 64.0 / 66.0 + 0.2) * 0.85);
}

TEST(JoinProblems, EachFaultAloneGivesItsOwnWord) {
  for (const auto& [word, fault] : faults()) {
    Track t = steady_track();
    fault(t);
    JoinContext c = t.context();
    const JoinVerdict v = join_problems(c, 4, 8, false);
    EXPECT_FALSE(v.ok) << word;
    EXPECT_EQ(v.problem, word);
    // A refused join has quality zero, not the score it might have earned from its similarities.
    EXPECT_EQ(v.quality, 0.0) << word;
  }
}

TEST(JoinProblems, OfSeveralFaultsTheEarliestCheckNamesTheJoin) {
  const auto& list = faults();
  for (std::size_t first = 0; first < list.size(); ++first) {
    // The changes accumulate on one track, so each round needs a fresh one.
    Track t = steady_track();
    // The later faults go in first so that an earlier one's changes stand where two touch the same values.
    for (std::size_t k = list.size(); k-- > first;) list[k].second(t);
    JoinContext c = t.context();
    EXPECT_EQ(join_problems(c, 4, 8, false).problem, list[first].first);
  }
}

TEST(JoinProblems, JoinsAtTheTracksEdgesOrGoingNowhereAreEdgeAndRecordNoShifts) {
  struct Case {
    std::uint64_t out, in;
  };
  // Beyond the plain edges, these include a bar past the end and the largest unsigned value, which
  // would wrap round to a small number if a range check added to it.
  for (const Case& e : {Case{4, 4}, Case{0, 5}, Case{5, 0}, Case{kBars, 5}, Case{5, kBars}, Case{kBars + 3, 2},
                        Case{std::numeric_limits<std::uint64_t>::max(), 3}}) {
    Track t = steady_track();
    JoinContext c = t.context();
    const JoinVerdict v = join_problems(c, e.out, e.in, false);
    EXPECT_EQ(v, (JoinVerdict{false, 0.0, "edge"})) << e.out << " → " << e.in;
    // Empty tables show that the edge check comes before any placement. Other refusals do record
    // their shifts, so readers of these tables cannot expect an entry for an edge join.
    EXPECT_TRUE(c.lead_shifts.empty() && c.drum_shifts.empty() && c.carries.empty()) << e.out << " → " << e.in;
  }
}

TEST(JoinProblems, TheEnergyAllowanceIsFourDecibelsAndSixIntoTheEnding) {
  struct Case {
    double drop;
    bool into_ending;
    bool ok;
  };
  // Both limits are inclusive: 4.0 and 6.0 dB pass, and half a decibel more fails. The 4.5 dB drop
  // appears with both flags to show that the flag alone changes the answer.
  for (const Case& e : {Case{4.0, false, true}, Case{4.5, false, false}, Case{4.5, true, true}, Case{6.0, true, true},
                        Case{6.5, true, false}}) {
    Track t = steady_track();
    // The level falls at bar 8 and stays down, a step the music itself makes there.
    for (std::uint64_t i = 8; i < kBars; ++i) t.map.bar_db[i] = -10.0 - e.drop;
    JoinContext c = t.context();
    const JoinVerdict v = join_problems(c, 4, 8, e.into_ending);
    EXPECT_EQ(v.ok, e.ok) << e.drop << " dB, into the ending " << e.into_ending << ": " << v.problem;
    EXPECT_EQ(v.problem, e.ok ? "" : problem_energy);
  }
}

TEST(JoinProblems, PartsThatNeverPlayedThroughTheCutCanStopWithoutHarm) {
  Track t = steady_track();
  make_bars_unlike(t);
  t.map.active[3] = {1, 0};
  t.map.active[4] = {0, 1};
  t.map.active[8] = {0, 0};
  JoinContext c = t.context();
  EXPECT_TRUE(join_problems(c, 4, 8, false).ok);
}

TEST(JoinProblems, AJoinAskedAgainIsAnsweredFromTheMemo) {
  Track t = steady_track();
  JoinContext c = t.context();
  const JoinVerdict first = join_problems(c, 4, 8, false);
  ASSERT_TRUE(first.ok);
  // The same join into the ending, then other joins, rewrite the shift tables; the kept verdict stands even once
  // the data under it no longer agrees.
  EXPECT_TRUE(join_problems(c, 4, 8, true).ok);
  for (auto& row : c.sim) std::fill(row.begin(), row.end(), 0.5);
  // Working the verdict out again would now need a map that is gone, so an equal answer has to
  // come from the memo.
  c.map = nullptr;
  EXPECT_EQ(join_problems(c, 4, 8, false), first);
  // The ending flag is part of the memo key: (4, 8) is kept once with it and once without.
  EXPECT_EQ(c.verdicts.size(), 2U);
}

// The shift the join (4, 8) is placed with and its carry flags, for lead lines around it.
struct Placement {
  double lead_shift = 0;
  double drum_shift = 0;
  Carry carry;
  std::string problem;
};

Placement placement_of(const Track& t) {
  JoinContext c = t.context();
  const JoinVerdict v = join_problems(c, 4, 8, false);
  // The tables are filled by the join_problems call above, so they must be read after it. Lookup
  // with at() throws if no placement was recorded, which makes this helper unfit for edge joins
  // but fine for joins refused later.
  return {c.lead_shifts.at({4, 8}), c.drum_shifts.at({4, 8}), c.carries.at({4, 8}), v.problem};
}

TEST(JoinProblems, APickupPhraseJustBeforeTheTargetMovesTheJoinEarlierToPlayItWhole) {
  // The target bar line is at 16 s, the one before at 14 s, and the edit leaves at 8 s.
  struct Case {
    const char* what;
    std::vector<Span> spans;
    bool pickup;
  };
  // A move of 0.54 s also shifts the cut-out, from 8 s to 7.46 s. That point lies inside the
  // phrase 7.4 to 7.5, though only 0.04 s of the lead-in is sung there. With 7.6 to 8.0 the point
  // is clear, but 0.4 of the 0.54 s is sung, about 74 %. So each of the last two cases breaks one
  // rule alone.
  const std::vector<Case> cases = {
      {"a phrase from 15.5 s into the target", {{15.5, 17.0}}, true},
      {"one starting exactly 0.08 s before the bar line", {{16.0 - 0.08, 17.0}}, false},
      {"one starting before the bar before", {{13.9, 17.0}}, false},
      {"one ending before the bar line", {{15.5, 15.7}}, false},
      {"a phrase 0.3 s after the one before it", {{15.0, 15.2}, {15.5, 17.0}}, true},
      {"one too close behind the one before", {{15.0, 15.3}, {15.5, 17.0}}, false},
      {"a new cut-out point inside a phrase", {{7.4, 7.5}, {15.5, 17.0}}, false},
      {"more than 30 % of the lead-in time sung over at the cut-out", {{7.6, 8.0}, {15.5, 17.0}}, false},
  };
  for (const Case& e : cases) {
    // The bars stay alike here, so a phrase that fails as a pickup gives a shift of zero instead
    // of a move off the lead.
    Track t = steady_track();
    t.map.lead_spans = e.spans;
    const Placement p = placement_of(t);
    EXPECT_EQ(p.carry.pickup, e.pickup) << e.what;
    // Shifted, the edit comes back 0.04 s before the phrase begins: 16 − 15.5 + 0.04 earlier.
    EXPECT_DOUBLE_EQ(p.lead_shift, e.pickup ? -0.54 : 0.0) << e.what;
    EXPECT_FALSE(p.carry.finer) << e.what;
  }
}

TEST(JoinProblems, ACutThroughTheLeadMovesToTheNearestClearPoint) {
  struct Case {
    const char* what;
    std::vector<Span> spans, spans_in, spans_out;
    std::vector<std::uint64_t> marked_lines;
    double shift;
    bool finer;
  };
  // A shift moves both ends of the join together. In the first case 0.36 s later is 8.36 s, 0.11 s
  // after the phrase, while the earlier choice, 7.4 s, is farther away. In the second, clearing
  // 9.0 s would take more than the 1 s that is half a bar, so the cut goes back to 7.74 s.
  const std::vector<Case> cases = {
      // Clear 0.36 s later; going earlier it takes until −0.6 s.
      {"a phrase over the cut-out", {{7.5, 8.25}}, {}, {}, {}, 0.36, false},
      // Clear 0.26 s earlier; later it would run past half the bar.
      {"a phrase running on long after the cut-out", {{7.85, 9.0}}, {}, {}, {}, -0.26, false},
      {"a phrase over the cut-in from before the bar before", {{13.5, 16.15}}, {}, {}, {}, 0.26, false},
      {"a bar line marked as sung across, with nothing near it", {}, {}, {}, {4}, 0.0, false},
      // Sung all the way, but the phrase ending at the cut-out is clear of it 0.16 s later.
      {"only the phrase ends and starts clear", {{0.0, 100.0}}, {}, {{7.85, 8.05}}, {}, 0.16, true},
  };
  for (const Case& e : cases) {
    Track t = steady_track();
    // Without this the bars count as alike enough and the lead would not move the join at all.
    make_bars_unlike(t);
    t.map.lead_spans = e.spans;
    t.map.lead_spans_in = e.spans_in;
    t.map.lead_spans_out = e.spans_out;
    for (std::uint64_t line : e.marked_lines) t.map.lead_across[line] = true;
    const Placement p = placement_of(t);
    // Shifts are compared with a small tolerance because decimal fractions such as 0.36 have no
    // exact binary form.
    EXPECT_NEAR(p.lead_shift, e.shift, 1e-12) << e.what;
    EXPECT_EQ(p.carry.finer, e.finer) << e.what;
    EXPECT_FALSE(p.carry.pickup) << e.what;
    EXPECT_NE(p.problem, problem_cuts_phrase) << e.what;
  }
}

TEST(JoinProblems, BarsAlikeEnoughNeedNoShiftOffTheLead) {
  Track t = steady_track();
  // The same phrase moves the join by 0.36 s when the bars are unlike; here similarities of 0.99
  // let the cut stand on its bar line.
  t.map.lead_spans = {{7.5, 8.25}};
  const Placement p = placement_of(t);
  EXPECT_EQ(p.lead_shift, 0.0);
  EXPECT_EQ(p.problem, "");
}

TEST(JoinProblems, ADrumFillIntoTheTargetMovesTheDrumsEarlier) {
  struct Case {
    const char* what;
    std::vector<std::string> groups;
    std::vector<std::uint8_t> fill;  // bars 3 and 7: before the cut-out and before the target
    double shift;
  };
  // A mark of 1 gives half of the 2 s bar and a mark of 2 the whole of it. The group has to be
  // named exactly "drums" for the marks to count.
  const std::vector<Case> cases = {
      {"a half-bar fill before the target", {"drums", "bass"}, {0, 1}, -1.0},
      {"a whole-bar fill", {"drums", "bass"}, {0, 2}, -2.0},
      {"a fill before the cut-out too", {"drums", "bass"}, {1, 1}, 0.0},
      {"no fill before the target", {"drums", "bass"}, {0, 0}, 0.0},
      {"no fill marks at all", {"drums", "bass"}, {}, 0.0},
      {"a group named with a capital", {"Drums", "bass"}, {0, 1}, 0.0},
      {"a longer group name", {"drums kit", "bass"}, {0, 1}, 0.0},
  };
  for (const Case& e : cases) {
    Track t = steady_track();
    t.map.groups = e.groups;
    // The list stays empty for the case without marks, which tests a map that has none; indexing
    // it there would run out of bounds.
    if (!e.fill.empty()) {
      t.map.fill.assign(kBars, 0);
      t.map.fill[3] = e.fill[0];
      t.map.fill[7] = e.fill[1];
    }
    const Placement p = placement_of(t);
    EXPECT_DOUBLE_EQ(p.drum_shift, e.shift) << e.what;
    EXPECT_EQ(p.carry.fill, e.shift != 0.0) << e.what;
  }
}

TEST(JoinProblems, BarsOfUnequalLengthGetNoDrumShiftAndARefusedJoinStillRecordsItsShifts) {
  Track t = steady_track();
  t.map.fill.assign(kBars, 0);
  t.map.fill[7] = 2;
  t.map.lead_spans = {{15.5, 17.0}};
  for (std::uint64_t i = 8; i <= kBars; ++i) t.map.bars[i] = t.map.bars[i - 1] + 2.2;  // bar 7 on: 2.2 s
  const Placement p = placement_of(t);
  EXPECT_EQ(p.problem, problem_tempo);
  EXPECT_EQ(p.drum_shift, 0.0);
  EXPECT_TRUE(p.carry.pickup);
  EXPECT_LT(p.lead_shift, 0.0);
}

TEST(ClearCutOffset, AStartMarkedAsSungAcrossWaitsForTheFirstClearStep) {
  struct Case {
    const char* what;
    bool marked;
    std::vector<Span> spans_in;
    std::optional<double> offset;
  };
  // Bar 4 starts at 8 s. The entry ending at 8.05 s is cleared at 8.16 s, a little after its end
  // and not right on it. An entry lasting to 11 s covers the whole bar up to 10 s, so there is no
  // offset to give.
  const std::vector<Case> cases = {
      {"an unmarked bar line, even under a phrase", false, {{0.0, 100.0}}, 0.0},
      {"a marked one with no phrase starting near it", true, {}, 0.0},
      {"a phrase entry until 8.05 s", true, {{7.85, 8.05}}, 0.16},
      {"a phrase entry over the whole bar", true, {{7.0, 11.0}}, std::nullopt},
  };
  for (const Case& e : cases) {
    Track t = steady_track();
    t.map.lead_across[4] = e.marked;
    t.map.lead_spans_in = e.spans_in;
    const JoinContext c = t.context();
    EXPECT_EQ(clear_cut_offset(c, 4), e.offset) << e.what;
  }
}

TEST(ClearCutOffset, ABarPastTheMarksStartsOnItsBarLine) {
  Track t = steady_track();
  t.map.lead_across.assign(3, true);
  t.map.lead_spans_in = {{0.0, 100.0}};
  const JoinContext c = t.context();
  EXPECT_EQ(clear_cut_offset(c, 2), std::nullopt);
  EXPECT_EQ(clear_cut_offset(c, 3), 0.0);
}

TEST(NewJoinContext, BarLengthsAreTheMediansOfUpToFourBarsEachSide) {
  StructureMap map;
  map.bars = {0, 1, 3, 6, 10, 15, 21};  // bars of 1 to 6 seconds
  map.chroma.assign(6, {1.0});
  const JoinContext c = new_join_context(map, std::vector<std::vector<double>>(6, std::vector<double>(6, 0.0)));
  EXPECT_EQ(c.bar_len_before, (std::vector<double>{1, 1, 1.5, 2, 2.5, 3.5, 4.5}));
  EXPECT_EQ(c.bar_len_after, (std::vector<double>{2.5, 3.5, 4.5, 5, 5.5, 6, 6}));
  EXPECT_EQ(c.bar_count, 6U);
}

TEST(NewJoinContext, MissingSpansAndFillsStandInAsNothingNearTheTrack) {
  Track t = steady_track();
  t.map.lead_spans_out = {{1.0, 2.0}};
  const JoinContext c = t.context();
  EXPECT_EQ(c.spans, (std::vector<Span>{{-1.0, -1.0}}));
  EXPECT_EQ(c.spans_in, (std::vector<Span>{{-1.0, -1.0}}));
  EXPECT_EQ(c.spans_out, (std::vector<Span>{{1.0, 2.0}}));
  EXPECT_EQ(c.fill, std::vector<std::uint8_t>(kBars, 0));
  EXPECT_TRUE(c.has_drums);
}

TEST(NewJoinContext, ChordSimilarityIsTheDotProductOverTheShorterRow) {
  StructureMap map;
  map.bars = {0, 2, 4};
  map.chroma = {{0.6, 0.8, 5.0}, {0.6, 0.8}};
  const JoinContext c = new_join_context(map, {{1, 0}, {0, 1}});
  // Rows are not normalised: 0.36 + 0.64 + 25 = 26. Against the two-value row the 5.0 has no
  // partner and drops out, leaving 1.
  EXPECT_DOUBLE_EQ(c.chroma_sim[0][0], 25.0 + 1.0);
  EXPECT_DOUBLE_EQ(c.chroma_sim[0][1], 1.0);
  EXPECT_DOUBLE_EQ(c.chroma_sim[1][0], 1.0);
  // Two bars form a single pair, so the self-products on the diagonal stay out of the ranking.
  ASSERT_EQ(c.chroma_sorted.size(), 1U);
  EXPECT_DOUBLE_EQ(c.chroma_sorted[0], 1.0);
}

TEST(SortedUpperTriangle, TakesTheValuesAboveTheDiagonalInTotalOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The nines on and below the diagonal would show up in the result if those cells were read.
  // Ordinary less-than gives no consistent order with NaN, so the sort needs a total order:
  // negative NaN first, then numbers, then positive NaN.
  const std::vector<std::vector<double>> rows = {{9, 0.5, nan}, {9, 9, -nan}, {9, 9, 9}};
  const std::vector<double> sorted = sorted_upper_triangle(3, rows);
  ASSERT_EQ(sorted.size(), 3U);
  EXPECT_TRUE(std::isnan(sorted[0]) && std::signbit(sorted[0]));
  EXPECT_EQ(sorted[1], 0.5);
  EXPECT_TRUE(std::isnan(sorted[2]) && !std::signbit(sorted[2]));
  EXPECT_EQ(sorted_upper_triangle(2, std::vector<std::vector<double>>{{1, 0.25}, {0.75, 1}}),
            (std::vector<double>{0.25}));
  // The first argument decides how many rows count, whatever the matrix holds. Fewer than two bars
  // have no pairs, and 0 and 1 stand in so that the list is not empty.
  EXPECT_EQ(sorted_upper_triangle(1, rows), (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(sorted_upper_triangle(0, {}), (std::vector<double>{0.0, 1.0}));
}

// A search state keeping bars 4 to 7 whole, with at most two joins, towards an ending hit in bar 11.
EditCheckState keeping_bars_4_to_8() {
  EditCheckState state;
  // Ranges are half-open: {4, 8} covers bars 4 to 7.
  state.must_keep = {{4, 8}};
  state.max_joins = 2;
  state.hit_bar = 11;
  return state;
}

std::vector<BarJoin> joins_of(const std::vector<BarSegment>& segments) {
  std::vector<BarJoin> joins;
  // Each join runs from the end of one piece to the start of the next: {0, 4}, {8, 10}, {11, 12}
  // gives (4, 8) and (10, 11). Writing k + 1 < size keeps an empty list from wrapping below zero.
  for (std::size_t k = 0; k + 1 < segments.size(); ++k) joins.emplace_back(segments[k].second, segments[k + 1].first);
  return joins;
}

TEST(CheckEdit, OnlyEditsOfLongEnoughPiecesAroundAWholeKeptRangeWithinTheJoinLimitAreJudged) {
  struct Case {
    const char* what;
    std::vector<BarSegment> segments;
    std::vector<BarSegment> must_keep;
    std::uint64_t max_joins;
    bool judged;
  };
  // One kept range lying whole inside one piece is enough, so {8, 10} rescues the edit that loses
  // bar 6 of {4, 8}. An empty list of ranges matches nothing. A single bar is accepted as the last
  // piece but not as the first.
  const std::vector<Case> cases = {
      {"one piece", {{0, 12}}, {{4, 8}}, 2, true},
      {"a one-bar last piece", {{2, 8}, {11, 12}}, {{4, 8}}, 2, true},
      {"a one-bar first piece", {{0, 1}, {4, 12}}, {{4, 8}}, 2, false},
      {"two-bar pieces", {{2, 4}, {6, 8}, {10, 12}}, {{6, 8}}, 2, true},
      {"the kept range split over two pieces", {{0, 6}, {7, 12}}, {{4, 8}}, 2, false},
      {"a second kept range that fits", {{0, 6}, {7, 12}}, {{4, 8}, {8, 10}}, 2, true},
      {"nothing to keep", {{0, 12}}, {}, 2, false},
      {"one join too many", {{2, 4}, {6, 8}, {10, 12}}, {{6, 8}}, 1, false},
  };
  for (const Case& e : cases) {
    Track t = steady_track();
    JoinContext c = t.context();
    EditCheckState state = keeping_bars_4_to_8();
    state.must_keep = e.must_keep;
    state.max_joins = e.max_joins;
    check_edit(state, e.segments, joins_of(e.segments), c);
    EXPECT_EQ(state.judged.size(), e.judged ? 1U : 0U) << e.what;
    // Edits of the wrong shape are passed over without a tally, so the counts speak of failed
    // joins alone.
    EXPECT_TRUE(state.tally.empty()) << e.what;
    if (!e.judged) {
      // No verdict in the memo means the shape was refused before any join was examined.
      EXPECT_TRUE(c.verdicts.empty()) << e.what;
    }
  }
}

TEST(CheckEdit, AJudgedEditCarriesEachJoinsQualityShiftsAndFlags) {
  Track t = steady_track();
  t.map.lead_spans = {{15.5, 17.0}};
  t.map.fill.assign(kBars, 0);
  t.map.fill[7] = 1;
  JoinContext c = t.context();
  EditCheckState state = keeping_bars_4_to_8();
  // These segments cut out bars 4 to 7, so the default range would have the edit refused before
  // its joins are judged.
  state.must_keep = {{0, 4}};
  const std::vector<BarSegment> segments = {{0, 4}, {8, 10}, {11, 12}};
  check_edit(state, segments, joins_of(segments), c);
  ASSERT_EQ(state.judged.size(), 1U);
  const JudgedEdit& e = state.judged[0];
  EXPECT_EQ(e.segments, segments);
  ASSERT_EQ(e.join_q.size(), 2U);
  EXPECT_DOUBLE_EQ(e.join_q[0], 0.6 * 64.0 / 66.0 + 0.2);
  // Entries follow the order of the joins: (4, 8) has the pickup and the fill, while (10, 11) has
  // neither and keeps zeros and cleared flags.
  EXPECT_EQ(e.lead_shift, (std::vector<double>{-0.54, 0.0}));
  EXPECT_EQ(e.drum_shift, (std::vector<double>{-1.0, 0.0}));
  EXPECT_EQ(e.carry, (std::vector<Carry>{{.pickup = true, .fill = true, .finer = false}, {}}));
}

TEST(CheckEdit, TheFirstFailingJoinTalliesItsWordInTheOrderWordsWereFirstMet) {
  Track t = steady_track();
  for (std::uint64_t i = 8; i < kBars; ++i) t.map.bar_db[i] = -15.0;  // 5 dB down from bar 8 on
  t.map.bar_key[3] = structure::BarKey{6, "major"};
  t.map.chroma[3] = {0.0, 0.0, 1.0};
  JoinContext c = t.context();
  EditCheckState state = keeping_bars_4_to_8();
  state.must_keep = {{0, 2}};
  state.hit_bar = 100;  // no join leads into the ending
  // The first edit also has the join (5, 8), which falls 5 dB, but its earlier failure at (2, 3)
  // is the one counted. In the second edit (4, 8) gets as far as the energy check although bar 3,
  // the last bar before it, has the odd key.
  const std::vector<std::vector<BarSegment>> edits = {
      {{0, 2}, {3, 5}, {8, 12}},  // the key is off into bar 3, and the level falls later
      {{0, 4}, {8, 12}},          // energy drops
      {{0, 2}, {3, 5}, {8, 12}},  // the key again
      {{0, 2}, {3, 12}},          // the key at its only join
  };
  for (const auto& segments : edits) check_edit(state, segments, joins_of(segments), c);
  EXPECT_TRUE(state.judged.empty());
  // The tally map sorts its words alphabetically, which would put energy first, so the order of
  // first meeting is kept in a list of its own.
  EXPECT_EQ(state.problem_order, (std::vector<std::string>{"key doesn't match", "energy drops"}));
  EXPECT_EQ(state.tally, (std::map<std::string, std::uint64_t>{{"key doesn't match", 3}, {"energy drops", 1}}));
}

TEST(CheckEdit, OnlyTheLastJoinNearTheHitOfTheSongsOwnEndingMayFallFurther) {
  struct Case {
    const char* what;
    std::vector<BarSegment> segments;
    bool on_button;
    std::uint64_t hit_bar;
    bool judged;
  };
  // The level falls 5 dB from bar 8 on: too much for a join inside the edit, allowed into the ending.
  const std::vector<Case> cases = {
      {"the last join, 8 bars before the hit", {{0, 4}, {8, 12}}, false, 16, true},
      {"the last join, 9 bars before the hit", {{0, 4}, {8, 12}}, false, 17, false},
      {"the last join of a button edit", {{0, 4}, {8, 12}}, true, 11, false},
      {"a join before the last", {{0, 4}, {8, 10}, {11, 12}}, false, 11, false},
  };
  for (const Case& e : cases) {
    Track t = steady_track();
    for (std::uint64_t i = 8; i < kBars; ++i) t.map.bar_db[i] = -15.0;
    JoinContext c = t.context();
    EditCheckState state = keeping_bars_4_to_8();
    state.must_keep = {{0, 2}};
    state.on_button = e.on_button;
    state.hit_bar = e.hit_bar;
    check_edit(state, e.segments, joins_of(e.segments), c);
    EXPECT_EQ(state.judged.size(), e.judged ? 1U : 0U) << e.what;
  }
}

}  // namespace
}  // namespace vorn::edits
