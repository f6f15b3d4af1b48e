#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json/error.hpp"

namespace vorn::json {

// The reader's own faults in JSON text.
enum class Syntax {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
  ValueLimitExceeded,
};

std::string_view syntax_text(Syntax fault);

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing past U+10FFFF.
bool is_utf8(std::string_view text);

// A JSON number as written: a non-negative integer, a negative integer, or anything with a fraction, an
// exponent, a minus zero or too many digits for 64 bits.
struct Number {
  enum class Kind { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  // How the failure sentences name it: "integer `5`", "floating point `1.5`".
  std::string found() const;
};

// A pull reader over JSON text: the record readers ask it for the next token and it keeps the place, so that
// every failure can say where the text went wrong. It reads the bytes given; strings must be UTF-8.
//
// Places follow one rule: a fault found in the next byte names that byte's column; a fault found after taking
// bytes names the column of the last byte taken. A failure raised without a place (a record's own fault such as
// a missing field) gets the place of the last byte taken when it leaves the value it belongs to.
class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  // Skips white space (space, tab, line feed, carriage return); answers the next byte, none at the end.
  std::optional<unsigned char> skip_ws();
  std::optional<unsigned char> peek() const;
  void eat() { ++index_; }

  Error error(Syntax fault) const;
  Error peek_error(Syntax fault) const;
  Error fix_position(Error error) const;
  // The invalid-type failure for the value that starts at the next byte; a scalar is taken whole to name it.
  Error peek_invalid_type(std::string_view expected);

  // The rest of `null`, `true` or `false` after its first letter was taken.
  Status parse_ident(std::string_view rest);
  // A number; for a negative one the minus sign was taken already.
  [[nodiscard]] std::expected<Number, Error> parse_number(bool positive);
  // A string whose opening quote was taken; the view lives until the reader's next call.
  [[nodiscard]] std::expected<std::string_view, Error> parse_string();
  // Takes one whole value of any shape without keeping it (no nesting limit).
  Status skip_value();

  Status parse_colon();
  // Inside an array whose `[` was taken: true when an element follows (not taken), false at the `]` (not taken).
  [[nodiscard]] std::expected<bool, Error> next_element(bool& first);
  // Inside an object whose `{` was taken: true when a key follows (its quote not taken), false at the `}`.
  [[nodiscard]] std::expected<bool, Error> next_key(bool& first);
  // The closing bracket of an array or object, after the record reader took what it wanted.
  Status end_array();
  Status end_object();
  // Nothing but white space may follow the top value.
  Status end();

  // Nesting of arrays and objects is limited to 127 levels.
  Status enter_nesting();
  void leave_nesting() { ++remaining_depth_; }

  // The value that starts here as a tree: `nlohmann::json` refuses an object that gives a key twice, at any depth,
  // naming the key at the place of its second giving; `nlohmann::ordered_json` keeps every key in text order,
  // duplicates included, for the record readers that refuse them themselves.
  template <class Tree>
  [[nodiscard]] std::expected<Tree, Error> parse_tree();

  // Bounds the values `parse_tree` builds (every scalar, array and object counts one), for text whose sender is
  // not trusted: a tree costs far more memory than its text, up to some sixty bytes for the three of `[],`.
  // Past the bound the tree is refused before any more of it is built.
  void limit_values(std::size_t max_values) { max_values_ = max_values; }
  // The values `parse_tree` has built so far, the refused one included when the bound was passed.
  std::size_t values_built() const { return values_built_; }
  bool passed_value_limit() const { return values_built_ > max_values_; }

 private:
  std::optional<unsigned char> next_char();
  Error error_at(Syntax fault, std::size_t index) const;
  std::expected<Number, Error> finish_number(bool positive, std::uint64_t significand, std::size_t start);
  std::expected<Number, Error> parse_long_integer(bool positive, std::size_t start);
  std::expected<Number, Error> parse_decimal(bool positive, std::size_t start);
  std::expected<Number, Error> parse_exponent(bool positive, std::size_t start);
  std::expected<Number, Error> float_of(bool positive, std::size_t start);
  Status parse_escape();
  Status parse_unicode_escape();
  std::expected<std::uint16_t, Error> decode_hex_escape();
  Status skip_string();
  Status skip_number();
  Status count_value();

  std::string_view text_;
  std::size_t index_ = 0;
  std::string scratch_;
  int remaining_depth_ = 128;
  std::size_t max_values_ = SIZE_MAX;
  std::size_t values_built_ = 0;
};

extern template std::expected<nlohmann::json, Error> TextReader::parse_tree<nlohmann::json>();
extern template std::expected<nlohmann::ordered_json, Error> TextReader::parse_tree<nlohmann::ordered_json>();

}  // namespace vorn::json
