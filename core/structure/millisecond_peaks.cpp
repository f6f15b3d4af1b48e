#include "core/structure/millisecond_peaks.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace vorn::structure {
namespace {

// A jump in peak amplitude between neighbouring milliseconds must exceed this to count as an attack.
constexpr double kSmallestRise = 0.02;
// The answer is moved this much earlier, so that a cut there falls just before the attack.
constexpr double kLeadSeconds = 0.003;

// The largest absolute sample of a block, NaN samples passed over (a block of only NaN peaks at 0).
double block_peak(std::span<const float> block) {
  double peak = 0.0;
  for (const float x : block) {
    const double magnitude = std::fabs(static_cast<double>(x));
    if (magnitude > peak) peak = magnitude;
  }
  return peak;
}

}  // namespace

double millisecond_peaks(std::span<const float> window, std::int64_t first_index, std::uint32_t rate,
                         double reference_seconds) {
  // A rate of 0 has no seconds to answer in: treated like silence.
  if (rate == 0) return 0.0;
  if (std::all_of(window.begin(), window.end(), [](float x) { return x == 0.0f; })) return 0.0;
  const auto block = std::max<std::size_t>(rate / 1000, 1);
  const std::size_t blocks = window.size() / block;
  if (blocks < 2) return 0.0;

  double previous = block_peak(window.first(block));
  double largest = -std::numeric_limits<double>::infinity();
  std::size_t largest_at = 0;
  for (std::size_t b = 1; b < blocks; ++b) {
    const double peak = block_peak(window.subspan(b * block, block));
    const double rise = peak - previous;
    if (rise > largest) {
      largest = rise;
      largest_at = b - 1;
    }
    previous = peak;
  }
  if (!(largest > kSmallestRise)) return 0.0;
  const auto sample = first_index + static_cast<std::int64_t>(largest_at * block);
  return static_cast<double>(sample) / static_cast<double>(rate) - reference_seconds - kLeadSeconds;
}

}  // namespace vorn::structure
