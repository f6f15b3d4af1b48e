#pragma once

// Three small routines of the analysis and the cutdown join checks: the plain sum of analysis signals, whether
// an activity mask carries on across each of a list of boundary times, and how well two keys follow each other.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vorn::structure {

// A musical key: the tonic as a pitch class (0 = C ... 11 = B) and the mode, "major" or "minor".
struct Key {
  std::uint64_t tonic = 0;
  std::string mode;

  bool operator==(const Key&) const = default;
};

// The sample-by-sample sum in single precision, as long as the first non-empty signal: a longer later signal is
// cut to that length, a shorter one adds where it has samples. No scaling or clipping. No signals, or only empty
// ones, give an empty signal.
[[nodiscard]] std::vector<float> sum_signals(std::span<const std::span<const float>> signals);
[[nodiscard]] std::vector<float> sum_signals(std::span<const std::vector<float>> signals);

// For every boundary time (seconds), whether more than 60% of the `span` frames before its frame and more than 60%
// of the `span` frames from it on are set in the mask; the frame is `frame_at` of the time on a grid of `frames`.
// A boundary within `span` frames of either end of the mask is never active across.
[[nodiscard]] std::vector<bool> active_both_sides(std::span<const double> boundaries, std::size_t frames,
                                                  std::span<const std::uint8_t> mask, std::size_t span);

// 1.0 for the same key, 0.7 for relative major and minor or the same mode a fourth or fifth apart, else 0.0.
[[nodiscard]] double key_similarity(const Key& a, const Key& b);

}  // namespace vorn::structure
