/*
 * Checks the rank, median, tally and ordering helpers against small inputs worked out by hand. The
 * ordering cases also explain the medians with a NaN, since those depend on where a NaN sorts.
 */
#include "core/edits/statistics.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::edits {
namespace {

TEST(EditStatistics, PercentileRankCountsOnlyTheValuesStrictlyBelow) {
  const std::vector<double> sorted = {0.1, 0.2, 0.2, 0.5};
  EXPECT_DOUBLE_EQ(percentile_rank(sorted, 0.2), 0.25);  // the equal values don't count
  // Three of the four values lie below 0.3, so 3 / 4 = 0.75.
  EXPECT_DOUBLE_EQ(percentile_rank(sorted, 0.3), 0.75);
  EXPECT_DOUBLE_EQ(percentile_rank(sorted, 9.0), 1.0);
  EXPECT_DOUBLE_EQ(percentile_rank(sorted, -1.0), 0.0);
  // An empty list ranks everything at 0 instead of dividing by its size.
  EXPECT_DOUBLE_EQ(percentile_rank({}, 0.5), 0.0);
}

TEST(EditStatistics, MedianTakesTheMiddleOrTheMeanOfTheTwoMiddleValues) {
  EXPECT_DOUBLE_EQ(median(std::vector<double>{3.0, 1.0, 2.0}), 2.0);
  // The input needn't be sorted: 2 and 3 are the middle pair, so (2 + 3) / 2 = 2.5.
  EXPECT_DOUBLE_EQ(median(std::vector<double>{4.0, 1.0, 3.0, 2.0}), 2.5);
  EXPECT_DOUBLE_EQ(median(std::vector<double>{}), 0.0);
  // In total order a NaN sorts past every number, so it stays out of the middle of three.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_DOUBLE_EQ(median(std::vector<double>{nan, 1.0, 2.0}), 2.0);
  EXPECT_DOUBLE_EQ(median(std::vector<double>{-nan, 1.0, 2.0}), 1.0);
}

TEST(EditStatistics, MostOftenBreaksTiesForTheWordCountedFirst) {
  // The map iterates alphabetically, so "energy drops" comes before "tempo changes" there; only
  // the order of the second argument may settle their tie at 3.
  const std::map<std::string, std::uint64_t> tally = {{"edge", 2}, {"energy drops", 3}, {"tempo changes", 3}};
  EXPECT_EQ(most_often(tally, std::vector<std::string>{"tempo changes", "edge", "energy drops"}), "tempo changes");
  EXPECT_EQ(most_often(tally, std::vector<std::string>{"edge", "energy drops", "tempo changes"}), "energy drops");
  EXPECT_EQ(most_often(tally, std::vector<std::string>{}), "");
}

TEST(EditStatistics, TotalOrderPutsSignedZerosAndNaNsInTheirPlaces) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> ascending = {-nan, -inf, -1.0, -0.0, 0.0, 1.0, inf, nan};
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      // Equal positions must give false too, so no value is less than itself, a NaN included.
      EXPECT_EQ(total_order_less(ascending[i], ascending[j]), i < j) << i << " " << j;
    }
  }
}

}  // namespace
}  // namespace vorn::edits
