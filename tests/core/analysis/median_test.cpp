/*
 * Holds the upper-median routines to their plain definition, the middle of a sorted copy.
 * Selection, the nine-value network and its many-positions form are compared with sorted medians
 * or worked values directly. The sliding-window filter gives no medians, so its kept and zeroed
 * values are compared with what definition_medians and a limit would decide. Inputs lean towards
 * ties, infinities and clipped windows, where a selection is most easily off by one.
 */
#include "core/analysis/median.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vorn::analysis {
namespace {

// The definition the fast forms must match: sort a copy and take position n / 2.
float sorted_upper_median(std::vector<float> values) {
  std::sort(values.begin(), values.end());
  // Needs at least one value. For four values this is index 2, the upper of the middle pair.
  return values[values.size() / 2];
}

std::vector<float> definition_medians(const std::vector<float>& values, std::size_t reach) {
  std::vector<float> out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The test before subtracting keeps the unsigned index from wrapping below zero. With 11
    // values and reach 8, position 1 sees 0 to 9: ten values, whose median is the sixth smallest.
    const std::size_t first = i >= reach ? i - reach : 0;
    const std::size_t last = std::min(values.size() - 1, i + reach);
    out[i] = sorted_upper_median(
        {values.begin() + static_cast<std::ptrdiff_t>(first), values.begin() + static_cast<std::ptrdiff_t>(last) + 1});
  }
  return out;
}

std::vector<float> random_values(std::size_t n, std::uint32_t seed, int distinct) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> pick(0, distinct - 1);
  std::vector<float> out(n);
  // A small `distinct` forces ties: 3 gives nothing but 0, 0.37 and 0.74.
  for (float& v : out) v = static_cast<float>(pick(gen)) * 0.37f;
  return out;
}

TEST(UpperMedian, SelectionTakesTheUpperOfTheMiddlePair) {
  const std::vector<std::pair<std::vector<float>, float>> cases = {
      {{5.0f}, 5.0f},
      {{2.0f, 1.0f}, 2.0f},
      {{3.0f, 1.0f, 2.0f}, 2.0f},
      {{4.0f, 1.0f, 3.0f, 2.0f}, 3.0f},
      {{1.0f, 1.0f, 2.0f, 2.0f}, 2.0f},
      {{0.0f, std::numeric_limits<float>::infinity(), 7.0f}, 7.0f},
  };
  // Binding by value gives upper_median a list it can reorder; the table itself is const.
  for (auto [values, expected] : cases) {
    EXPECT_EQ(upper_median(values), expected) << values.size() << " values";
  }
}

TEST(UpperMedian, NineValueNetworkMatchesSortingForEveryPatternOfLowAndHigh) {
  // An exchange network that is right for every input of zeros and ones is right for every input at all.
  for (unsigned bits = 0; bits < 512; ++bits) {
    std::array<float, 9> p{};
    // Bit i becomes value i, so 512 patterns cover all nine-value inputs of zeros and ones. The
    // median is one exactly when five or more bits are set.
    for (std::size_t i = 0; i < 9; ++i) p[i] = static_cast<float>((bits >> i) & 1u);
    EXPECT_EQ(upper_median_of_nine(p), sorted_upper_median({p.begin(), p.end()})) << "pattern " << bits;
  }
  for (std::uint32_t seed = 0; seed < 200; ++seed) {
    // Even seeds draw from four values, so ties are certain among nine; odd seeds draw from a
    // thousand.
    const std::vector<float> values = random_values(9, seed, seed % 2 == 0 ? 4 : 1000);
    std::array<float, 9> p{};
    std::copy(values.begin(), values.end(), p.begin());
    EXPECT_EQ(upper_median_of_nine(p), sorted_upper_median(values)) << "seed " << seed;
  }
}

TEST(UpperMedian, NineRowsAtOnceMatchTheNetworkPositionByPosition) {
  // 37 positions: four whole blocks of eight and a remainder; few distinct values make ties common.
  for (std::uint32_t seed = 0; seed < 20; ++seed) {
    std::array<std::vector<float>, 9> rows;
    for (std::size_t t = 0; t < 9; ++t) rows[t] = random_values(37, seed * 9 + static_cast<std::uint32_t>(t), 4 + seed);
    // The infinity moves one row and one column on with each seed.
    rows[seed % 9][seed] = std::numeric_limits<float>::infinity();
    std::array<const float*, 9> pointers{};
    for (std::size_t t = 0; t < 9; ++t) pointers[t] = rows[t].data();
    // No row holds a negative value, so a position left unwritten shows up as -1.
    std::vector<float> out(37, -1.0f);
    upper_medians_of_nine(pointers, out);
    for (std::size_t i = 0; i < out.size(); ++i) {
      std::vector<float> column;
      for (const auto& row : rows) column.push_back(row[i]);
      EXPECT_EQ(out[i], sorted_upper_median(column)) << "seed " << seed << ", position " << i;
    }
  }
}

// `reach` counts neighbours on each side, so a full window holds 2 × reach + 1 values, 17 for a
// reach of 8; near the ends it is clipped, not padded.
struct WindowCase {
  std::string name;
  std::vector<float> values;
  std::size_t reach;
};

std::vector<WindowCase> window_cases() {
  std::vector<float> rising(40);
  for (std::size_t i = 0; i < rising.size(); ++i) rising[i] = static_cast<float>(i);
  std::vector<float> falling(rising.rbegin(), rising.rend());
  std::vector<float> spike(33, 1.0f);
  // One outlier among equal values never becomes the median, so the medians stay 1 even at the
  // spike.
  spike[16] = 1000.0f;
  std::vector<float> zigzag(50);
  for (std::size_t i = 0; i < zigzag.size(); ++i) zigzag[i] = i % 2 == 0 ? 0.0f : 3.0f;
  return {
      {"one value", {2.5f}, 8},
      {"two values", {2.0f, 1.0f}, 8},
      {"window longer than the input", random_values(11, 1, 1000), 8},
      {"window as long as the input", random_values(17, 2, 1000), 8},
      {"reach zero", random_values(20, 3, 1000), 0},
      {"constant", std::vector<float>(30, 0.25f), 8},
      {"rising", rising, 8},
      {"falling", falling, 4},
      {"one spike", spike, 8},
      {"alternating", zigzag, 8},
      {"many ties", random_values(500, 4, 3), 8},
      {"few ties", random_values(500, 5, 1 << 20), 8},
      {"zeros and infinities",
       {0.0f, std::numeric_limits<float>::infinity(), 0.0f, 0.0f, 5.0f, std::numeric_limits<float>::infinity(), 1.0f},
       2},
  };
}

TEST(UpperMedian, KeepingByCountAgreesWithComparingAgainstTheMedian) {
  // Limits at the median itself, just either side of it, and elsewhere: the count decides ties the way the
  // comparison does.
  const auto limit_sets = [](const std::vector<float>& values, const std::vector<float>& medians) {
    std::vector<std::pair<std::string, std::vector<float>>> sets = {
        {"at the median", medians}, {"just below", medians}, {"just above", medians}, {"zeros", {}}, {"reversed", {}}};
    // One float below the median must zero each position and one float above must keep each, so a
    // count that is off by one tie shows in one of these sets or in the exact one.
    for (float& v : sets[1].second) v = std::nextafter(v, -std::numeric_limits<float>::infinity());
    for (float& v : sets[2].second) v = std::nextafter(v, std::numeric_limits<float>::infinity());
    sets[3].second.assign(values.size(), 0.0f);
    sets[4].second.assign(values.rbegin(), values.rend());
    return sets;
  };
  for (const auto& c : window_cases()) {
    const std::vector<float> medians = definition_medians(c.values, c.reach);
    for (const auto& [limit_name, limits] : limit_sets(c.values, medians)) {
      std::vector<float> expected(c.values.size());
      // Equality keeps the value. The limit is compared with the median and not with the value
      // itself, so a spike of 1000 passes where the limit is 1.
      for (std::size_t i = 0; i < c.values.size(); ++i) expected[i] = limits[i] >= medians[i] ? c.values[i] : 0.0f;
      std::vector<float> out(c.values.size(), -1.0f);
      keep_where_upper_median_at_most(c.values, c.reach, limits, out);
      EXPECT_EQ(out, expected) << c.name << ", limits " << limit_name;
    }
  }
}

}  // namespace
}  // namespace vorn::analysis
