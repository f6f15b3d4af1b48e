#include "core/structure/resample.hpp"

#include <cmath>
#include <numbers>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::structure {
namespace {

std::vector<float> sine(double hertz, std::uint32_t rate, std::size_t count) {
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * hertz * static_cast<double>(i) / rate));
  }
  return out;
}

TEST(ResampleMono, EqualRatesCopyAndEmptyInputGivesEmptyOutput) {
  const std::vector<float> input = {0.25f, -1.0f, 0.5f};
  EXPECT_EQ(resample_mono(input, 44100, 44100), input);
  EXPECT_TRUE(resample_mono({}, 44100, 44100).empty());
  EXPECT_TRUE(resample_mono({}, 22050, 48000).empty());
  EXPECT_TRUE(resample_mono({}, 48000, 22050).empty());
}

TEST(ResampleMono, AZeroRateGivesAnEmptySignal) {
  const std::vector<float> input(1000, 0.5f);
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> rates = {{22050, 0}, {0, 44100}, {0, 0}};
  for (const auto& [target, source] : rates) {
    EXPECT_TRUE(resample_mono(input, target, source).empty()) << source << " to " << target;
  }
}

TEST(ResampleMono, GivesTheInputLengthTimesTheRatioRoundedUp) {
  struct Case {
    std::size_t in;
    std::uint32_t target;
    std::uint32_t source;
    std::size_t out;
  };
  const std::vector<Case> cases = {
      {1000, 22050, 44100, 500}, {1001, 22050, 44100, 501},
      {700, 44100, 22050, 1400}, {1000, 22050, 48000, 460},  // 459.375 rounded up
      {1, 4000, 44100, 1},       {147, 48000, 44100, 160},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resample_mono(std::vector<float>(c.in, 0.5f), c.target, c.source).size(), c.out)
        << c.in << " samples from " << c.source << " to " << c.target;
  }
}

TEST(ResampleMono, KeepsAConstantLevelAwayFromTheEndsAndFadesAtThem) {
  const std::vector<float> ones(2000, 1.0f);
  const auto up = resample_mono(ones, 44100, 22050);
  ASSERT_EQ(up.size(), 4000u);
  for (std::size_t j = 200; j < 3800; ++j) ASSERT_NEAR(up[j], 1.0f, 2e-3f) << j;
  // Doubling keeps every input sample as it is (the sinc is zero at the other inputs), and the last output lies
  // halfway between the last sample and the silence beyond it.
  EXPECT_NEAR(up.front(), 1.0f, 1e-3f);
  EXPECT_NEAR(up.back(), 0.5f, 0.01f);
  // Halving: the first output sees the centre tap (half the gain at this ratio) and one side of the kernel (a
  // quarter); the other side lies before the input and counts as silence.
  const auto down = resample_mono(ones, 22050, 44100);
  EXPECT_NEAR(down.front(), 0.75f, 0.01f);
}

TEST(ResampleMono, KeepsTheLevelAndPhaseOfALowToneWithNoDelay) {
  struct Case {
    std::uint32_t source;
    std::uint32_t target;
  };
  for (const auto& c : std::vector<Case>{{48000, 22050}, {44100, 48000}, {22050, 44100}, {44100, 4000}}) {
    const double hertz = 300.0;
    const auto out = resample_mono(sine(hertz, c.source, c.source), c.target, c.source);
    const auto want = sine(hertz, c.target, out.size());
    for (std::size_t j = out.size() / 4; j < out.size() * 3 / 4; ++j) {
      ASSERT_NEAR(out[j], want[j], 2e-3f) << c.source << " to " << c.target << " at " << j;
    }
  }
}

TEST(ResampleMono, RemovesWhatLiesAboveHalfTheLowerRate) {
  // 15 kHz has no place at 22,050 Hz (half of it is 11,025 Hz): it must not fold back as a 7 kHz tone.
  const auto out = resample_mono(sine(15000.0, 44100, 44100), 22050, 44100);
  double power = 0.0;
  for (std::size_t j = 1000; j < out.size() - 1000; ++j) power += double{out[j]} * out[j];
  EXPECT_LT(std::sqrt(power / static_cast<double>(out.size() - 2000)), 0.01);
}

TEST(ResampleMono, GivesTheSameSignalForARatePairWhateverCameBeforeOrRunsAlongside) {
  // Pairs that share their up or down factor (48,000 to 22,050 is 147/320, 48,000 to 44,100 is 147/160) and more
  // pairs than are kept at once, asked for in turn and from several threads: each must give what it gave alone.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs = {
      {22050, 48000}, {44100, 48000}, {22050, 44100}, {48000, 22050}, {22050, 96000}, {16000, 44100},
      {22050, 88200}, {8000, 48000},  {22050, 32000}, {44100, 22050}, {11025, 48000}, {22050, 24000}};
  const auto input = sine(440.0, 48000, 4000);
  std::vector<std::vector<float>> alone;
  for (const auto& [target, source] : pairs) alone.push_back(resample_mono(input, target, source));
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = pairs.size(); i-- > 0;) {
      ASSERT_EQ(resample_mono(input, pairs[i].first, pairs[i].second), alone[i])
          << pairs[i].second << " to " << pairs[i].first;
    }
  }
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t k = 0; k < 3 * pairs.size(); ++k) {
        const std::size_t i = (k * 5 + t * 7) % pairs.size();
        if (resample_mono(input, pairs[i].first, pairs[i].second) != alone[i]) ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
}

}  // namespace
}  // namespace vorn::structure
