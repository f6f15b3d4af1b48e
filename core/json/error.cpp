/*
 * Builds the sentences that describe JSON reading and writing failures. A caller first words what
 * it met with one of the `found_` helpers, then passes that text and its expectation to a builder,
 * which returns an `Error` without a place. Once `line` is set, `text()` adds the place to the
 * sentence, and the conversion to the core error keeps only that finished sentence. Nothing here
 * holds shared state.
 */
#include "core/json/error.hpp"

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/json/number_text.hpp"

namespace vorn::json {

namespace {

// Characters shown as \u{…} inside a quoted string: controls, and the invisible format characters that would
// otherwise make two different texts look the same in a message.
bool shown_as_escape(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0xad || (c >= 0x200b && c <= 0x200f) ||
         (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x2064) || c == 0xfeff;
}

// A text in double quotes with the escapes people read in messages: \" \\ \t \r \n \0 and \u{hex}.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  // The loop header has no step: `next_code_point` moves `at` past the character it reads, and
  // `from` keeps where that character began.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t from = at;
    const char32_t c = next_code_point(text, at);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (shown_as_escape(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          // Copies the source bytes as they stand instead of encoding `c` again.
          out.append(text, from, at - from);
        }
    }
  }
  out += '"';
  return out;
}

// `line` stays 0, so `has_position()` is false until a place is filled in.
Error message_only(std::string message) { return Error{std::move(message)}; }

}  // namespace

std::string Error::text() const {
  // Only `line` decides; a column of 0 on a real line is still printed.
  if (!has_position()) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

CoreError to_core_error(const Error& error) { return message_error(error.text()); }

std::string found_null() { return "null"; }
std::string found_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }
std::string found_unsigned(std::uint64_t value) { return fmt::format("integer `{}`", value); }
std::string found_signed(std::int64_t value) { return fmt::format("integer `{}`", value); }
std::string found_float(double value) {
  std::string out = "floating point `";
  append_shortest(out, value);
  out += '`';
  return out;
}
std::string found_string(std::string_view value) { return "string " + quoted(value); }
std::string found_sequence() { return "sequence"; }
std::string found_map() { return "map"; }

Error invalid_type(std::string_view found, std::string_view expected) {
  // `found` goes in as an argument, not as part of the format, so braces in quoted input print
  // unchanged. With `found_unsigned(5)` the sentence starts "invalid type: integer `5`, expected".
  return message_only(fmt::format("invalid type: {}, expected {}", found, expected));
}
Error invalid_value(std::string_view found, std::string_view expected) {
  return message_only(fmt::format("invalid value: {}, expected {}", found, expected));
}
Error invalid_length(std::size_t length, std::string_view expected) {
  return message_only(fmt::format("invalid length {}, expected {}", length, expected));
}
Error missing_field(std::string_view key) { return message_only(fmt::format("missing field `{}`", key)); }
Error duplicate_field(std::string_view key) { return message_only(fmt::format("duplicate field `{}`", key)); }
Error unknown_field(std::string_view key, std::span<const std::string_view> accepted) {
  // Must come before `list_of_names`, which for an empty list would return a bare "one of ".
  if (accepted.empty()) return message_only(fmt::format("unknown field `{}`, there are no fields", key));
  return message_only(fmt::format("unknown field `{}`, expected {}", key, list_of_names(accepted)));
}
Error unknown_variant(std::string_view name, std::span<const std::string_view> accepted) {
  if (accepted.empty()) return message_only(fmt::format("unknown variant `{}`, there are no variants", name));
  return message_only(fmt::format("unknown variant `{}`, expected {}", name, list_of_names(accepted)));
}

std::string list_of_names(std::span<const std::string_view> names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

std::string with_elements(std::string_view expected, std::size_t count) {
  // Only 1 takes the singular; 0 gives "with 0 elements".
  return fmt::format("{} with {} element{}", expected, count, count == 1 ? "" : "s");
}

}  // namespace vorn::json
