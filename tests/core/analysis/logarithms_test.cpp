/*
 * Holds log_in_place, which overwrites floats with their natural logarithms, to within one bit
 * step of std::log, and LogSum to a plain running sum of std::log. Because the floats are
 * overwritten, each of those tests computes what it wants from inputs kept apart. NaN results go
 * through isnan rather than bit_steps, since NaN has many bit patterns and equals nothing.
 */
#include "core/analysis/logarithms.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vorn::analysis {
namespace {

// Steps of the last bit between two finite floats of one sign.
std::int64_t bit_steps(float a, float b) {
  // Widening the first pattern to 64 bits pulls the subtraction up with it, so patterns of
  // opposite sign can't overflow. 1.0f is 0x3f800000 and the next float 0x3f800001: one step.
  return std::abs(static_cast<std::int64_t>(std::bit_cast<std::int32_t>(a)) - std::bit_cast<std::int32_t>(b));
}

TEST(LogInPlace, StaysWithinOneBitOfStdLogOverTheWholeNormalRange) {
  // Every 997th float from the smallest normal one to the largest finite one: all exponents and mantissas.
  std::vector<float> values;
  // The step is odd, so the mantissas reached shift from one exponent to the next; about 2.1
  // million inputs result.
  for (std::uint32_t bits = 0x00800000u; bits < 0x7f800000u; bits += 997) values.push_back(std::bit_cast<float>(bits));
  values.push_back(1.0f);
  values.push_back(std::numeric_limits<float>::max());
  const std::vector<float> inputs = values;
  log_in_place(values);
  std::int64_t worst = 0;
  float worst_input = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::int64_t steps = bit_steps(values[i], std::log(inputs[i]));
    if (steps > worst) {
      worst = steps;
      worst_input = inputs[i];
    }
  }
  EXPECT_LE(worst, 1) << "at " << worst_input;
  // 1.0f was pushed second to last, and its logarithm must be exactly zero, not merely a step
  // away.
  EXPECT_EQ(values[values.size() - 2], 0.0f);
}

TEST(LogInPlace, TakesEveryLengthAndPassesInfinityAndNanThrough) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (std::size_t n = 0; n <= 9; ++n) {
    SCOPED_TRACE("length " + std::to_string(n));
    std::vector<float> values(n);
    for (std::size_t i = 0; i < n; ++i) values[i] = 1.5f + 3.0f * static_cast<float>(i);
    // Counting from the end moves both odd values through all positions of a group of four as n
    // grows. At n = 9 they sit at 6 and 7, with the ordinary 25.5 after them.
    if (n >= 3) values[n - 3] = inf;
    if (n >= 2) values[n - 2] = nan;
    const std::vector<float> inputs = values;
    log_in_place(values);
    for (std::size_t i = 0; i < n; ++i) {
      const float want = std::log(inputs[i]);
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(values[i])) << "at " << i;
      } else if (std::isinf(want)) {
        EXPECT_EQ(values[i], want) << "at " << i;
      } else {
        EXPECT_LE(bit_steps(values[i], want), 1) << "at " << i;
      }
    }
  }
}

TEST(LogInPlace, GivesWhatStdLogGivesOutsideThePositiveNormals) {
  const float inf = std::numeric_limits<float>::infinity();
  const float smallest_normal = std::numeric_limits<float>::min();
  // Each in a group of its own and among ordinary values, as the vector form takes four at a time.
  for (const float odd : {-inf, 0.0f, -0.0f, -1.0f, smallest_normal / 4.0f, smallest_normal, -smallest_normal}) {
    std::vector<float> values = {odd, 2.0f, 3.0f, 4.0f, odd};
    log_in_place(values);
    const float want = std::log(odd);
    for (const std::size_t i : {std::size_t{0}, std::size_t{4}}) {
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(values[i])) << odd << " at " << i;
      } else {
        // Both zeros want minus infinity, which has one bit pattern and so can be compared in
        // steps.
        EXPECT_LE(bit_steps(values[i], want), 1) << odd << " at " << i << " gave " << values[i];
      }
    }
    EXPECT_LE(bit_steps(values[1], std::log(2.0f)), 1) << odd;
  }
}

TEST(LogSum, EqualsTheSumOfTheLogarithms) {
  struct Case {
    std::string name;
    std::vector<double> values;
  };
  // A plain product would leave the range of a double here: eight factors of 3.4e38 still fit, at
  // about 1.786e308, and a ninth overflows, while 1e-12 reaches zero at the 27th.
  const Case cases[] = {
      {"nothing", {}},
      {"one value", {0.25}},
      {"floored silence", std::vector<double>(5000, 1e-12)},
      {"the largest float powers", std::vector<double>(5000, 3.4e38)},
      {"large and tiny mixed",
       {3.4e38, 3.4e38, 3.4e38, 3.4e38, 3.4e38, 3.4e38, 3.4e38, 1e-30, 1e-30, 1e-30, 1e-30, 1e-30, 1e-30, 1e-30, 2.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogSum sum;
    double want = 0;
    for (const double v : c.values) {
      sum.add(v);
      want += std::log(v);
    }
    // The tolerance grows with the sum: 5000 × ln 3.4e38 is about 443,600, which allows 4.4e-7,
    // and the empty sum is allowed 1e-12.
    EXPECT_NEAR(sum.sum(), want, 1e-12 * (1.0 + std::abs(want)));
  }
}

TEST(LogSum, AnInfiniteOrNanValueLeavesNoFiniteSum) {
  const double inf = std::numeric_limits<double>::infinity();
  LogSum with_infinity;
  for (const double v : {2.0, inf, 0.5}) with_infinity.add(v);
  EXPECT_EQ(with_infinity.sum(), inf);
  LogSum with_nan;
  for (const double v : {2.0, std::numeric_limits<double>::quiet_NaN(), 0.5}) with_nan.add(v);
  EXPECT_TRUE(std::isnan(with_nan.sum()));
}

}  // namespace
}  // namespace vorn::analysis
