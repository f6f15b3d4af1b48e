#include "core/structure/meter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/beat_logits.hpp"

namespace vorn::structure {
namespace {

// Strengths of 0.9 on every `every`-th beat from `first`, 0.1 elsewhere, none filled.
std::vector<double> strong_every(std::size_t count, std::size_t every, std::size_t first) {
  std::vector<double> strengths(count, 0.1);
  for (std::size_t i = first; i < count; i += every) strengths[i] = 0.9;
  return strengths;
}

std::vector<std::size_t> every(std::size_t count, std::size_t step, std::size_t first) {
  std::vector<std::size_t> out;
  for (std::size_t i = first; i < count; i += step) out.push_back(i);
  return out;
}

TEST(DownbeatStrengths, TakeTheLargestProbabilityWithinTwoFrames) {
  std::vector<float> logits(100, -1000.0f);
  logits[52] = 2.0f;  // two frames after the beat at 1.0 s
  logits[80] = 60.0f;
  const std::vector<double> times = {1.0, 1.1, 1.6, -0.1, 2.0, 5.0};
  const std::vector<double> got = downbeat_strengths(times, logits);
  ASSERT_EQ(got.size(), times.size());
  EXPECT_NEAR(got[0], 1.0 / (1.0 + std::exp(-2.0)), 1e-6);
  EXPECT_NEAR(got[1], 1.0 / (1.0 + std::exp(50.0)), 1e-12);  // frame 55 reaches 53 to 57: only the floor
  EXPECT_EQ(got[2], 1.0);
  EXPECT_EQ(got[3], 0.0);  // before the logits
  EXPECT_EQ(got[4], 0.0);  // frame 100 is past the last
  EXPECT_EQ(got[5], 0.0);
}

TEST(MeterAndDownbeats, MeterFromTheGapsBetweenStrongBeats) {
  struct Case {
    std::vector<double> strengths;
    unsigned meter;
  };
  std::vector<double> mixed(40, 0.1);
  for (const std::size_t i : {0, 3, 6, 10, 14}) mixed[i] = 0.9;  // two gaps of 3, two of 4
  // A bar of four whose activation fires on beats 1 and 3, after a pickup bar that leaves one gap of 3.
  std::vector<double> halves_after_a_pickup = strong_every(60, 2, 4);
  halves_after_a_pickup[1] = 0.9;
  std::vector<double> exactly_half = strong_every(24, 3, 0);
  for (double& s : exactly_half) s = s > 0.5 ? 0.5 : s;
  const Case cases[] = {
      {strong_every(36, 3, 0), 3}, {strong_every(36, 4, 1), 4},  {mixed, 4}, {halves_after_a_pickup, 4},
      {strong_every(36, 2, 0), 4}, {strong_every(48, 12, 0), 4},  // gaps of 12 beats are not counted
      {exactly_half, 4},                                          // 0.5 is not strong
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> filled(c.strengths.size(), 0);
    EXPECT_EQ(meter_and_downbeats(filled, c.strengths).beats_per_bar, c.meter);
  }
}

TEST(MeterAndDownbeats, DecodesTheBarPhaseOfTheStrongBeats) {
  struct Case {
    std::size_t meter;
    std::size_t first;
  };
  for (const Case c : {Case{4, 0}, Case{4, 3}, Case{3, 1}, Case{3, 2}}) {
    const std::vector<double> strengths = strong_every(40, c.meter, c.first);
    const std::vector<std::uint8_t> filled(strengths.size(), 0);
    const DownbeatCandidates got = meter_and_downbeats(filled, strengths);
    EXPECT_EQ(got.beats_per_bar, c.meter);
    EXPECT_EQ(got.downbeats, every(40, c.meter, c.first)) << c.meter << " from " << c.first;
  }
}

TEST(MeterAndDownbeats, KeepsARegularPhaseThroughAFewStrayStrongBeats) {
  std::vector<double> strengths = strong_every(64, 4, 0);
  strengths[22] = 0.97;  // a loud beat in the middle of a bar, and a weak bar start
  strengths[24] = 0.1;
  const std::vector<std::uint8_t> filled(strengths.size(), 0);
  EXPECT_EQ(meter_and_downbeats(filled, strengths).downbeats, every(64, 4, 0));
}

TEST(MeterAndDownbeats, AllFilledBeatsDecodeBackFromTheLastBeat) {
  // Every path scores alike; the final state is the downbeat, so the last beat is one.
  for (const std::size_t n : {17u, 18u, 20u}) {
    const std::vector<std::uint8_t> filled(n, 1);
    const std::vector<double> strengths(n, 0.9);
    const DownbeatCandidates got = meter_and_downbeats(filled, strengths);
    EXPECT_EQ(got.beats_per_bar, 4u);
    EXPECT_EQ(got.downbeats, every(n, 4, (n - 1) % 4)) << n;
  }
}

TEST(MeterAndDownbeats, NoBeatsNoDownbeats) {
  const DownbeatCandidates got = meter_and_downbeats({}, {});
  EXPECT_TRUE(got.downbeats.empty());
  EXPECT_EQ(got.beats_per_bar, 4u);
}

}  // namespace
}  // namespace vorn::structure
