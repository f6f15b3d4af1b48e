/*
 * Adds signals sample by sample, tests a mask on both sides of each boundary frame and scores
 * pairs of keys, with no state kept between calls.
 */
#include "core/structure/signal_sums.hpp"

#include <algorithm>

#include "core/structure/envelope.hpp"

namespace vorn::structure {
namespace {

template <typename Signals>
std::vector<float> sum_all(const Signals& signals) {
  std::vector<float> out;
  for (const auto& signal : signals) {
    // Leading empty signals leave the output empty, so the first one with samples sets the length.
    if (out.empty()) {
      out.assign(signal.begin(), signal.end());
      continue;
    }
    const std::size_t shared = std::min(out.size(), signal.size());
    for (std::size_t i = 0; i < shared; ++i) out[i] += signal[i];
  }
  return out;
}

// More than 60% of the `span` mask frames from `first` on are set.
bool mostly_set(std::span<const std::uint8_t> mask, std::size_t first, std::size_t span) {
  std::size_t set = 0;
  for (std::size_t i = first; i < first + span; ++i) set += mask[i] != 0 ? 1 : 0;
  // The test is strict: 3 set frames of 5 fail, 4 pass.
  return static_cast<double>(set) / static_cast<double>(span) > 0.6;
}

}  // namespace

std::vector<float> sum_signals(std::span<const std::span<const float>> signals) { return sum_all(signals); }

std::vector<float> sum_signals(std::span<const std::vector<float>> signals) { return sum_all(signals); }

std::vector<bool> active_both_sides(std::span<const double> boundaries, std::size_t frames,
                                    std::span<const std::uint8_t> mask, std::size_t span) {
  std::vector<bool> out;
  out.reserve(boundaries.size());
  for (const double time : boundaries) {
    const std::size_t f = frame_at(time, frames);
    // Checking f > span first keeps f - span from wrapping; with a span of 50 and 200 mask frames,
    // f must lie in 51 to 149.
    const bool inside = span > 0 && f > span && f + span < mask.size();
    out.push_back(inside && mostly_set(mask, f - span, span) && mostly_set(mask, f, span));
  }
  return out;
}

double key_similarity(const Key& a, const Key& b) {
  if (a.tonic == b.tonic && a.mode == b.mode) return 1.0;
  if (a.mode != b.mode) {
    // C major (0) pairs with (0 + 9) % 12 = 9, A minor; the minor case goes back, (9 + 3) % 12 =
    // 0.
    if (a.mode == "major" && b.tonic == (a.tonic + 9) % 12) return 0.7;
    if (a.mode == "minor" && b.tonic == (a.tonic + 3) % 12) return 0.7;
    return 0.0;
  }
  if (b.tonic == (a.tonic + 5) % 12 || b.tonic == (a.tonic + 7) % 12) return 0.7;
  return 0.0;
}

}  // namespace vorn::structure
