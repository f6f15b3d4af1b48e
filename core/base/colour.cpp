/*
 * Reads a colour in a fixed order: trim, drop each leading "#", check the length, then join the
 * digits in pairs, high digit first.
 */
#include "core/base/colour.hpp"

#include <cstddef>

#include "core/base/text.hpp"

namespace vorn {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Negative lies outside the digit range 0 to 15, so the caller tests the sign.
  return -1;
}

}  // namespace

std::optional<Rgb> parse_hex_colour(std::string_view text) {
  text = trim_unicode_space(text);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::uint8_t bytes[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    const int high = hex_digit(text[2 * i]);
    const int low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "1F" gives 1 << 4 | 15 = 31.
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return Rgb{bytes[0], bytes[1], bytes[2]};
}

}  // namespace vorn
