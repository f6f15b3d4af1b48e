#pragma once

// Natural logarithms of many values at a time, for the spectra's per-bin figures.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>

namespace vorn::analysis {

// Each value, positive and normal (at least 2^-126), replaced by its natural logarithm: four at a time, within one
// step of the last bit of std::log's float result. Infinities and NaN give what std::log gives.
void log_in_place(std::span<float> values);

// The sum of the natural logarithms of many positive values, as the logarithm of their product: one logarithm for
// the lot instead of one per value. The product is kept in double with its binary exponent split off every few
// values, so it neither overflows nor underflows; its rounding (one step of 2^-53 per value) is below what a sum of
// separately rounded logarithms loses. Infinite and NaN values give an infinite or NaN sum, as their logarithms
// would.

class LogSum {
 public:
  // `value` must lie between 1e-30 and 3.4e38 (any float power with a floor added) or be infinite or NaN: six of
  // them times a mantissa below 1 stay inside double's range.
  void add(double value) {
    product_ *= value;
    if (++pending_ == kValuesPerSplit) split_exponent();
  }

  double sum() const {
    int exponent = 0;
    const double mantissa = std::frexp(product_, &exponent);
    return std::log(mantissa) + static_cast<double>(exponent_ + exponent) * std::numbers::ln2;
  }

 private:
  static constexpr int kValuesPerSplit = 6;

  void split_exponent() {
    int exponent = 0;
    product_ = std::frexp(product_, &exponent);
    exponent_ += exponent;
    pending_ = 0;
  }

  double product_ = 1;
  std::int64_t exponent_ = 0;
  int pending_ = 0;
};

}  // namespace vorn::analysis
