#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.hpp"

namespace vorn::json {

// A reading or writing failure of the record layer. Failures met in JSON text carry the place where the
// reader stopped (line from 1, column in bytes from 1; column 0 when the reader stopped at a line's start);
// failures met in a parsed value tree or while writing carry none (line 0).
struct Error {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  bool has_position() const { return line != 0; }
  // The sentence as it reaches people: the message, then " at line L column C" when there is a place.
  std::string text() const;
};

// The outcome of a step of reading: nothing, or the failure. Like `Result`, it can't be dropped unread.
class [[nodiscard]] Status : public std::expected<void, Error> {
  using Base = std::expected<void, Error>;

 public:
  using Base::Base;
  Status() = default;
  Status(Base other) : Base(std::move(other)) {}
};

// The failure as the core's one error: a message holding `text()`.
CoreError to_core_error(const Error& error);

// What a reader met, as the failure sentences name it ("null", "integer `5`", "string \"a\"", "map", …).
std::string found_null();
std::string found_bool(bool value);
std::string found_unsigned(std::uint64_t value);
std::string found_signed(std::int64_t value);
std::string found_float(double value);
std::string found_string(std::string_view value);
std::string found_sequence();
std::string found_map();

// The reading failures shared by every record.
Error invalid_type(std::string_view found, std::string_view expected);
Error invalid_value(std::string_view found, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
Error unknown_field(std::string_view key, std::span<const std::string_view> accepted);
Error unknown_variant(std::string_view name, std::span<const std::string_view> accepted);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string list_of_names(std::span<const std::string_view> names);

// "struct X with 1 element", "struct X with N elements": what a too-short array form was expected to hold.
std::string with_elements(std::string_view expected, std::size_t count);

}  // namespace vorn::json
