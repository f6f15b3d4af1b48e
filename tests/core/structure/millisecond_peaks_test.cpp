#include "core/structure/millisecond_peaks.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::structure {
namespace {

constexpr std::uint32_t kRate = 22050;  // 22 samples a millisecond block
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// ±40 ms around a time, as the beat grid asks: 1,764 samples from `first`, silent but for the given samples.
std::vector<float> window_with(std::vector<std::pair<std::size_t, float>> samples) {
  std::vector<float> out(1764, 0.0f);
  for (const auto& [at, value] : samples) out[at] = value;
  return out;
}

TEST(StructureMillisecondPeaks, AClickGivesTheStartOfTheMillisecondBeforeItLessThreeMilliseconds) {
  // The click at window sample 900 lies in block 40 (samples 880 to 901); the block before starts at 858.
  const std::int64_t first = 100000;
  const double reference = static_cast<double>(first + 882) / kRate;
  const double want = (858.0 - 882.0) / kRate - 0.003;
  EXPECT_NEAR(millisecond_peaks(window_with({{900, 1.0f}}), first, kRate, reference), want, 1e-12);
  EXPECT_NEAR(millisecond_peaks(window_with({{900, -1.0f}}), first, kRate, reference), want, 1e-12);
  // The same stretch seen from its own start, and from before the signal's start.
  EXPECT_NEAR(millisecond_peaks(window_with({{900, 1.0f}}), 0, kRate, 0.0), 858.0 / kRate - 0.003, 1e-12);
  EXPECT_NEAR(millisecond_peaks(window_with({{900, 1.0f}}), -858, kRate, 0.0), -0.003, 1e-12);
}

TEST(StructureMillisecondPeaks, TheFirstOfEqualLargestRisesWins) {
  // Equal clicks in blocks 10 and 30 and a smaller one in block 50: the rise into block 10 wins.
  const auto window = window_with({{230, 0.8f}, {670, 0.8f}, {1105, 0.5f}});
  EXPECT_NEAR(millisecond_peaks(window, 0, kRate, 0.0), 9.0 * 22 / kRate - 0.003, 1e-12);
  // Rising onto a click that is already there counts only the rise: 0.3 then 0.9 is a rise of 0.6 at block 11.
  const auto steps = window_with({{230, 0.3f}, {250, 0.9f}, {1100, 0.55f}});
  EXPECT_NEAR(millisecond_peaks(steps, 0, kRate, 0.0), 10.0 * 22 / kRate - 0.003, 1e-12);
}

TEST(StructureMillisecondPeaks, NoAttackGivesZero) {
  std::vector<float> tone(1764);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    // Ten samples a period: every 22-sample block holds every phase, so every block peaks alike.
    tone[i] = static_cast<float>(0.8 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 10.0));
  }
  struct Case {
    const char* name;
    std::vector<float> window;
  };
  const std::vector<Case> cases = {
      {"empty", {}},
      {"silence", window_with({})},
      {"a steady tone", tone},
      {"a rise just under 0.02", window_with({{900, 0.0199f}})},
      {"only NaN besides silence", window_with({{100, kNan}, {900, kNan}})},
      {"fewer than two whole blocks", std::vector<float>(43, 1.0f)},
      {"under one block", std::vector<float>(21, 1.0f)},
  };
  for (const auto& c : cases) EXPECT_EQ(millisecond_peaks(c.window, 5000, kRate, 1.0), 0.0) << c.name;

  std::vector<float> two_blocks(44, 0.0f);
  two_blocks[30] = 1.0f;
  EXPECT_NE(millisecond_peaks(two_blocks, 0, kRate, 0.0), 0.0);
  EXPECT_NE(millisecond_peaks(window_with({{900, 0.021f}}), 0, kRate, 0.0), 0.0);
}

TEST(StructureMillisecondPeaks, NanSamplesArePassedOverInsideABlock) {
  const auto window = window_with({{899, kNan}, {900, 0.5f}, {901, kNan}});
  EXPECT_NEAR(millisecond_peaks(window, 0, kRate, 0.0), 858.0 / kRate - 0.003, 1e-12);
}

TEST(StructureMillisecondPeaks, BlocksAreAMillisecondAtAnyRateAndOneSampleAtLeast) {
  struct Case {
    std::uint32_t rate;
    std::size_t click;
    double want;  // seconds from the window's start
  };
  const std::vector<Case> cases = {
      {48000, 100, 48.0 / 48000 - 0.003},  // 48-sample blocks: the click's block is 2, the one before starts at 48
      {44100, 100, 44.0 / 44100 - 0.003},
      {1000, 5, 4.0 / 1000 - 0.003},  // 1-sample blocks
      {500, 5, 4.0 / 500 - 0.003},    // a block under one sample counts as one
      {0, 5, 0.0},
  };
  for (const auto& c : cases) {
    std::vector<float> window(200, 0.0f);
    window[c.click] = 1.0f;
    EXPECT_NEAR(millisecond_peaks(window, 0, c.rate, 0.0), c.want, 1e-12) << c.rate;
  }
}

}  // namespace
}  // namespace vorn::structure
