#include "core/structure/envelope.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::structure {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(StructureEnvelope, SilenceReadsTheFloorOnTheFrameGrid) {
  struct Case {
    std::size_t samples;
    std::size_t window;
    std::size_t frames;
  };
  const std::vector<Case> cases = {{0, 882, 1}, {440, 882, 1}, {441, 882, 2}, {1000, 882, 3}, {22050, 441, 51}};
  for (const auto& c : cases) {
    const auto env = rms_db_envelope(std::vector<float>(c.samples, 0.0f), c.window);
    ASSERT_EQ(env.size(), c.frames) << c.samples;
    for (const double db : env) EXPECT_NEAR(db, -119.9913, 1e-4) << c.samples;
  }
  EXPECT_NEAR(kSilenceDb, 20.0 * std::log10(1e-6 + 1e-9), 1e-12);
}

TEST(StructureEnvelope, WindowsPaddedWithZerosStillDivideByTheirWholeLength) {
  // One second of full scale: the end frames have half their 882-sample window outside the signal (-3.01 dB).
  const auto ones = rms_db_envelope(std::vector<float>(22050, 1.0f), 882);
  ASSERT_EQ(ones.size(), 51u);
  EXPECT_NEAR(ones.front(), -3.0103, 1e-4);
  EXPECT_NEAR(ones.back(), -3.0103, 1e-4);
  for (std::size_t j = 1; j + 1 < ones.size(); ++j) EXPECT_NEAR(ones[j], 0.0, 1e-6) << j;

  // An odd window starts 220 samples before its frame: 221 of its samples lie inside at the start, 220 at the end.
  const auto half = rms_db_envelope(std::vector<float>(4410, 0.5f), 441);
  ASSERT_EQ(half.size(), 11u);
  EXPECT_NEAR(half.front(), -9.0211, 1e-4);
  for (std::size_t j = 1; j + 1 < half.size(); ++j) EXPECT_NEAR(half[j], -6.0206, 1e-4) << j;
  EXPECT_NEAR(half.back(), -9.0408, 1e-4);

  for (const double db : rms_db_envelope(std::vector<float>(4410, 0.5f), 0)) EXPECT_NEAR(db, -119.9913, 1e-4);
}

TEST(StructureEnvelope, AClickIsHeardByTheFramesWhoseWindowsHoldIt) {
  // Frame j's 882-sample window runs from 441·j - 441 to 441·j + 440, so a click at sample 2205 (frame 5's
  // centre) is in frames 5 and 6 only, each reading one sample of 882: 10·log10(1/882) dB.
  std::vector<float> click(22050, 0.0f);
  click[2205] = 1.0f;
  const auto env = rms_db_envelope(click, 882);
  for (std::size_t j = 0; j < env.size(); ++j) {
    const double want = j == 5 || j == 6 ? 10.0 * std::log10(1.0 / 882.0) : -119.9913;
    EXPECT_NEAR(env[j], want, 1e-3) << j;
  }
}

TEST(StructurePercentile, InterpolatesBetweenRanksOfTheTotalOrder) {
  struct Case {
    std::vector<double> values;
    double p;
    double want;
  };
  const std::vector<Case> cases = {
      {{1, 2, 3, 4}, 50, 2.5},
      {{10}, 95, 10},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 95, 9.55},
      {{3, 1, 2}, 0, 1},
      {{3, 1, 2}, 100, 3},
      // NaN sorts after everything (and -NaN before), so it takes the top rank instead of spoiling the order.
      {{kNan, 3, 1, 2}, 0, 1},
      {{kNan, 3, 1, 2}, 50, 2.5},
      {{3, -kNan, 1, 2}, 100, 3},
      {{-0.0, 5, -kInf}, 50, 0.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(percentile(c.values, c.p), c.want, 1e-12) << c.p;
  EXPECT_TRUE(std::isnan(percentile({}, 50)));
  const std::vector<double> input = {3, 1, 2};
  (void)percentile(input, 50);
  EXPECT_EQ(input, (std::vector<double>{3, 1, 2}));
}

TEST(StructureActiveMask, PlaysWithinThirtyDecibelsOfItsLoudPassagesAndAboveMinusSixty) {
  struct Case {
    const char* name;
    std::vector<double> env;
    std::vector<std::uint8_t> want;
  };
  const std::vector<Case> cases = {
      {"never above -100", {-120, -100, -119.99}, {0, 0, 0}},
      {"constant -10", {-10, -10, -10}, {1, 1, 1}},
      {"quiet all through stays under -60", {-70, -70, -65}, {0, 0, 0}},
      {"NaN is inactive", {-10, kNan, -10}, {1, 0, 1}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(active_mask(c.env), c.want) << c.name;

  // A frame exactly at the threshold (30 dB under the loud level) is out, a hair above it in.
  std::vector<double> edge(40, -10.0);
  edge[3] = -40.0;
  edge[4] = -39.99;
  const auto mask = active_mask(edge);
  EXPECT_EQ(mask[3], 0);
  EXPECT_EQ(mask[4], 1);

  // Silent frames take no part in the loud level: among 97 silent frames, two at -10 dB set a threshold of
  // -40 dB and a frame at -45 dB is out (counting the silence would have dropped the threshold to -60 dB).
  std::vector<double> sparse(100, kSilenceDb);
  sparse[10] = -10.0;
  sparse[50] = -10.0;
  sparse[70] = -45.0;
  const auto sparse_mask = active_mask(sparse);
  EXPECT_EQ(sparse_mask[10], 1);
  EXPECT_EQ(sparse_mask[50], 1);
  EXPECT_EQ(sparse_mask[70], 0);
}

TEST(StructureDilateMask, WidensEverySetFrameByTheRadius) {
  struct Case {
    std::vector<std::uint8_t> mask;
    std::size_t radius;
    std::vector<std::uint8_t> want;
  };
  const std::vector<Case> cases = {
      {{0, 0, 0, 1, 0, 0, 0}, 1, {0, 0, 1, 1, 1, 0, 0}},
      {{0, 0, 0, 1, 0, 0, 0}, 0, {0, 0, 0, 1, 0, 0, 0}},
      {{0, 0, 0, 0}, 3, {0, 0, 0, 0}},
      {{1, 0, 0, 0, 0, 0, 1}, 2, {1, 1, 1, 0, 1, 1, 1}},
      {{0, 1, 0, 0, 0, 1, 0, 0, 0}, 1, {1, 1, 1, 0, 1, 1, 1, 0, 0}},
      {{0, 0, 1, 0}, 100, {1, 1, 1, 1}},
      {{}, 2, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(dilate_mask(c.mask, c.radius), c.want) << c.radius;
}

TEST(StructureSequences, PositiveDiffKeepsOnlyRises) {
  EXPECT_EQ(positive_diff(std::vector<double>{-120, -60, -70, -65}), (std::vector<double>{0, 60, 0, 5}));
  EXPECT_EQ(positive_diff(std::vector<double>{1, kNan, 3}), (std::vector<double>{0, 0, 0}));
  EXPECT_TRUE(positive_diff({}).empty());
}

TEST(StructureSequences, MovingMaxLooksHalfAWindowBackAndRepeatsTheEdges) {
  struct Case {
    std::vector<double> values;
    std::size_t window;
    std::vector<double> want;
  };
  const std::vector<Case> cases = {
      {{1, 5, 2}, 0, {-kInf, -kInf, -kInf}},
      {{1, 5, 2}, 3, {5, 5, 5}},
      {{1, 5, 2}, 2, {1, 5, 5}},
      {{1, 5, 2}, 1, {1, 5, 2}},
      {{kNan, 2, kNan}, 1, {-kInf, 2, -kInf}},
      {{9, 0, 0, 0, 0, 0}, 4, {9, 9, 9, 0, 0, 0}},
      {{3, 1, 4, 1, 5}, 26, {5, 5, 5, 5, 5}},
  };
  for (const auto& c : cases) EXPECT_EQ(moving_max(c.values, c.window), c.want) << c.window;
}

TEST(StructureSequences, MovingPercentilePicksARankOfTheWholeWindow) {
  const std::vector<double> values = {4, -1, 7, kInf, 0.5};
  for (const double p : {0.0, 37.0, 100.0}) EXPECT_EQ(moving_percentile(values, p, 1), values) << p;

  // The rank comes from the window length, not length - 1: 90% of 201 is rank 180, the 181st smallest.
  std::vector<double> ramp(201);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<double>(i);
  EXPECT_EQ(moving_percentile(ramp, 90, 201)[100], 180.0);

  // Repeated edge values take ranks of their own: at index 0 the window of 3 is [1, 1, 9].
  const std::vector<double> edge = {1, 9, 0};
  EXPECT_EQ(moving_percentile(edge, 50, 3), (std::vector<double>{1, 1, 0}));
  EXPECT_EQ(moving_percentile(edge, 100, 3), (std::vector<double>{9, 9, 9}));
}

TEST(StructureSequences, ZscoreAndStdDevUseThePopulation) {
  const std::vector<double> values = {2, 4, 4, 4, 5, 5, 7, 9};  // mean 5, population deviation 2
  EXPECT_DOUBLE_EQ(std_dev(values), 2.0);
  const auto z = zscore(values);
  const std::vector<double> want = {-1.5, -0.5, -0.5, -0.5, 0, 0, 1, 2};
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(z[i], want[i], 1e-8) << i;

  EXPECT_EQ(zscore(std::vector<double>{5}), (std::vector<double>{0}));
  const auto pair = zscore(std::vector<double>{1, 3});
  EXPECT_NEAR(pair[0], -1.0, 2e-9);
  EXPECT_NEAR(pair[1], 1.0, 2e-9);
  EXPECT_EQ(zscore(std::vector<double>{4, 4, 4}), (std::vector<double>{0, 0, 0}));
  EXPECT_TRUE(zscore({}).empty());
  EXPECT_EQ(std_dev(std::vector<double>{7}), 0.0);
  EXPECT_TRUE(std::isnan(std_dev({})));
}

TEST(StructureSequences, ArgmaxTakesTheFirstLargestAndNeverANan) {
  struct Case {
    std::vector<double> values;
    std::size_t want;
  };
  const std::vector<Case> cases = {
      {{1, 3, 3, 2}, 1}, {{kNan, 5}, 0}, {{1, kNan, 2}, 2}, {{-kInf, -kInf}, 0}, {{0, -1, kInf}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(argmax(c.values), c.want);
}

TEST(StructureSequences, FrameAtRoundsHalvesToEvenAndClamps) {
  struct Case {
    double seconds;
    std::size_t frames;
    std::size_t want;
  };
  const std::vector<Case> cases = {
      {0.01, 100, 0}, {0.03, 100, 2}, {0.05, 100, 2},  {0.07, 100, 4},   {0.0299, 100, 1},
      {-1, 100, 0},   {10, 100, 99},  {kNan, 100, 0},  {1e300, 100, 99}, {-kInf, 100, 0},
      {5, 0, 0},      {-5, 0, 0},     {1.98, 100, 99}, {1.99, 100, 99},  {0.5, 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(frame_at(c.seconds, c.frames), c.want) << c.seconds << " of " << c.frames;
}

}  // namespace
}  // namespace vorn::structure
