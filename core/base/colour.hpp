#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorn {

// A colour of a report, a page or a DAW track, one byte a component.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  bool operator==(const Rgb&) const = default;
};

// A colour written as "#" and six hexadecimal digits: white space around it and every leading "#" are dropped, and
// what remains must be exactly six hexadecimal digits of either case ("#1F6FEB", "1f6feb", "##1F6FEB"). None for
// anything else (short or alpha forms, names, functions).
std::optional<Rgb> parse_hex_colour(std::string_view text);

}  // namespace vorn
