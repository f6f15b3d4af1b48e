#include "core/edits/preferences.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/edits/choice_history.hpp"

namespace vorn::edits {
namespace {

using cutdown::Candidate;

// `count` records that each offered `offered` and took `chosen[i % chosen.size()]`.
std::vector<ChoiceRecord> history_of(std::size_t count, const std::vector<std::string>& offered,
                                     const std::vector<std::string>& chosen) {
  std::vector<ChoiceRecord> records;
  for (std::size_t i = 0; i < count; ++i) {
    records.push_back(ChoiceRecord{.at_unix = static_cast<std::int64_t>(i),
                                   .length = 30.0,
                                   .offered = offered,
                                   .chosen = chosen[i % chosen.size()],
                                   .rank = 0,
                                   .nudged = false});
  }
  return records;
}

// A candidate of one run of bars [first, first + 8), built the way `kind` says.
Candidate candidate(std::uint64_t first, std::string kind, double score) {
  Candidate c;
  c.segments = {{first, first + 8}};
  c.kind = std::move(kind);
  c.score = score;
  return c;
}

std::vector<std::uint64_t> firsts(const std::vector<Candidate>& candidates) {
  std::vector<std::uint64_t> out;
  for (const auto& c : candidates) out.push_back(c.segments.front().first);
  return out;
}

const std::string kIntroShape = "intro \u2192 hook \u2192 ending";
const std::string kMiddleShape = "a middle stretch \u2192 ending";

TEST(ChoicePreferences, CountsEveryOfferedAndChosenTextOfEveryRecord) {
  auto history = history_of(3, {"A", "B"}, {"A", "A", "B"});
  history[0].offered.push_back("A");  // offered twice in one record counts twice
  history[2].chosen = "C";            // taken though not offered
  const auto preferences = choice_preferences(history);
  EXPECT_EQ(preferences.records, 3u);
  EXPECT_EQ(preferences.shapes, (std::map<std::string, ShapeCounts, std::less<>>{{"A", {.chosen = 2, .offered = 4}},
                                                                                 {"B", {.chosen = 0, .offered = 3}},
                                                                                 {"C", {.chosen = 1, .offered = 0}}}));
  EXPECT_EQ(choice_preferences({}).records, 0u);
}

TEST(ChoicePreferences, ScoresShapesByHowMuchMoreOftenTheyWereTakenThanTheRest) {
  struct Case {
    const char* what;
    std::vector<ChoiceRecord> history;
    std::string shape;
    double score;
  };
  const Case cases[] = {
      {"five records, A taken four times", history_of(5, {"A", "B"}, {"A", "A", "A", "A", "B"}), "A", 0.257143},
      {"five records, B taken once", history_of(5, {"A", "B"}, {"A", "A", "A", "A", "B"}), "B", -0.257143},
      {"twenty records, A always taken, held at the bound", history_of(20, {"A", "B", "C"}, {"A"}), "A", 0.6},
      {"twenty records, B never taken", history_of(20, {"A", "B", "C"}, {"A"}), "B", -0.363636},
      {"twenty records, C never taken", history_of(20, {"A", "B", "C"}, {"A"}), "C", -0.363636},
      {"four records learn nothing", history_of(4, {"A", "B"}, {"A"}), "A", 0.0},
      {"a shape never offered or taken", history_of(50, {"A", "B"}, {"A"}), "D", 0.0},
      {"a single shape is its own mean", history_of(9, {"A"}, {"A"}), "A", 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(preference_score(choice_preferences(c.history), c.shape), c.score, 5e-7) << c.what;
  }
}

TEST(ChoicePreferences, TheConfidenceWordNeedsABeatGridAtMostTwoJoinsAndJoinsOfPointSevenOrBetter) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    bool grid;
    std::vector<double> join_q;
    std::string_view word;
  };
  const Case cases[] = {
      {true, {0.9, 0.7}, kLikely}, {true, {0.9, 0.69}, kUnsure}, {true, {1.0, 1.0, 1.0}, kUnsure},
      {true, {}, kLikely},         {false, {}, kUnsure},         {false, {1.0}, kUnsure},
      {true, {nan, 0.8}, kLikely}, {true, {nan}, kLikely},       {true, {1.5, 0.2}, kUnsure},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(confidence_word(c.grid, c.join_q), c.word) << c.grid << " " << ::testing::PrintToString(c.join_q);
  }
}

TEST(ChoicePreferences, RanksByScorePlusTheLearntPreferenceOfTheShape) {
  const auto preferences = choice_preferences(history_of(20, {kIntroShape, kMiddleShape}, {kIntroShape}));
  // The intro shape's bonus and the middle stretch's penalty (about 0.55 each) outweigh a lead of 0.9 in score.
  const Candidate middle = candidate(40, "bars 41-48 \u2192 ending", 1.0);
  const Candidate intro = candidate(0, "intro \u2192 hook \u2192 ending", 0.1);
  EXPECT_TRUE(ranks_before(preferences, intro, middle));
  EXPECT_FALSE(ranks_before(preferences, middle, intro));
  EXPECT_FALSE(ranks_before(preferences, intro, intro));
  // Without five records the score alone decides.
  const auto few = choice_preferences(history_of(4, {kIntroShape, kMiddleShape}, {kIntroShape}));
  EXPECT_TRUE(ranks_before(few, middle, intro));
}

TEST(ChoicePreferences, RanksInIeeeTotalOrder) {
  const ChoicePreferences none;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> descending = {nan, inf, 1.0, 0.0, -0.0, -inf, -nan};
  for (std::size_t i = 0; i + 1 < descending.size(); ++i) {
    const Candidate higher = candidate(0, "hook", descending[i]);
    const Candidate lower = candidate(8, "hook", descending[i + 1]);
    EXPECT_TRUE(ranks_before(none, higher, lower)) << descending[i] << " before " << descending[i + 1];
    EXPECT_FALSE(ranks_before(none, lower, higher)) << descending[i + 1] << " after " << descending[i];
  }
}

TEST(ChoicePreferences, VariantPlacesCompareTheCandidatesTheyPointAt) {
  const auto preferences = choice_preferences(history_of(20, {kIntroShape, kMiddleShape}, {kIntroShape}));
  VariantLists lists;
  lists[0] = {candidate(40, "bars 41-48 \u2192 ending", 1.0)};
  lists[3] = {candidate(8, "hook", 0.0), candidate(0, "intro \u2192 hook \u2192 ending", 0.1)};
  EXPECT_TRUE(variant_ranks_before(preferences, lists, {3, 1}, {0, 0}));
  EXPECT_TRUE(variant_ranks_before(preferences, lists, {0, 0}, {3, 0}));
  EXPECT_FALSE(variant_ranks_before(preferences, lists, {3, 0}, {0, 0}));
}

TEST(LearntOrder, MovesTheShapesTheUserTakesUpOnceFiveRecordsWereMade) {
  const std::vector<Candidate> engine = {candidate(40, "bars 41-48 \u2192 ending", 1.0),
                                         candidate(16, "from bar 17 \u2192 hook", 0.5),
                                         candidate(0, "intro \u2192 hook \u2192 ending", 0.1)};
  struct Case {
    std::size_t records;
    std::vector<std::uint64_t> order;
    bool changed;
  };
  const Case cases[] = {{4, {40, 16, 0}, false}, {5, {40, 0, 16}, true}, {20, {0, 16, 40}, true}};
  for (const auto& c : cases) {
    const auto preferences = choice_preferences(history_of(c.records, {kIntroShape, kMiddleShape}, {kIntroShape}));
    auto offered = engine;
    auto further = engine;
    EXPECT_EQ(apply_learnt_order(offered, further, preferences), c.changed) << c.records;
    EXPECT_EQ(firsts(offered), c.order) << c.records;
    EXPECT_EQ(firsts(further), c.order) << c.records;
  }
}

TEST(LearntOrder, EqualValuesKeepTheEngineOrderAndEqualSegmentsTradingPlacesAreNoChange) {
  const auto preferences = choice_preferences(history_of(5, {kIntroShape, kMiddleShape}, {kIntroShape}));
  std::vector<Candidate> offered = {candidate(0, "hook", 0.5), candidate(8, "hook", 0.5)};
  std::vector<Candidate> further;
  EXPECT_FALSE(apply_learnt_order(offered, further, preferences));
  EXPECT_EQ(firsts(offered), (std::vector<std::uint64_t>{0, 8}));

  // Two candidates of the same bars, one ending on a button, swap places: the offered bars read the same.
  Candidate button = candidate(0, "intro \u2192 hook \u2192 ending", 0.2);
  button.end_kind = "button";
  offered = {candidate(0, "bars 1-8 \u2192 ending", 0.3), button};
  EXPECT_FALSE(apply_learnt_order(offered, further, preferences));
  EXPECT_EQ(offered.front().end_kind, "button");
}

TEST(LearntOrder, OneOfferedCandidateIsNoChangeThoughTheFurtherOnesAreSorted) {
  const auto preferences = choice_preferences(history_of(5, {kIntroShape, kMiddleShape}, {kIntroShape}));
  std::vector<Candidate> offered = {candidate(40, "bars 41-48 \u2192 ending", 1.0)};
  std::vector<Candidate> further = {candidate(40, "bars 41-48 \u2192 ending", 1.0),
                                    candidate(0, "intro \u2192 hook \u2192 ending", 0.8)};
  EXPECT_FALSE(apply_learnt_order(offered, further, preferences));
  EXPECT_EQ(firsts(further), (std::vector<std::uint64_t>{0, 40}));

  // With nothing offered, nothing is sorted at all.
  offered.clear();
  further = {candidate(40, "bars 41-48 \u2192 ending", 1.0), candidate(0, "intro \u2192 hook \u2192 ending", 0.8)};
  EXPECT_FALSE(apply_learnt_order(offered, further, preferences));
  EXPECT_EQ(firsts(further), (std::vector<std::uint64_t>{40, 0}));
}

}  // namespace
}  // namespace vorn::edits
