/*
 * Stateless arithmetic helpers; input that is not a number is skipped or carried through to the
 * result, without an error.
 */
#include "core/structure/numeric.hpp"

#include <algorithm>
#include <cmath>

namespace vorn::structure {

double round_to(double x, int decimals) {
  if (!std::isfinite(x)) return x;
  const double scale = std::pow(10.0, decimals);
  // nearbyint rounds in the current mode, which is to nearest with halves to even unless someone changed it.
  return std::nearbyint(x * scale) / scale;
}

double power_mean_db(std::span<const double> levels_db) {
  double sum = 0.0;
  std::size_t count = 0;
  for (const double db : levels_db) {
    if (std::isnan(db)) continue;
    sum += std::pow(10.0, db / 10.0);
    ++count;
  }
  if (count == 0) return std::nan("");
  // The 1e-12 keeps the logarithm finite: levels of minus infinity alone give -120 dB. Levels of 0
  // and -10 dB give about -2.6.
  return 10.0 * std::log10(sum / static_cast<double>(count) + 1e-12);
}

std::vector<double> normalised(std::span<const double> values) {
  double squares = 0.0;
  for (const double v : values) squares += v * v;
  const double divisor = std::sqrt(squares) + 1e-9;
  std::vector<double> out;
  out.reserve(values.size());
  for (const double v : values) out.push_back(v / divisor);
  return out;
}

double logit_probability(double logit) {
  if (logit > 50.0) return 1.0;
  // std::max returns its first argument when a comparison with NaN fails, so a NaN logit stays
  // NaN.
  const double x = std::max(logit, -50.0);
  return 1.0 / (1.0 + std::exp(-x));
}

}  // namespace vorn::structure
