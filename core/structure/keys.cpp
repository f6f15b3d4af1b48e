/*
 * Finds keys by template matching: chroma vectors are summed per pitch class, and the sum is
 * correlated with each mode's ratings rotated to each tonic. The song key and the per-bar keys
 * share this path and differ only in which bars they sum. Correlation ignores scale, so sums need
 * no averaging and shorter windows at the song's ends work alike.
 */
#include "core/structure/keys.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/analysis/chroma.hpp"

namespace vorn::structure {
namespace {

constexpr std::size_t kPitchClasses = 12;

// The probe-tone ratings of Krumhansl and Kessler (1982), tonic first.
constexpr std::array<double, kPitchClasses> kMajorRatings = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09,
                                                             2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr std::array<double, kPitchClasses> kMinorRatings = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53,
                                                             2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

struct Mode {
  const char* name;
  const std::array<double, kPitchClasses>& ratings;
};

double correlation(std::span<const double> values, double values_mean, std::span<const double> profile) {
  double profile_mean = 0.0;
  for (const double q : profile) profile_mean += q;
  profile_mean /= static_cast<double>(kPitchClasses);
  const std::size_t n = std::min(values.size(), kPitchClasses);
  double cross = 0.0;
  double v_squares = 0.0;
  double q_squares = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double dv = values[k] - values_mean;
    const double dq = profile[k] - profile_mean;
    cross += dv * dq;
    v_squares += dv * dv;
    q_squares += dq * dq;
  }
  // With no spread in the values this is 0 / 0, a NaN, which the caller's comparison rejects.
  return cross / std::sqrt(v_squares * q_squares);
}

}  // namespace

Key estimate_key(std::span<const double> values) {
  double mean = 0.0;
  for (const double v : values) mean += v;
  mean /= static_cast<double>(values.size());

  const std::array<Mode, 2> modes = {Mode{"major", kMajorRatings}, Mode{"minor", kMinorRatings}};
  Key best{0, "major"};
  // Below any correlation (-1 to 1), so the first numeric result replaces the default.
  double best_r = -9.0;
  for (std::size_t tonic = 0; tonic < kPitchClasses; ++tonic) {
    for (const Mode& mode : modes) {
      std::array<double, kPitchClasses> rotated{};
      for (std::size_t k = 0; k < kPitchClasses; ++k) {
        // Adding 12 before subtracting keeps the unsigned index from wrapping. For A minor (tonic
        // 9), k = 9 reads rating 0, the tonic's 6.33, and k = 0 reads rating 3, the 5.38 of C.
        rotated[k] = mode.ratings[(k + kPitchClasses - tonic) % kPitchClasses];
      }
      const double r = correlation(values, mean, rotated);
      if (r > best_r) {
        best_r = r;
        best = {tonic, mode.name};
      }
    }
  }
  return best;
}

std::vector<double> column_sums(std::span<const std::vector<double>> vectors, std::size_t first, std::size_t end) {
  // The guard keeps an inverted range from wrapping to a huge size.
  std::vector<double> sums(end > first ? end - first : 0, 0.0);
  for (const std::vector<double>& v : vectors) {
    for (std::size_t k = first; k < end && k < v.size(); ++k) sums[k - first] += v[k];
  }
  return sums;
}

std::string key_name(const Key& key) {
  return std::string(analysis::kTonicNames[key.tonic % kPitchClasses]) + " " + key.mode;
}

std::string song_key(std::span<const std::vector<double>> bar_chroma) {
  return key_name(estimate_key(column_sums(bar_chroma, 0, kPitchClasses)));
}

std::vector<Key> bar_keys(std::span<const std::vector<double>> bar_chroma) {
  std::vector<Key> keys;
  keys.reserve(bar_chroma.size());
  for (std::size_t i = 0; i < bar_chroma.size(); ++i) {
    // Tested before subtracting because the index is unsigned. In a song of 10 bars, bar 2 sums
    // bars 0 to 5 and bar 9 sums bars 5 to 9.
    const std::size_t first = i >= 4 ? i - 4 : 0;
    const std::size_t end = std::min(i + 4, bar_chroma.size());
    keys.push_back(estimate_key(column_sums(bar_chroma.subspan(first, end - first), 0, kPitchClasses)));
  }
  return keys;
}

}  // namespace vorn::structure
