#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/edits/planner.hpp"
#include "tests/core/edits/fake_searches.hpp"

namespace vorn::edits {
namespace {

using test::candidate;

TEST(CutdownPlanner, SearchesEachLengthOnceOnVornsOwnGrid) {
  const auto planner = test::planner_of(test::edit_map(test::twelve_bars()));
  test::FakeOwn own{.ranked = {candidate({{0, 8}})}};
  struct Case {
    double length;
    std::uint64_t step;
  };
  for (const Case c : {Case{15.0, 2}, Case{15.001, 4}, Case{5.0, 2}, Case{30.0, 4}, Case{30.0005, 4}}) {
    const std::size_t before = own.asked.size();
    (void)cutdown_candidates_for(*planner, c.length, own.search());
    ASSERT_EQ(own.asked.size(), before + 1) << c.length;
    EXPECT_EQ(own.asked.back().second, c.step) << c.length;
  }
  EXPECT_EQ(own_step(std::numeric_limits<double>::quiet_NaN()), 4u);
  // A second ask for a length already searched is the memo's, and is the very same result.
  const auto first = cutdown_candidates_for(*planner, 30.0, own.search());
  const auto again = cutdown_candidates_for(*planner, 30.0, own.search());
  EXPECT_EQ(own.asked.size(), 5u);
  EXPECT_EQ(first.get(), again.get());
}

TEST(CutdownPlanner, KeepsAtMostSixtyFourLengthsDroppingTheOldest) {
  const auto planner = test::planner_of(test::edit_map(test::twelve_bars()));
  test::FakeOwn own{.ranked = {candidate({{0, 8}})}};
  for (int k = 0; k < 65; ++k) (void)cutdown_candidates_for(*planner, 10.0 + k, own.search());
  EXPECT_EQ(planner->candidates.size(), 64u);
  (void)cutdown_candidates_for(*planner, 74.0, own.search());  // the newest stays
  EXPECT_EQ(own.asked.size(), 65u);
  (void)cutdown_candidates_for(*planner, 10.0, own.search());  // the oldest went
  EXPECT_EQ(own.asked.size(), 66u);
}

TEST(CutdownPlanner, GivesEveryRankedCandidateItsConfidenceWord) {
  struct Case {
    bool grid;
    std::vector<double> join_q;
    std::string word;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {true, {0.9, 0.7}, "Likely"}, {true, {0.9, 0.69}, "Unsure"}, {true, {1.0, 1.0, 1.0}, "Unsure"},
      {true, {}, "Likely"},         {true, {nan, 0.8}, "Likely"},  {false, {}, "Unsure"},
      {false, {1.0}, "Unsure"},
  };
  for (const Case& c : cases) {
    test::MapPlan plan = test::twelve_bars();
    plan.grid = c.grid;
    const auto planner = test::planner_of(test::edit_map(plan));
    std::vector<BarSegment> segments(c.join_q.size() + 1);
    for (std::size_t k = 0; k < segments.size(); ++k) segments[k] = {2 * k, 2 * k + 1};
    cutdown::Candidate made = candidate(segments, "real", 0.5, {0.0});
    made.join_q = c.join_q;
    made.confidence = c.word == "Likely" ? "Unsure" : "Likely";  // whatever the search wrote is replaced
    test::FakeOwn own{.ranked = {made}};
    const auto found = cutdown_candidates_for(*planner, 30.0, own.search());
    ASSERT_EQ(found->ranked.size(), 1u);
    EXPECT_EQ(found->ranked[0].confidence, c.word) << c.grid << " " << c.join_q.size();
  }
}

TEST(CutdownPlanner, RanksByLearntPreferenceOnlyFromFiveChoices) {
  const auto planner = test::planner_of(test::edit_map(test::twelve_bars()));
  cutdown::Candidate first = candidate({{0, 8}}, "real", 0.50);
  first.kind = "bars 1-8";
  cutdown::Candidate second = candidate({{2, 4}, {6, 12}}, "real", 0.45);
  second.kind = "from bar 3 → bars 7-12";
  test::FakeOwn own{.ranked = {first, second}};
  SearchResult both = test::result_of(30, 4, own.ranked);
  both.summary.picks = own.ranked;
  both.summary.top = own.ranked;
  const LengthSearch search = [&](const auto&, const auto&, double, std::uint64_t) { return both; };

  ChoicePreferences learnt;
  learnt.shapes[join_note_text(first.kind)] = {.chosen = 0, .offered = 20};
  learnt.shapes[join_note_text(second.kind)] = {.chosen = 20, .offered = 20};
  for (const std::uint64_t n : {4u, 5u}) {
    learnt.records = n;
    const RankedCandidates ranked = ranked_candidates(*planner, 30.0, learnt, search);
    const bool moved = n >= 5;
    EXPECT_EQ(ranked.reordered, moved) << n;
    EXPECT_EQ(ranked.search.picks.front().segments, (moved ? second : first).segments) << n;
    EXPECT_EQ(ranked.search.top.front().segments, (moved ? second : first).segments) << n;
    EXPECT_EQ(ranked.ranked.front().segments, first.segments) << "the ranked list stays as searched";
  }
}

}  // namespace
}  // namespace vorn::edits
