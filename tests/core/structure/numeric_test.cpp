#include "core/structure/numeric.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::structure {
namespace {

TEST(StructureNumeric, RoundsHalvesToEven) {
  struct Case {
    double x;
    int decimals;
    double want;
  };
  // 0.125, 2.5 and -0.375 are exact in binary, so these are true halves.
  const std::vector<Case> cases = {
      {2.5, 0, 2.0}, {3.5, 0, 4.0}, {0.125, 2, 0.12}, {0.375, 2, 0.38}, {-0.375, 2, -0.38}, {1.23456, 3, 1.235},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(round_to(c.x, c.decimals), c.want) << c.x << " to " << c.decimals;
  EXPECT_TRUE(std::isnan(round_to(std::nan(""), 2)));
  EXPECT_EQ(round_to(std::numeric_limits<double>::infinity(), 2), std::numeric_limits<double>::infinity());
}

TEST(StructureNumeric, AveragesLevelsAsPowerSkippingNan) {
  // 0 dB and -inf dB (power 1 and 0) average to half the power: -3.01 dB, not the -inf a mean of dB would give.
  const std::vector<double> levels = {0.0, -std::numeric_limits<double>::infinity(), std::nan("")};
  EXPECT_NEAR(power_mean_db(levels), 10.0 * std::log10(0.5 + 1e-12), 1e-9);
  EXPECT_TRUE(std::isnan(power_mean_db(std::vector<double>{std::nan("")})));
  EXPECT_TRUE(std::isnan(power_mean_db({})));
}

TEST(StructureNumeric, NormalisesWithoutDividingByZero) {
  const auto unit = normalised(std::vector<double>{3.0, 4.0});
  EXPECT_NEAR(unit[0], 0.6, 1e-9);
  EXPECT_NEAR(unit[1], 0.8, 1e-9);
  EXPECT_EQ(normalised(std::vector<double>{0.0, 0.0}), (std::vector<double>{0.0, 0.0}));
}

TEST(StructureNumeric, LogitsBecomeProbabilitiesWithinTheClamp) {
  EXPECT_DOUBLE_EQ(logit_probability(0.0), 0.5);
  EXPECT_DOUBLE_EQ(logit_probability(51.0), 1.0);
  EXPECT_DOUBLE_EQ(logit_probability(-1000.0), logit_probability(-50.0));
  EXPECT_GT(logit_probability(-50.0), 0.0);
}

}  // namespace
}  // namespace vorn::structure
