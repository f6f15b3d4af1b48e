/*
 * Scans a name once from the left past digits, spaces and marks, and returns a view of what
 * follows, so the result lives only as long as the caller's text. Numbering a name runs that same
 * scan first, which keeps old and new numbers from piling up.
 */
#include "core/lexicon/track_number.hpp"

#include <fmt/format.h>

namespace vorn::lexicon {

namespace {

constexpr std::size_t kMostNumberDigits = 3;
constexpr std::string_view kNumberMarks = ")-._";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view without_track_number(std::string_view name) {
  std::size_t digits = 0;
  while (digits < name.size() && is_digit(name[digits])) ++digits;
  if (digits == 0 || digits > kMostNumberDigits) return name;
  std::size_t at = digits;
  while (at < name.size() && name[at] == ' ') ++at;
  bool marked = false;
  while (at < name.size() && kNumberMarks.find(name[at]) != std::string_view::npos) {
    // "1.5 Mix" opens with a decimal, not a track number.
    if (name[at] == '.' && at + 1 < name.size() && is_digit(name[at + 1])) return name;
    marked = true;
    ++at;
    while (at < name.size() && name[at] == ' ') ++at;
  }
  const bool spaced = at > digits;
  // Reading name[0] is fine here, since at least one digit was found above.
  if (!marked && !(name[0] == '0' && spaced)) return name;
  if (at == name.size()) return name;
  return name.substr(at);
}

std::string numbered_name(std::string_view name, std::uint64_t place, int digits) {
  return fmt::format("{:0{}} {}", place, digits, without_track_number(name));
}

}  // namespace vorn::lexicon
