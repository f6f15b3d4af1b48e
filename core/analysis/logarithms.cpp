#include "core/analysis/logarithms.hpp"

#include <cstdint>
#include <cstring>
#include <limits>

namespace vorn::analysis {

namespace {

using Floats = float __attribute__((vector_size(16)));
using Ints = std::int32_t __attribute__((vector_size(16)));
using Words = std::uint32_t __attribute__((vector_size(16)));
constexpr std::size_t kLanes = sizeof(Floats) / sizeof(float);

// ln x of four values at once. x = 2^e·m with m in [√½, √2); ln m = f − f²/2 + s·(f²/2 + R(s²)) with
// f = m − 1 and s = f ÷ (2 + f), R the series of 2·atanh(s) from its s³ term on; ln 2 in two parts keeps e·ln 2
// exact. For finite x ≥ 2^-126 only.
Floats log_of_normal(Floats x) {
  constexpr std::int32_t kSqrtHalfBits = 0x3f3504f3;
  constexpr float kLn2High = 0.693145751953125f;  // ln 2 to 16 bits, so that e·kLn2High is exact
  constexpr float kLn2Low = 1.428606765330187e-06f;
  // The bit arithmetic is done on unsigned words, which wrap: the lanes of values the vector form can't take (a
  // negative's sign bit) would overflow a signed subtraction, and their results are replaced afterwards anyway.
  const Words bits = reinterpret_cast<Words>(x);
  const Ints exponent = reinterpret_cast<Ints>(bits - static_cast<std::uint32_t>(kSqrtHalfBits)) >> 23;
  const Floats m = reinterpret_cast<Floats>(bits - (reinterpret_cast<Words>(exponent) << 23));
  const Floats f = m - 1.0f;
  const Floats s = f / (2.0f + f);
  const Floats s2 = s * s;
  const Floats half_f2 = 0.5f * f * f;
  const Floats r = s2 * (2.0f / 3 + s2 * (2.0f / 5 + s2 * (2.0f / 7 + s2 * (2.0f / 9))));
  const Floats e = __builtin_convertvector(exponent, Floats);
  return e * kLn2High + (f - (half_f2 - (s * (half_f2 + r) + e * kLn2Low)));
}

// One group of up to four values; anything but a positive normal float (zero, negatives, subnormals, infinities
// and NaN), which the vector form cannot take, through std::log.
void log_of_group(float* values, std::size_t count) {
  Floats x = {1.0f, 1.0f, 1.0f, 1.0f};  // a last group of fewer than four is filled up with ones
  std::memcpy(&x, values, count * sizeof(float));
  Floats y = log_of_normal(x);
  const Ints normal = x >= std::numeric_limits<float>::min() && x <= std::numeric_limits<float>::max();
  if (!(normal[0] & normal[1] & normal[2] & normal[3])) {
    for (std::size_t i = 0; i < kLanes; ++i) {
      if (!normal[i]) y[i] = std::log(x[i]);
    }
  }
  std::memcpy(values, &y, count * sizeof(float));
}

}  // namespace

void log_in_place(std::span<float> values) {
  const std::size_t whole = values.size() / kLanes * kLanes;
  for (std::size_t at = 0; at < whole; at += kLanes) log_of_group(values.data() + at, kLanes);
  if (whole < values.size()) log_of_group(values.data() + whole, values.size() - whole);
}

}  // namespace vorn::analysis
