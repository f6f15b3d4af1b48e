#include "core/json/number_text.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace vorn::json {

namespace {

// The plain-decimal range of the layout: numbers whose leading digit sits at 10^(kk-1) with
// low < kk <= high are written without an exponent.
struct Layout {
  int high;
  int low;
};
constexpr Layout kDoubleLayout{16, -5};
constexpr Layout kFloatLayout{13, -6};

template <class F>
void append_with_layout(std::string& out, F value, Layout layout) {
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // Scientific form without a precision gives the shortest digits that read back at this width. Everything
  // below stays in stack buffers: this runs for every float of every record written.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const auto e_at = text.find('e');
  char digit_buffer[32];
  std::size_t length = 0;
  for (const char c : text.substr(0, e_at)) {
    if (c != '.') digit_buffer[length++] = c;
  }
  const std::string_view digits(digit_buffer, length);
  std::string_view exponent_text = text.substr(e_at + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  const int kk = exponent + 1;                  // 10^(kk-1) <= |value| < 10^kk
  const int k = kk - static_cast<int>(length);  // the power of ten of the last digit

  if (0 <= k && kk <= layout.high) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (0 < kk && kk <= layout.high) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (layout.low < kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    char exponent_buffer[8];
    const auto written = std::to_chars(exponent_buffer, exponent_buffer + sizeof exponent_buffer, kk - 1);
    out.append(exponent_buffer, written.ptr);
  }
}

}  // namespace

void append_shortest(std::string& out, double value) { append_with_layout(out, value, kDoubleLayout); }
void append_shortest(std::string& out, float value) { append_with_layout(out, value, kFloatLayout); }

}  // namespace vorn::json
