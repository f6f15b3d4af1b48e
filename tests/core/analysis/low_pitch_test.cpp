#include "core/analysis/low_pitch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "core/analysis/sound_features.hpp"

namespace vorn::analysis {
namespace {

constexpr double kRate = 44100;

// A synthesised low drum: a sine whose pitch falls from `from_hz` towards `to_hz` (a time constant of 15 ms), its
// level dying with the time constant `die_secs`, `secs` long, after `lead_secs` of silence. With `still_falling`
// the pitch keeps sinking slowly after the fall, as a ringing kick's head does.
std::vector<float> low_drum(double from_hz, double to_hz, double die_secs, double secs, double lead_secs = 0,
                            bool still_falling = false) {
  std::vector<float> out(static_cast<std::size_t>((lead_secs + secs) * kRate), 0.0f);
  double phase = 0;
  for (std::size_t i = static_cast<std::size_t>(lead_secs * kRate); i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kRate - lead_secs;
    double hz = to_hz + (from_hz - to_hz) * std::exp(-t / 0.015);
    if (still_falling) hz *= std::exp(-t);
    phase += 2 * std::numbers::pi * hz / kRate;
    out[i] = static_cast<float>(0.8 * std::exp(-t / die_secs) * std::sin(phase));
  }
  return out;
}

LowPitch track(std::span<const float> mono, std::size_t block = 1021) {
  LowPitchTracker tracker(static_cast<std::uint32_t>(kRate));
  for (std::size_t at = 0; at < mono.size(); at += block)
    tracker.push(mono.subspan(at, std::min(block, mono.size() - at)));
  return tracker.finish();
}

TEST(LowPitch, A808FallsAndHoldsWhereAKickFallsAndDies) {
  const auto eight_oh_eight = track(low_drum(180, 50, 0.8, 1.2));
  const auto kick = track(low_drum(180, 50, 0.05, 1.2));
  for (const LowPitch& p : {eight_oh_eight, kick}) {
    // Both start high and fall to their low note: the fall alone can't tell them apart.
    EXPECT_GT(p.hz[0], 90.0f);
    EXPECT_NEAR(p.hz[3], 50.0f, 2.0f);
    EXPECT_GT(p.hz[0], 1.5f * p.hz[2]);
  }
  EXPECT_NEAR(eight_oh_eight.hz[4], 50.0f, 1.0f);
  EXPECT_GT(eight_oh_eight.steadiness, 0.85f);
  EXPECT_GT(eight_oh_eight.ring_secs, 1.0f);
  // The kick's low note is gone 30 dB down by about 200 ms: no pitch after it, nothing held.
  EXPECT_EQ(kick.hz[4], 0.0f);
  EXPECT_LT(kick.steadiness, 0.3f);
  EXPECT_LT(kick.ring_secs, 0.3f);
}

TEST(LowPitch, APitchThatKeepsSinkingIsNotSteadyHoweverLongItRings) {
  const auto sinking = track(low_drum(200, 70, 0.8, 1.2, 0, true));
  const auto held = track(low_drum(200, 70, 0.8, 1.2));
  EXPECT_GT(sinking.ring_secs, 0.6f);
  EXPECT_LT(sinking.hz[4], 0.85f * sinking.hz[2]);
  EXPECT_LT(sinking.steadiness, 0.5f);
  EXPECT_GT(held.steadiness, 0.85f);
}

TEST(LowPitch, TimesRunFromTheOnsetAndBlocksDoNotMatter) {
  const auto at_once = track(low_drum(180, 50, 0.3, 1.0));
  const auto late = track(low_drum(180, 50, 0.3, 1.0, 0.4));
  for (std::size_t w = 0; w < at_once.hz.size(); ++w)
    EXPECT_NEAR(late.hz[w], at_once.hz[w], 0.02f * at_once.hz[w]) << w;
  EXPECT_NEAR(late.ring_secs, at_once.ring_secs, 0.03f);
  const auto sound = low_drum(180, 50, 0.3, 1.0);
  for (const std::size_t block : {std::size_t{1}, std::size_t{64}, sound.size()}) {
    EXPECT_EQ(track(sound, block), track(sound, 1021)) << block;
  }
}

TEST(LowPitch, ASteadyNoteIsItsFrequencyThroughout) {
  std::vector<float> note(static_cast<std::size_t>(kRate));
  for (std::size_t i = 0; i < note.size(); ++i) {
    note[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 110.0 * static_cast<double>(i) / kRate));
  }
  const auto p = track(note);
  for (const float hz : p.hz) EXPECT_NEAR(hz, 110.0f, 0.5f);
  EXPECT_GT(p.steadiness, 0.95f);
}

TEST(LowPitch, NothingLowIsNoPitch) {
  const std::vector<float> silence(static_cast<std::size_t>(kRate / 2), 0.0f);
  EXPECT_EQ(track(silence), LowPitch{});
  std::vector<float> beep(static_cast<std::size_t>(kRate / 2));
  for (std::size_t i = 0; i < beep.size(); ++i) {
    beep[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 3000.0 * static_cast<double>(i) / kRate));
  }
  EXPECT_EQ(track(beep).hz, (std::array<float, 5>{}));
  // Noise low-passed still crosses zero, but never at a held period.
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 0.25f);
  std::vector<float> hiss(static_cast<std::size_t>(kRate));
  for (float& x : hiss) x = noise(random);
  EXPECT_LT(track(hiss).steadiness, 0.3f);
}

TEST(LowPitch, OnlyTheFirstTwoSecondsAreHeard) {
  auto sound = low_drum(180, 50, 0.8, 1.0);
  sound.resize(static_cast<std::size_t>(2 * kRate), 0.0f);
  const auto first = track(sound);
  // A loud note of another pitch from the third second on changes nothing.
  sound.resize(static_cast<std::size_t>(4 * kRate), 0.0f);
  for (std::size_t i = static_cast<std::size_t>(2 * kRate); i < sound.size(); ++i) {
    sound[i] = static_cast<float>(0.9 * std::sin(2 * std::numbers::pi * 300.0 * static_cast<double>(i) / kRate));
  }
  EXPECT_EQ(track(sound), first);
}

TEST(LowPitch, TheSoundsFeaturesCarryIt) {
  const auto sound = low_drum(180, 50, 0.8, 1.2);
  auto listening = sound_features_new(static_cast<std::uint32_t>(kRate), BeatMode::Never);
  sound_features_push(listening, sound, 1);
  const auto features = sound_features_finish(std::move(listening), 0);
  ASSERT_TRUE(features.low_pitch);
  EXPECT_EQ(*features.low_pitch, track(sound));
}

}  // namespace
}  // namespace vorn::analysis
