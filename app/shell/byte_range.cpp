/*
 * Turns a Range header and a file size into a status, a first byte and a length, and that answer
 * into the Content-Range text. The header is trimmed, its unit checked without regard to case, and
 * the rest split at its dash into two numbers. What can't be read falls back to the whole file;
 * 416 is kept for a well-formed range that selects no byte.
 */
#include "app/shell/byte_range.hpp"

#include <charconv>

namespace vorn::app {

namespace {

constexpr std::string_view kUnit = "bytes=";
constexpr int kWhole = 200;
constexpr int kPartial = 206;
constexpr int kUnsatisfiable = 416;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool unit_matches(std::string_view text) {
  if (text.size() < kUnit.size()) return false;
  for (std::size_t i = 0; i < kUnit.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kUnit[i]) return false;
  }
  return true;
}

// Digits only, no sign and no spaces; nothing for an empty text or one that overflows.
std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "12x" reads as 12 without an error, so only the end pointer shows that something was left
  // over.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

RangeAnswer answer_range(std::optional<std::string_view> range_header, std::uint64_t size) {
  const RangeAnswer whole{kWhole, 0, size};
  const RangeAnswer unsatisfiable{kUnsatisfiable, 0, 0};
  if (!range_header) return whole;
  const auto header = trimmed(*range_header);
  if (!unit_matches(header)) return whole;
  const auto spec = trimmed(header.substr(kUnit.size()));
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos) return whole;
  const auto first_text = spec.substr(0, dash);
  const auto last_text = spec.substr(dash + 1);

  if (first_text.empty()) {
    // "-N": the last N bytes.
    const auto suffix = number(last_text);
    if (!suffix) return whole;
    if (*suffix == 0 || size == 0) return unsatisfiable;
    // A suffix longer than the file selects all of it, and the cap keeps size - length from
    // wrapping. With size 1000, "bytes=-200" gives first 800 and length 200.
    const auto length = *suffix < size ? *suffix : size;
    return {kPartial, size - length, length};
  }
  const auto first = number(first_text);
  if (!first) return whole;
  std::optional<std::uint64_t> last;
  if (!last_text.empty()) {
    last = number(last_text);
    if (!last || *last < *first) return whole;
  }
  // This also catches an empty file, so size - 1 below can't wrap.
  if (*first >= size) return unsatisfiable;
  // With size 1000, "bytes=900-2000" ends at 999 and has length 100.
  const auto end = (last && *last < size - 1) ? *last : size - 1;
  return {kPartial, *first, end - *first + 1};
}

std::string content_range(const RangeAnswer& answer, std::uint64_t size) {
  if (answer.status == kUnsatisfiable) return "bytes */" + std::to_string(size);
  return "bytes " + std::to_string(answer.first) + "-" + std::to_string(answer.first + answer.length - 1) + "/" +
         std::to_string(size);
}

}  // namespace vorn::app
