#include "core/analysis/median.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
  return values[values.size() / 2];
}

std::vector<float> definition_medians(const std::vector<float>& values, std::size_t reach) {
  std::vector<float> out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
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
  for (auto [values, expected] : cases) {
    EXPECT_EQ(upper_median(values), expected) << values.size() << " values";
  }
}

TEST(UpperMedian, NineValueNetworkMatchesSortingForEveryPatternOfLowAndHigh) {
  // An exchange network that is right for every input of zeros and ones is right for every input at all.
  for (unsigned bits = 0; bits < 512; ++bits) {
    std::array<float, 9> p{};
    for (std::size_t i = 0; i < 9; ++i) p[i] = static_cast<float>((bits >> i) & 1u);
    EXPECT_EQ(upper_median_of_nine(p), sorted_upper_median({p.begin(), p.end()})) << "pattern " << bits;
  }
  for (std::uint32_t seed = 0; seed < 200; ++seed) {
    const std::vector<float> values = random_values(9, seed, seed % 2 == 0 ? 4 : 1000);
    std::array<float, 9> p{};
    std::copy(values.begin(), values.end(), p.begin());
    EXPECT_EQ(upper_median_of_nine(p), sorted_upper_median(values)) << "seed " << seed;
  }
}

TEST(UpperMedian, SlidingWindowMatchesTheDefinitionAtEveryPosition) {
  std::vector<float> rising(40);
  for (std::size_t i = 0; i < rising.size(); ++i) rising[i] = static_cast<float>(i);
  std::vector<float> falling(rising.rbegin(), rising.rend());
  std::vector<float> spike(33, 1.0f);
  spike[16] = 1000.0f;
  std::vector<float> zigzag(50);
  for (std::size_t i = 0; i < zigzag.size(); ++i) zigzag[i] = i % 2 == 0 ? 0.0f : 3.0f;
  struct Case {
    std::string name;
    std::vector<float> values;
    std::size_t reach;
  };
  const std::vector<Case> cases = {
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
  std::vector<float> window;
  for (const auto& c : cases) {
    std::vector<float> out(c.values.size(), -1.0f);
    sliding_upper_medians(c.values, c.reach, out, window);
    EXPECT_EQ(out, definition_medians(c.values, c.reach)) << c.name;
  }
  std::vector<float> none;
  sliding_upper_medians({}, 8, none, window);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace vorn::analysis
