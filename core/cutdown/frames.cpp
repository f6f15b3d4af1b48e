/*
 * Converts seconds to frame counts, adds counts and writes seconds as text without casting a
 * double outside the 64-bit range, which C++ leaves undefined; values too large stop at the
 * nearest limit.
 */
#include "core/cutdown/frames.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace vorn::cutdown {

std::int64_t round_frames(double seconds, std::uint32_t rate) {
  // nearbyint rounds halves to even in the default rounding mode.
  const double x = std::nearbyint(seconds * static_cast<double>(rate));
  if (std::isnan(x)) return 0;
  // 2^63 is the first double past the range.
  if (x >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
  if (x <= -0x1p63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

std::int64_t trunc_frames(double seconds, std::uint32_t rate) {
  const double x = std::trunc(seconds * static_cast<double>(rate));
  // The negated test also catches NaN, so NaN, zero and negative times all give 0.
  if (!(x > 0.0)) return 0;
  if (x >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(x);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    // A sum overflows only when both numbers have the same sign, so the sign of b tells which
    // limit was passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

std::string seconds_text(double seconds) {
  // Whole values print without a decimal point: 2.0 gives 2, while 2.5 stays 2.5.
  if (std::trunc(seconds) == seconds) {
    if (seconds >= 0x1p63) return std::to_string(std::numeric_limits<std::int64_t>::max());
    if (seconds <= -0x1p63) return std::to_string(std::numeric_limits<std::int64_t>::min());
    return std::to_string(static_cast<std::int64_t>(seconds));
  }
  char text[64];
  const auto done = std::to_chars(text, text + sizeof text, seconds);
  return std::string(text, done.ptr);
}

}  // namespace vorn::cutdown
