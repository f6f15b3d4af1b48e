#pragma once

// The zero-order modified Bessel function of the first kind, which Kaiser windows are made of (the resampler's
// kernel and the true-peak interpolator).

namespace vorn::audio {

// By its power series, summed until a term no longer changes the sum; the Kaiser betas used here converge in
// well under the term limit.
inline double bessel_i0(double x) {
  constexpr int kMaxTerms = 63;
  const double quarter_x2 = x * x / 4.0;
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k <= kMaxTerms; ++k) {
    const double kk = static_cast<double>(k);
    term = term * quarter_x2 / (kk * kk);
    sum += term;
    if (term < 1e-17 * sum) break;
  }
  return sum;
}

}  // namespace vorn::audio
