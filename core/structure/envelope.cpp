#include "core/structure/envelope.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/structure/numeric.hpp"

namespace vorn::structure {
namespace {

// A key whose signed integer order is the IEEE 754 total order of the doubles: -NaN, -inf, ..., -0, +0, ..., +inf,
// +NaN. Negative values have their magnitude bits flipped so that larger magnitudes sort lower.
std::int64_t total_order_key(double x) {
  const auto bits = std::bit_cast<std::int64_t>(x);
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

bool total_less(double a, double b) { return total_order_key(a) < total_order_key(b); }

// An index from a rank computed in double precision: a negative or NaN rank is 0, and the index never passes
// `last`.
std::size_t rank_index(double rank, std::size_t last) {
  if (!(rank > 0.0)) return 0;
  if (rank >= static_cast<double>(last)) return last;
  return static_cast<std::size_t>(rank);
}

double level_db(double mean_square) {
  // Rounding in the difference of running sums can leave a hair below zero; 0/0 from an empty window is NaN.
  if (!(mean_square > 0.0)) mean_square = 0.0;
  return 20.0 * std::log10(std::sqrt(mean_square + 1e-12) + 1e-9);
}

}  // namespace

std::vector<double> rms_db_envelope(std::span<const float> signal, std::size_t window) {
  const std::size_t n = signal.size();
  const std::size_t frames = n / kFrameHop + 1;
  const std::size_t half = window / 2;
  std::vector<double> out(frames);

  // R(p) is the sum of the squares of padded samples 0 .. p-1, padded sample i being signal(i - half). Frame j
  // needs R(441·j) and R(441·j + window): the first is parked in out[j] until the second comes by, so the sums
  // are taken in one pass and never stored whole. Padding adds zeros, which leave R as it is.
  double running = 0.0;
  std::size_t position = 0;  // R(position) == running
  std::size_t next_start = 0;
  std::size_t next_end = 0;
  const auto advance_to = [&](std::size_t target) {
    const std::size_t from = std::max(position, half);
    const std::size_t to = std::min(target, n + half);
    for (std::size_t i = from; i < to; ++i) {
      const double x = signal[i - half];
      running += x * x;
    }
    position = target;
  };
  while (next_end < frames) {
    const std::size_t start_at = next_start < frames ? next_start * kFrameHop : std::numeric_limits<std::size_t>::max();
    const std::size_t end_at = next_end * kFrameHop + window;
    advance_to(std::min(start_at, end_at));
    if (position == start_at) out[next_start++] = running;
    if (position == end_at) {
      out[next_end] = level_db((running - out[next_end]) / static_cast<double>(window));
      ++next_end;
    }
  }
  return out;
}

double percentile(std::span<const double> values, double p) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::vector<double> sorted(values.begin(), values.end());
  const std::size_t last = sorted.size() - 1;
  const double rank = static_cast<double>(last) * (p / 100.0);
  const std::size_t lo = rank_index(std::floor(rank), last);
  const std::size_t hi = std::min(lo + 1, last);
  // Only the two ranks are needed: place the lower one, then the smallest of what lies above it is the upper.
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(lo), sorted.end(), total_less);
  const double v_lo = sorted[lo];
  const double v_hi =
      hi == lo ? v_lo : *std::min_element(sorted.begin() + static_cast<std::ptrdiff_t>(hi), sorted.end(), total_less);
  return v_lo + (v_hi - v_lo) * (rank - static_cast<double>(lo));
}

ActivityMask active_mask(std::span<const double> envelope_db) {
  constexpr double kFloorDb = -60.0;
  std::vector<double> audible;
  for (const double db : envelope_db) {
    if (db > -100.0) audible.push_back(db);
  }
  double threshold = kFloorDb;
  if (!audible.empty()) {
    const double loud_less_30 = percentile(audible, 95.0) - 30.0;
    if (loud_less_30 > kFloorDb) threshold = loud_less_30;
  }
  ActivityMask out(envelope_db.size());
  for (std::size_t i = 0; i < envelope_db.size(); ++i) out[i] = envelope_db[i] > threshold ? 1 : 0;
  return out;
}

ActivityMask dilate_mask(std::span<const std::uint8_t> mask, std::size_t radius) {
  const std::size_t count = mask.size();
  ActivityMask out(count);
  bool seen = false;
  std::size_t last = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (mask[i] != 0) {
      seen = true;
      last = i;
    }
    if (seen && i - last <= radius) out[i] = 1;
  }
  seen = false;
  for (std::size_t i = count; i-- > 0;) {
    if (mask[i] != 0) {
      seen = true;
      last = i;
    }
    if (seen && last - i <= radius) out[i] = 1;
  }
  return out;
}

std::vector<double> positive_diff(std::span<const double> values) {
  std::vector<double> out(values.size(), 0.0);
  for (std::size_t i = 1; i < values.size(); ++i) {
    const double rise = values[i] - values[i - 1];
    out[i] = rise > 0.0 ? rise : 0.0;
  }
  return out;
}

std::vector<double> moving_max(std::span<const double> values, std::size_t window) {
  const std::size_t count = values.size();
  std::vector<double> out(count, -std::numeric_limits<double>::infinity());
  if (window == 0) return out;
  const std::size_t before = window / 2;
  const std::size_t after = window - 1 - before;
  // The window's indices clamped to the ends only repeat edge values, which cannot change a maximum, so the
  // maximum over the part of the window inside the values is the same.
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t from = i > before ? i - before : 0;
    const std::size_t to = std::min(count - 1, i + after);
    double best = -std::numeric_limits<double>::infinity();
    for (std::size_t k = from; k <= to; ++k) {
      if (values[k] > best) best = values[k];
    }
    out[i] = best;
  }
  return out;
}

std::vector<double> moving_percentile(std::span<const double> values, double p, std::size_t window) {
  const std::size_t count = values.size();
  window = std::max<std::size_t>(window, 1);
  const std::size_t rank = rank_index(std::floor(static_cast<double>(window) * p / 100.0), window - 1);
  const auto before = static_cast<std::ptrdiff_t>(window / 2);
  const auto last = static_cast<std::ptrdiff_t>(count) - 1;
  std::vector<double> out(count);
  std::vector<double> gathered(window);
  for (std::size_t i = 0; i < count; ++i) {
    // Here the repeated edge values count: they take ranks of their own.
    const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(i) - before;
    for (std::size_t m = 0; m < window; ++m) {
      gathered[m] =
          values[static_cast<std::size_t>(std::clamp(first + static_cast<std::ptrdiff_t>(m), std::ptrdiff_t{0}, last))];
    }
    std::nth_element(gathered.begin(), gathered.begin() + static_cast<std::ptrdiff_t>(rank), gathered.end(),
                     total_less);
    out[i] = gathered[rank];
  }
  return out;
}

std::vector<double> zscore(std::span<const double> values) {
  const std::size_t count = values.size();
  std::vector<double> out(count, 0.0);
  if (count < 2) return out;
  double sum = 0.0;
  for (const double v : values) sum += v;
  const double mean = sum / static_cast<double>(count);
  double squares = 0.0;
  for (const double v : values) squares += (v - mean) * (v - mean);
  const double divisor = std::sqrt(squares / static_cast<double>(count)) + 1e-9;
  for (std::size_t i = 0; i < count; ++i) out[i] = (values[i] - mean) / divisor;
  return out;
}

double std_dev(std::span<const double> values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  const auto count = static_cast<double>(values.size());
  double sum = 0.0;
  for (const double v : values) sum += v;
  const double mean = sum / count;
  double squares = 0.0;
  for (const double v : values) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / count);
}

std::size_t argmax(std::span<const double> values) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (values[i] > values[best]) best = i;
  }
  return best;
}

std::size_t frame_at(double seconds, std::size_t frames) {
  // nearbyint rounds in the current mode, which is to nearest with halves to even unless someone changed it.
  const double rounded = std::nearbyint(seconds * kFramesPerSecond);
  if (!(rounded > 0.0) || frames == 0) return 0;
  const auto last = static_cast<double>(frames - 1);
  return rounded >= last ? frames - 1 : static_cast<std::size_t>(rounded);
}

}  // namespace vorn::structure
