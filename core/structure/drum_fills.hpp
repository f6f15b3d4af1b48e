#pragma once

// Drum fills: bars whose second half, or the whole bar, is crowded with drum hits. The drum onsets above 80 Hz
// are counted in the two halves of every bar, and a half is busy when it holds clearly more hits than a typical
// half bar of the song. Quiet breaks, with the drums well under their usual level, are never fills.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vorn::structure {

// How much the drums must rise (dB per frame) to count as a hit: the 85th percentile of the rises above 0, or
// 3 dB when that is lower or there are none.
[[nodiscard]] double onset_threshold(std::span<const double> onsets);

// The frames at which a drum hit starts: every frame but the first and last whose onset value reaches `threshold`
// and the largest value within 3 frames on either side (equal neighbours are both hits).
[[nodiscard]] std::vector<std::size_t> onset_peaks(std::span<const double> onsets, double threshold);

// The hits in the first and the second half of one bar.
struct HalfBarCounts {
  std::size_t first = 0;
  std::size_t second = 0;

  bool operator==(const HalfBarCounts&) const = default;
};

// For every bar of `bars`, the peaks (frames) in [start, middle) and [middle, end), on the 50-a-second grid
// without rounding: a peak on the middle counts in the second half, one on the end in the next bar.
[[nodiscard]] std::vector<HalfBarCounts> half_bar_counts(std::span<const std::size_t> peaks,
                                                         std::span<const double> bars);

// How many hits make a half bar busy: 1.6 × the median of the half-bar counts that are not 0 (at least 1) + 1;
// 2.6 when every count is 0.
[[nodiscard]] double busy_threshold(std::span<const HalfBarCounts> counts);

struct DrumFillInputs {
  std::span<const std::span<const float>> drum_signals;  // of the stems whose role is "drums"
  std::span<const double> bars;
  std::span<const std::string> groups;
  std::span<const std::vector<double>> group_envelopes;  // one per group
  std::size_t frames = 0;                                // of the full mix's envelope
};

// One mark per bar: 0 no fill, 1 the second half is busy and the first not, 2 both halves are busy. All 0 without
// drums or with fewer than 8 bars.
[[nodiscard]] std::vector<std::uint8_t> drum_fills(const DrumFillInputs& inputs);

}  // namespace vorn::structure
