#include "core/analysis/low_pitch.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/analysis/median.hpp"

namespace vorn::analysis {

namespace {

constexpr double kHeardSecs = 2.0;
constexpr double kDcCornerHz = 15.0;
// Low enough that a kick's click, a snare's wires and a note's upper partials barely cross zero, high enough for
// the start of a kick's fall (150 to 350 Hz) to pass.
constexpr double kLowCornerHz = 350.0;
constexpr double kReleaseSecs = 0.03;
// A rising crossing counts only after the low part went below this share of its recent peak: the ripples of a
// clipped 808's harmonics don't make cycles of their own.
constexpr float kArmShare = 0.2f;
constexpr float kLeastLevel = 1e-5f;
constexpr double kLowestHz = 20.0;
constexpr double kHighestHz = 2000.0;
constexpr float kOnsetShare = 0.1f;    // 20 dB below the loudest cycle
constexpr float kLoudShare = 0.0316f;  // 30 dB below it
constexpr double kHoldFromSecs = 0.1;
constexpr double kHoldToSecs = 0.6;
constexpr double kSteadyRatio = 0.03;

}  // namespace

LowPitchTracker::LowPitchTracker(std::uint32_t sample_rate) {
  rate_ = static_cast<double>(std::max<std::uint32_t>(1, sample_rate));
  limit_ = static_cast<std::uint64_t>(std::llround(kHeardSecs * rate_));
  dc_coeff_ = static_cast<float>(std::exp(-2.0 * std::numbers::pi * kDcCornerHz / rate_));
  lp_coeff_ = static_cast<float>(std::exp(-2.0 * std::numbers::pi * kLowCornerHz / rate_));
  release_ = static_cast<float>(std::exp(-1.0 / (kReleaseSecs * rate_)));
}

void LowPitchTracker::push(std::span<const float> mono) {
  if (heard_ >= limit_) return;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(mono.size(), limit_ - heard_));
  for (std::size_t i = 0; i < n; ++i) {
    const float x = std::isfinite(mono[i]) ? mono[i] : 0.0f;
    high_passed_ = x - previous_in_ + dc_coeff_ * high_passed_;
    previous_in_ = x;
    low1_ = (1.0f - lp_coeff_) * high_passed_ + lp_coeff_ * low1_;
    low2_ = (1.0f - lp_coeff_) * low1_ + lp_coeff_ * low2_;
    const float y = low2_;
    const float level = std::fabs(y);
    envelope_ = std::max(level, envelope_ * release_);
    cycle_peak_ = std::max(cycle_peak_, level);
    const float arm_below = -std::max(kArmShare * envelope_, kLeastLevel);
    if (y < arm_below) armed_ = true;
    if (armed_ && previous_low_ < 0 && y >= 0) {
      // Where the line between the two samples crosses zero, in seconds from the file's start.
      const double at =
          static_cast<double>(heard_ + i) - 1.0 + static_cast<double>(previous_low_ / (previous_low_ - y));
      const double t = at / rate_;
      if (last_crossing_) {
        const double period = t - *last_crossing_;
        if (period >= 1.0 / kHighestHz && period <= 1.0 / kLowestHz) {
          cycles_.push_back({*last_crossing_, static_cast<float>(1.0 / period), cycle_peak_});
        }
      }
      last_crossing_ = t;
      cycle_peak_ = 0;
      armed_ = false;
    }
    previous_low_ = y;
  }
  heard_ += n;
}

LowPitch LowPitchTracker::finish() const {
  LowPitch pitch;
  float loudest = 0;
  for (const Cycle& c : cycles_) loudest = std::max(loudest, c.amplitude);
  if (!(loudest > 0)) return pitch;
  const auto first =
      std::ranges::find_if(cycles_, [&](const Cycle& c) { return c.amplitude >= kOnsetShare * loudest; });
  const double onset = first->start;
  const auto middle_of = [&](const Cycle& c) { return c.start + 0.5 / static_cast<double>(c.hz) - onset; };
  const auto loud = [&](const Cycle& c) { return c.amplitude >= kLoudShare * loudest; };
  // The frequencies of the loud cycles whose middles lie from `from` to before `to`, seconds after the onset.
  const auto loud_hz_between = [&](double from, double to) {
    std::vector<float> hz;
    for (const Cycle& c : cycles_) {
      const double m = middle_of(c);
      if (loud(c) && m >= from && m < to) hz.push_back(c.hz);
    }
    return hz;
  };

  const auto& edges = LowPitch::kWindowEdgesSecs;
  for (std::size_t w = 0; w < pitch.hz.size(); ++w) pitch.hz[w] = median(loud_hz_between(edges[w], edges[w + 1]));

  // The cycles near the pitch held after the fall, against the cycles that pitch would make held all that time: a
  // kick whose low note dies after a few cycles is not steady however alike those few are, nor one whose pitch
  // keeps sinking however long it rings.
  const double heard_to = static_cast<double>(heard_) / rate_ - onset;
  const double hold_to = std::min(kHoldToSecs, heard_to);
  if (hold_to > kHoldFromSecs) {
    const std::vector<float> held_hz = loud_hz_between(kHoldFromSecs, hold_to);
    const double held = static_cast<double>(median(held_hz));
    const auto near = std::ranges::count_if(
        held_hz, [&](float hz) { return std::fabs(static_cast<double>(hz) / held - 1.0) < kSteadyRatio; });
    const double expected = (hold_to - kHoldFromSecs) * held;
    if (expected > 0) pitch.steadiness = static_cast<float>(std::min(1.0, static_cast<double>(near) / expected));
  }

  for (auto it = cycles_.rbegin(); it != cycles_.rend(); ++it) {
    if (loud(*it)) {
      pitch.ring_secs = static_cast<float>(std::max(0.0, it->start + 1.0 / static_cast<double>(it->hz) - onset));
      break;
    }
  }
  return pitch;
}

}  // namespace vorn::analysis
