#pragma once

// The pitch of a sound's low part over its first two seconds: the fundamental of the sound low-passed below a few
// hundred hertz, measured cycle by cycle from its rising zero crossings. What tells a kick that rings from an 808:
// both fall in pitch at the start, but only the 808's pitch then holds. Cheap enough for every file: a few
// operations a sample, over the first two seconds only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorn::analysis {

// What the cycles of the low part say, from the moment the low part first comes within 20 dB of its loudest
// cycle (its onset).
struct LowPitch {
  // The windows after the onset whose pitch is given: 0-20, 20-50, 50-100, 100-200 and 200-400 ms.
  static constexpr std::array<float, 6> kWindowEdgesSecs = {0.0f, 0.02f, 0.05f, 0.1f, 0.2f, 0.4f};
  std::array<float, 5> hz{};  // the median frequency of the loud cycles in each window; 0 where none is
  float steadiness = 0;       // 0-1: the cycles from 100 to 600 ms within 3 % of their median, against a held pitch's
  float ring_secs = 0;        // from the onset to the end of the last cycle within 30 dB of the loudest one

  bool operator==(const LowPitch&) const = default;
};

// Fed the mono mix block by block; hears the first two seconds and ignores the rest.
class LowPitchTracker {
 public:
  explicit LowPitchTracker(std::uint32_t sample_rate);

  void push(std::span<const float> mono);

  // All zeros when no cycle of the low part was heard (silence, or a sound with nothing below a few hundred hertz).
  [[nodiscard]] LowPitch finish() const;

 private:
  struct Cycle {
    double start = 0;  // seconds from the file's start, at the rising crossing
    float hz = 0;
    float amplitude = 0;
  };

  double rate_ = 1;
  std::uint64_t limit_ = 0;  // samples heard
  std::uint64_t heard_ = 0;
  float dc_coeff_ = 0;
  float lp_coeff_ = 0;
  float release_ = 0;
  float previous_in_ = 0;
  float high_passed_ = 0;
  float low1_ = 0;
  float low2_ = 0;
  float previous_low_ = 0;
  float envelope_ = 0;
  bool armed_ = false;
  float cycle_peak_ = 0;
  std::optional<double> last_crossing_;
  std::vector<Cycle> cycles_;
};

}  // namespace vorn::analysis
