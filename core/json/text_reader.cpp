/*
 * Reads JSON text through one cursor, `index_`, and turns faults into errors with a line and a
 * column. A value is either built (strings, numbers, whole trees) or stepped over by the skip
 * methods, which check form and keep nothing. For a container the opening bracket is consumed,
 * `next_element` or `next_key` is asked before each item, and `end_array` or `end_object` consumes
 * the closing one. Decoded strings share `scratch_`, so a string's view may last only until the
 * next one is read.
 */
#include "core/json/text_reader.hpp"
#include "core/base/result.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace vorn::json {

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Goes by the lead byte and accepts only the shortest form of a code point. 0xc0 and 0xc1 could
// only start overlong forms and bytes above 0xf4 only code points past U+10FFFF, so they fall to
// the last branch, as stray continuation bytes do.
bool is_utf8(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto cont = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xc0) == 0x80; };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = byte(i);
    if (b < 0x80) {
      i += 1;
    } else if (b >= 0xc2 && b <= 0xdf) {
      if (!cont(i + 1)) return false;
      i += 2;
    } else if (b >= 0xe0 && b <= 0xef) {
      if (i + 1 >= text.size()) return false;
      const unsigned char b1 = byte(i + 1);
      // After 0xe0 a second byte below 0xa0 would be an overlong form of a code point under
      // U+0800; after 0xed one above 0x9f would be a surrogate.
      const bool second_ok = b == 0xe0   ? (b1 >= 0xa0 && b1 <= 0xbf)
                             : b == 0xed ? (b1 >= 0x80 && b1 <= 0x9f)
                                         : (b1 & 0xc0) == 0x80;
      if (!second_ok || !cont(i + 2)) return false;
      i += 3;
    } else if (b >= 0xf0 && b <= 0xf4) {
      if (i + 1 >= text.size()) return false;
      const unsigned char b1 = byte(i + 1);
      // After 0xf0 a second byte below 0x90 would be overlong; after 0xf4 one above 0x8f would
      // pass U+10FFFF.
      const bool second_ok = b == 0xf0   ? (b1 >= 0x90 && b1 <= 0xbf)
                             : b == 0xf4 ? (b1 >= 0x80 && b1 <= 0x8f)
                                         : (b1 & 0xc0) == 0x80;
      if (!second_ok || !cont(i + 2) || !cont(i + 3)) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

namespace {

// U+20AC, for example, becomes 0xe2 0x82 0xac. The caller must rule out surrogates, which the
// three-byte branch would encode as they are.
void push_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// Whether a number token whose value is too large or too small for a double is too large: the power of ten
// of its leading digit is positive.
bool overflows(std::string_view token) {
  if (!token.empty() && token.front() == '-') token.remove_prefix(1);
  const auto e_at = token.find_first_of("eE");
  const std::string_view mantissa = token.substr(0, e_at);
  long long exponent = 0;
  if (e_at != std::string_view::npos) {
    std::string_view digits = token.substr(e_at + 1);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    for (const char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1LL << 40);
    if (negative) exponent = -exponent;
  }
  // `magnitude` counts the digits before the point from the first nonzero one, or, when there is
  // none, the zeros right after the point as a negative number: 123.4 gives 3, 0.5 gives 0, 0.001
  // gives -2.
  const auto point = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, point);
  const auto first_nonzero = whole.find_first_not_of('0');
  long long magnitude;
  if (first_nonzero != std::string_view::npos) {
    magnitude = static_cast<long long>(whole.size() - first_nonzero);
  } else {
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : mantissa.substr(point + 1);
    magnitude = -static_cast<long long>(fraction.find_first_not_of('0'));
  }
  // A token gets here only when from_chars found it out of range, so the sum is far from zero:
  // 1e400 gives 401, 1e-400 gives -399.
  return magnitude + exponent > 0;
}

}  // namespace

std::string_view syntax_text(Syntax fault) {
  switch (fault) {
    case Syntax::EofWhileParsingList: return "EOF while parsing a list";
    case Syntax::EofWhileParsingObject: return "EOF while parsing an object";
    case Syntax::EofWhileParsingString: return "EOF while parsing a string";
    case Syntax::EofWhileParsingValue: return "EOF while parsing a value";
    case Syntax::ExpectedColon: return "expected `:`";
    case Syntax::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case Syntax::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case Syntax::ExpectedSomeIdent: return "expected ident";
    case Syntax::ExpectedSomeValue: return "expected value";
    case Syntax::InvalidEscape: return "invalid escape";
    case Syntax::InvalidNumber: return "invalid number";
    case Syntax::NumberOutOfRange: return "number out of range";
    case Syntax::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case Syntax::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case Syntax::KeyMustBeAString: return "key must be a string";
    case Syntax::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
    case Syntax::TrailingComma: return "trailing comma";
    case Syntax::TrailingCharacters: return "trailing characters";
    case Syntax::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case Syntax::RecursionLimitExceeded: return "recursion limit exceeded";
    case Syntax::ValueLimitExceeded: return "too many values";
  }
  return "expected value";
}

std::string Number::found() const {
  switch (kind) {
    case Kind::Unsigned: return found_unsigned(u);
    case Kind::Signed: return found_signed(i);
    case Kind::Float: return found_float(f);
  }
  return {};
}

std::optional<unsigned char> TextReader::skip_ws() {
  while (index_ < text_.size()) {
    const unsigned char c = static_cast<unsigned char>(text_[index_]);
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
    ++index_;
  }
  return std::nullopt;
}

std::optional<unsigned char> TextReader::peek() const {
  if (index_ >= text_.size()) return std::nullopt;
  return static_cast<unsigned char>(text_[index_]);
}

std::optional<unsigned char> TextReader::next_char() {
  auto c = peek();
  if (c) ++index_;
  return c;
}

Error TextReader::error_at(Syntax fault, std::size_t index) const {
  const std::string_view before = text_.substr(0, index);
  const auto last_break = before.rfind('\n');
  const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
  std::size_t line = 1;
  for (std::size_t i = 0; i < line_start; ++i) {
    if (text_[i] == '\n') ++line;
  }
  return Error{std::string(syntax_text(fault)), line, index - line_start};
}

Error TextReader::error(Syntax fault) const { return error_at(fault, index_); }

// `error` places a fault at the last byte consumed, this at the byte about to be read: in `[1 2]`
// the missing comma is noticed with the cursor at offset 3, giving column 4. The minimum keeps the
// place within the text at its end.
Error TextReader::peek_error(Syntax fault) const { return error_at(fault, std::min(text_.size(), index_ + 1)); }

// Adds the cursor's place to an error raised without one and keeps a place already set. The syntax
// fault below only carries line and column.
Error TextReader::fix_position(Error failure) const {
  if (failure.has_position()) return failure;
  const Error place = error(Syntax::ExpectedSomeValue);
  failure.line = place.line;
  failure.column = place.column;
  return failure;
}

// Needs the cursor on the value's first byte, white space skipped. A scalar is read whole so that
// the message can name it; if it is malformed, its own syntax error is returned instead. An array
// or object is named by its bracket and left unread.
Error TextReader::peek_invalid_type(std::string_view expected) {
  std::string found;
  switch (peek().value_or('\0')) {
    case 'n':
      eat();
      if (auto ok = parse_ident("ull"); !ok) return ok.error();
      found = found_null();
      break;
    case 't':
      eat();
      if (auto ok = parse_ident("rue"); !ok) return ok.error();
      found = found_bool(true);
      break;
    case 'f':
      eat();
      if (auto ok = parse_ident("alse"); !ok) return ok.error();
      found = found_bool(false);
      break;
    case '-': {
      eat();
      auto number = parse_number(false);
      if (!number) return number.error();
      found = number->found();
      break;
    }
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      auto number = parse_number(true);
      if (!number) return number.error();
      found = number->found();
      break;
    }
    case '"': {
      eat();
      auto text = parse_string();
      if (!text) return text.error();
      found = found_string(*text);
      break;
    }
    case '[': found = found_sequence(); break;
    case '{': found = found_map(); break;
    default: return peek_error(Syntax::ExpectedSomeValue);
  }
  return fix_position(invalid_type(found, expected));
}

// The caller has consumed the first letter. The byte after the word isn't looked at: in `nullx`
// the `x` is left for the next step, such as `end`, to refuse.
Status TextReader::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    const auto c = next_char();
    if (!c) return std::unexpected(error(Syntax::EofWhileParsingValue));
    if (*c != static_cast<unsigned char>(expected)) return std::unexpected(error(Syntax::ExpectedSomeIdent));
  }
  return {};
}

// Starts at the first digit; for a negative number the caller has consumed the minus. Digits are
// summed as a 64-bit integer, and the token is converted again from `start` as a float when a
// point, an exponent or too many digits turn up.
std::expected<Number, Error> TextReader::parse_number(bool positive) {
  // Takes in the minus, since float_of converts the token with its sign.
  const std::size_t start = positive ? index_ : index_ - 1;
  const auto first = next_char();
  if (!first) return std::unexpected(error(Syntax::EofWhileParsingValue));
  if (*first == '0') {
    // Only one leading zero.
    if (is_digit(peek().value_or('\0'))) return std::unexpected(peek_error(Syntax::InvalidNumber));
    return finish_number(positive, 0, start);
  }
  if (!is_digit(*first)) return std::unexpected(error(Syntax::InvalidNumber));
  std::uint64_t significand = *first - '0';
  for (;;) {
    const unsigned char c = peek().value_or('\0');
    if (!is_digit(c)) return finish_number(positive, significand, start);
    const std::uint64_t digit = c - '0';
    // True just when `significand * 10 + digit` would pass 18446744073709551615: after
    // 1844674407370955161 a 5 fits and a 6 doesn't. The digit isn't consumed yet, so
    // parse_long_integer meets it again.
    if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return parse_long_integer(positive, start);
    }
    eat();
    significand = significand * 10 + digit;
  }
}

std::expected<Number, Error> TextReader::finish_number(bool positive, std::uint64_t significand, std::size_t start) {
  const unsigned char c = peek().value_or('\0');
  if (c == '.') return parse_decimal(positive, start);
  if (c == 'e' || c == 'E') return parse_exponent(positive, start);
  Number number;
  if (positive) {
    number.kind = Number::Kind::Unsigned;
    number.u = significand;
  } else if (significand == 0 || significand > (std::uint64_t{1} << 63)) {
    // A minus zero, and negatives below the 64-bit range, are floats.
    number.kind = Number::Kind::Float;
    number.f = -static_cast<double>(significand);
  } else {
    number.kind = Number::Kind::Signed;
    // 2^63 doesn't fit in int64_t before negation, so -9223372036854775808 is given directly;
    // -9223372036854775809 has become a float above.
    number.i = significand == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                       : -static_cast<std::int64_t>(significand);
  }
  return number;
}

// Steps over the remaining digits without summing them, as the value comes from the token's text.
// 18446744073709551616 becomes a float this way.
std::expected<Number, Error> TextReader::parse_long_integer(bool positive, std::size_t start) {
  for (;;) {
    const unsigned char c = peek().value_or('\0');
    if (is_digit(c)) {
      eat();
    } else if (c == '.') {
      return parse_decimal(positive, start);
    } else if (c == 'e' || c == 'E') {
      return parse_exponent(positive, start);
    } else {
      return float_of(positive, start);
    }
  }
}

std::expected<Number, Error> TextReader::parse_decimal(bool positive, std::size_t start) {
  eat();
  bool any_digit = false;
  while (is_digit(peek().value_or('\0'))) {
    eat();
    any_digit = true;
  }
  if (!any_digit) {
    return std::unexpected(peek_error(peek() ? Syntax::InvalidNumber : Syntax::EofWhileParsingValue));
  }
  const unsigned char c = peek().value_or('\0');
  if (c == 'e' || c == 'E') return parse_exponent(positive, start);
  return float_of(positive, start);
}

// Starts on the `e`, so the text from `start` is the mantissa. The exponent is summed only to
// catch one past 32 bits; otherwise float_of reads it from the token.
std::expected<Number, Error> TextReader::parse_exponent(bool positive, std::size_t start) {
  const std::string_view mantissa = text_.substr(start, index_ - start);
  const bool zero_mantissa = mantissa.find_first_of("123456789") == std::string_view::npos;
  eat();
  bool positive_exponent = true;
  const unsigned char sign = peek().value_or('\0');
  if (sign == '+' || sign == '-') {
    positive_exponent = sign == '+';
    eat();
  }
  const auto first = next_char();
  if (!first) return std::unexpected(error(Syntax::EofWhileParsingValue));
  if (!is_digit(*first)) return std::unexpected(error(Syntax::InvalidNumber));
  std::int32_t exponent = *first - '0';
  while (is_digit(peek().value_or('\0'))) {
    const int digit = text_[index_] - '0';
    eat();
    if (exponent > (std::numeric_limits<std::int32_t>::max() - digit) / 10) {
      // Past 32 bits the outcome is known without converting: 1e9999999999 is out of range, while
      // 0e9999999999 and 1e-9999999999 are zero with the token's sign, once the remaining digits
      // are consumed.
      if (positive_exponent && !zero_mantissa) return std::unexpected(error(Syntax::NumberOutOfRange));
      while (is_digit(peek().value_or('\0'))) eat();
      Number zero;
      zero.kind = Number::Kind::Float;
      zero.f = positive ? 0.0 : -0.0;
      return zero;
    }
    exponent = exponent * 10 + digit;
  }
  return float_of(positive, start);
}

// from_chars reports too large and too small values alike as out of range, and `overflows` tells
// them apart: 1e400 is refused, -1e-400 becomes -0.0.
std::expected<Number, Error> TextReader::float_of(bool positive, std::size_t start) {
  const std::string_view token = text_.substr(start, index_ - start);
  Number number;
  number.kind = Number::Kind::Float;
  const auto result = std::from_chars(token.data(), token.data() + token.size(), number.f);
  if (result.ec == std::errc::result_out_of_range) {
    if (overflows(token)) return std::unexpected(error(Syntax::NumberOutOfRange));
    number.f = positive ? 0.0 : -0.0;
  } else if (std::isinf(number.f)) {
    return std::unexpected(error(Syntax::NumberOutOfRange));
  }
  return number;
}

// The four digits are consumed as a group before a bad one is reported, so the place is after the
// fourth. Fewer than four bytes left counts as the text ending inside the string.
std::expected<std::uint16_t, Error> TextReader::decode_hex_escape() {
  if (text_.size() - index_ < 4) {
    index_ = text_.size();
    return std::unexpected(error(Syntax::EofWhileParsingString));
  }
  std::uint16_t value = 0;
  bool valid = true;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_digit(static_cast<unsigned char>(text_[index_ + static_cast<std::size_t>(i)]));
    if (digit < 0) valid = false;
    value = static_cast<std::uint16_t>((value << 4) | (digit & 0xf));
  }
  index_ += 4;
  if (!valid) return std::unexpected(error(Syntax::InvalidEscape));
  return value;
}

// Appends one code point to scratch_, from one escape or from a surrogate pair. A surrogate
// without its partner is refused, as UTF-8 can't carry it.
Status TextReader::parse_unicode_escape() {
  auto first = VORN_TRY(decode_hex_escape());
  const std::uint16_t n = first;
  if (n >= 0xdc00 && n <= 0xdfff) return std::unexpected(error(Syntax::LoneLeadingSurrogateInHexEscape));
  if (n < 0xd800 || n > 0xdbff) {
    push_utf8(scratch_, n);
    return {};
  }
  // A leading surrogate must be followed by an escaped trailing one.
  for (const char expected : std::string_view("\\u")) {
    const auto c = peek();
    if (!c) return std::unexpected(error(Syntax::EofWhileParsingString));
    eat();
    if (*c != static_cast<unsigned char>(expected)) return std::unexpected(error(Syntax::UnexpectedEndOfHexEscape));
  }
  auto second = VORN_TRY(decode_hex_escape());
  const std::uint16_t n2 = second;
  if (n2 < 0xdc00 || n2 > 0xdfff) return std::unexpected(error(Syntax::LoneLeadingSurrogateInHexEscape));
  push_utf8(scratch_, ((static_cast<std::uint32_t>(n - 0xd800) << 10) | (n2 - 0xdc00u)) + 0x10000u);
  return {};
}

Status TextReader::parse_escape() {
  const auto c = next_char();
  if (!c) return std::unexpected(error(Syntax::EofWhileParsingString));
  switch (*c) {
    case '"': scratch_ += '"'; break;
    case '\\': scratch_ += '\\'; break;
    case '/': scratch_ += '/'; break;
    case 'b': scratch_ += '\b'; break;
    case 'f': scratch_ += '\f'; break;
    case 'n': scratch_ += '\n'; break;
    case 'r': scratch_ += '\r'; break;
    case 't': scratch_ += '\t'; break;
    case 'u': return parse_unicode_escape();
    default: return std::unexpected(error(Syntax::InvalidEscape));
  }
  return {};
}

// Starts after the opening quote. A string without escapes is returned as a view of the text
// itself; the first escape switches to scratch_, which collects plain runs and decoded characters
// in turn. A caller must copy what it keeps, because the next call clears scratch_.
std::expected<std::string_view, Error> TextReader::parse_string() {
  scratch_.clear();
  bool copied = false;
  std::size_t start = index_;
  for (;;) {
    while (index_ < text_.size()) {
      const unsigned char c = static_cast<unsigned char>(text_[index_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++index_;
    }
    if (index_ == text_.size()) return std::unexpected(error(Syntax::EofWhileParsingString));
    const unsigned char c = static_cast<unsigned char>(text_[index_]);
    if (c == '"') {
      std::string_view result;
      if (copied) {
        scratch_.append(text_.substr(start, index_ - start));
        result = scratch_;
      } else {
        result = text_.substr(start, index_ - start);
      }
      ++index_;
      // The scan above lets bytes from 0x80 up pass, so the check is made on the finished string
      // and a failure is placed after its closing quote.
      if (!is_utf8(result)) return std::unexpected(error(Syntax::InvalidUnicodeCodePoint));
      return result;
    }
    if (c == '\\') {
      // Adds the plain run before the backslash; `start` then moves past the escape, so `a\tb`
      // reaches scratch_ as `a`, a tab and, at the closing quote, `b`.
      scratch_.append(text_.substr(start, index_ - start));
      copied = true;
      ++index_;
      if (auto ok = parse_escape(); !ok) return std::unexpected(ok.error());
      start = index_;
      continue;
    }
    ++index_;
    return std::unexpected(error(Syntax::ControlCharacterWhileParsingString));
  }
}

// Checks escapes and control characters but builds nothing: scratch_ is untouched, so a view from
// parse_string stays valid.
Status TextReader::skip_string() {
  for (;;) {
    while (index_ < text_.size()) {
      const unsigned char c = static_cast<unsigned char>(text_[index_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++index_;
    }
    if (index_ == text_.size()) return std::unexpected(error(Syntax::EofWhileParsingString));
    const unsigned char c = static_cast<unsigned char>(text_[index_]);
    if (c == '"') {
      ++index_;
      return {};
    }
    if (c != '\\') return std::unexpected(error(Syntax::ControlCharacterWhileParsingString));
    ++index_;
    const auto escaped = next_char();
    if (!escaped) return std::unexpected(error(Syntax::EofWhileParsingString));
    switch (*escaped) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't': break;
      case 'u': VORN_TRY(decode_hex_escape()); break;
      default: return std::unexpected(error(Syntax::InvalidEscape));
    }
  }
}

// The grammar is that of parse_number, but nothing is converted, so range doesn't count: 1e999 is
// skipped here and refused there.
Status TextReader::skip_number() {
  const unsigned char first = next_char().value_or('\0');
  if (first == '0') {
    if (is_digit(peek().value_or('\0'))) return std::unexpected(peek_error(Syntax::InvalidNumber));
  } else if (first >= '1' && first <= '9') {
    while (is_digit(peek().value_or('\0'))) eat();
  } else {
    return std::unexpected(error(Syntax::InvalidNumber));
  }
  if (peek().value_or('\0') == '.') {
    eat();
    bool any_digit = false;
    while (is_digit(peek().value_or('\0'))) {
      eat();
      any_digit = true;
    }
    if (!any_digit) return std::unexpected(peek_error(Syntax::InvalidNumber));
  }
  const unsigned char e = peek().value_or('\0');
  if (e == 'e' || e == 'E') {
    eat();
    const unsigned char sign = peek().value_or('\0');
    if (sign == '+' || sign == '-') eat();
    if (!is_digit(next_char().value_or('\0'))) return std::unexpected(error(Syntax::InvalidNumber));
    while (is_digit(peek().value_or('\0'))) eat();
  }
  return {};
}

// Each round reads one value, closes the containers that end after it, takes a comma, and in an
// object steps over the next key. The nesting limit and the value count aren't touched, as nothing
// is built.
Status TextReader::skip_value() {
  // The open arrays and objects, innermost last, so that any depth is skipped without recursion.
  std::string open;
  // The container right around the next value, its parents being in `open`: in `[{"a":[` the last
  // bracket is met with `{` here and `[` in `open`.
  std::optional<char> enclosing;
  for (;;) {
    const auto c = skip_ws();
    if (!c) return std::unexpected(peek_error(Syntax::EofWhileParsingValue));
    std::optional<char> frame;
    switch (*c) {
      case 'n':
        eat();
        if (auto ok = parse_ident("ull"); !ok) return ok;
        break;
      case 't':
        eat();
        if (auto ok = parse_ident("rue"); !ok) return ok;
        break;
      case 'f':
        eat();
        if (auto ok = parse_ident("alse"); !ok) return ok;
        break;
      case '-':
        eat();
        if (auto ok = skip_number(); !ok) return ok;
        break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        if (auto ok = skip_number(); !ok) return ok;
        break;
      case '"':
        eat();
        if (auto ok = skip_string(); !ok) return ok;
        break;
      case '[':
      case '{':
        if (enclosing) open += *enclosing;
        enclosing.reset();
        eat();
        frame = static_cast<char>(*c);
        break;
      default: return std::unexpected(peek_error(Syntax::ExpectedSomeValue));
    }

    // A container just opened may close or begin its first item, but a comma is allowed only after
    // a finished value.
    bool accept_comma;
    char current;
    if (frame) {
      accept_comma = false;
      current = *frame;
    } else if (enclosing) {
      accept_comma = true;
      current = *enclosing;
      enclosing.reset();
    } else if (!open.empty()) {
      accept_comma = true;
      current = open.back();
      open.pop_back();
    } else {
      return {};
    }

    // Goes round once for each closing bracket in a row. In `[[1]]` the first `]` takes the outer
    // array off `open`; the second finds `open` empty, which ends the skip.
    for (;;) {
      const auto next = skip_ws();
      if (!next) {
        return std::unexpected(
            peek_error(current == '[' ? Syntax::EofWhileParsingList : Syntax::EofWhileParsingObject));
      }
      if (*next == ',' && accept_comma) {
        eat();
        break;
      }
      const bool closes = (*next == ']' && current == '[') || (*next == '}' && current == '{');
      if (!closes) {
        if (accept_comma) {
          return std::unexpected(
              peek_error(current == '[' ? Syntax::ExpectedListCommaOrEnd : Syntax::ExpectedObjectCommaOrEnd));
        }
        break;
      }
      eat();
      if (open.empty()) return {};
      current = open.back();
      open.pop_back();
      accept_comma = true;
    }

    // A trailing comma in an object fails here, as `}` isn't a quote; in an array it fails at the
    // top of the loop, where `]` starts no value.
    if (current == '{') {
      const auto quote = skip_ws();
      if (!quote) return std::unexpected(peek_error(Syntax::EofWhileParsingObject));
      if (*quote != '"') return std::unexpected(peek_error(Syntax::KeyMustBeAString));
      eat();
      if (auto ok = skip_string(); !ok) return ok;
      if (auto ok = parse_colon(); !ok) return ok;
    }
    enclosing = current;
  }
}

Status TextReader::parse_colon() {
  const auto c = skip_ws();
  if (!c) return std::unexpected(peek_error(Syntax::EofWhileParsingObject));
  if (*c != ':') return std::unexpected(peek_error(Syntax::ExpectedColon));
  eat();
  return {};
}

// On true the cursor is on the element's first byte; a closing bracket gives false and is left for
// end_array. `first` starts as true for each array and is kept by the caller, since it decides
// whether a comma is due.
std::expected<bool, Error> TextReader::next_element(bool& first) {
  auto c = skip_ws();
  if (!c) return std::unexpected(peek_error(Syntax::EofWhileParsingList));
  if (*c == ']') return false;
  if (*c == ',' && !first) {
    eat();
    c = skip_ws();
  } else if (first) {
    first = false;
  } else {
    return std::unexpected(peek_error(Syntax::ExpectedListCommaOrEnd));
  }
  if (!c) return std::unexpected(peek_error(Syntax::EofWhileParsingValue));
  if (*c == ']') return std::unexpected(peek_error(Syntax::TrailingComma));
  return true;
}

// Works as next_element does. On true the cursor is on the key's opening quote, which the caller
// consumes before parse_string.
std::expected<bool, Error> TextReader::next_key(bool& first) {
  auto c = skip_ws();
  if (!c) return std::unexpected(peek_error(Syntax::EofWhileParsingObject));
  if (*c == '}') return false;
  if (*c == ',' && !first) {
    eat();
    c = skip_ws();
  } else if (first) {
    first = false;
  } else {
    return std::unexpected(peek_error(Syntax::ExpectedObjectCommaOrEnd));
  }
  if (!c) return std::unexpected(peek_error(Syntax::EofWhileParsingValue));
  if (*c == '"') return true;
  if (*c == '}') return std::unexpected(peek_error(Syntax::TrailingComma));
  return std::unexpected(peek_error(Syntax::KeyMustBeAString));
}

// After next_element has given false the bracket is here. The other branches serve a reader that
// stops sooner: after two elements, `[1,2,3]` has trailing characters and `[1,2,]` a trailing
// comma.
Status TextReader::end_array() {
  const auto c = skip_ws();
  if (!c) return std::unexpected(peek_error(Syntax::EofWhileParsingList));
  if (*c == ']') {
    eat();
    return {};
  }
  if (*c == ',') {
    eat();
    const auto after = skip_ws();
    return std::unexpected(peek_error(after == ']' ? Syntax::TrailingComma : Syntax::TrailingCharacters));
  }
  return std::unexpected(peek_error(Syntax::TrailingCharacters));
}

Status TextReader::end_object() {
  const auto c = skip_ws();
  if (!c) return std::unexpected(peek_error(Syntax::EofWhileParsingObject));
  if (*c == '}') {
    eat();
    return {};
  }
  if (*c == ',') return std::unexpected(peek_error(Syntax::TrailingComma));
  return std::unexpected(peek_error(Syntax::TrailingCharacters));
}

Status TextReader::end() {
  if (skip_ws()) return std::unexpected(peek_error(Syntax::TrailingCharacters));
  return {};
}

// Called with the cursor on the bracket, so the error points there. A count starting at n allows n
// - 1 containers open at once. This bounds the recursion of parse_tree, and a leave_nesting must
// follow for each container read.
Status TextReader::enter_nesting() {
  if (--remaining_depth_ == 0) return std::unexpected(peek_error(Syntax::RecursionLimitExceeded));
  return {};
}

// Counts before comparing, so the value over the limit is refused before it is built. A container
// counts as one besides its contents, and keys don't count: `[1,{"a":2}]` makes four.
Status TextReader::count_value() {
  if (++values_built_ > max_values_) return std::unexpected(peek_error(Syntax::ValueLimitExceeded));
  return {};
}

template <class Tree>
std::expected<Tree, Error> TextReader::parse_tree() {
  const auto c = skip_ws();
  if (!c) return std::unexpected(peek_error(Syntax::EofWhileParsingValue));
  VORN_TRY(count_value());
  switch (*c) {
    case 'n':
      eat();
      if (auto ok = parse_ident("ull"); !ok) return std::unexpected(ok.error());
      return Tree(nullptr);
    case 't':
      eat();
      VORN_TRY(parse_ident("rue"));
      return Tree(true);
    case 'f':
      eat();
      VORN_TRY(parse_ident("alse"));
      return Tree(false);
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      const bool positive = *c != '-';
      if (!positive) eat();
      auto number = VORN_TRY(parse_number(positive));
      switch (number.kind) {
        case Number::Kind::Unsigned: return Tree(number.u);
        case Number::Kind::Signed: return Tree(number.i);
        case Number::Kind::Float: return Tree(number.f);
      }
      return Tree(nullptr);
    }
    case '"': {
      eat();
      auto text = VORN_TRY(parse_string());
      return Tree(std::string(text));
    }
    case '[': {
      VORN_TRY(enter_nesting());
      eat();
      Tree array = Tree::array();
      bool first = true;
      for (;;) {
        auto more = VORN_TRY(next_element(first));
        if (!more) break;
        auto element = parse_tree<Tree>();
        if (!element) return element;
        array.push_back(std::move(*element));
      }
      // Errors in the loop return without giving the level back, so the depth count is right only
      // while reading succeeds.
      leave_nesting();
      VORN_TRY(end_array());
      return array;
    }
    case '{': {
      VORN_TRY(enter_nesting());
      eat();
      Tree object = Tree::object();
      bool first = true;
      for (;;) {
        auto more = VORN_TRY(next_key(first));
        if (!more) break;
        eat();
        auto key = VORN_TRY(parse_string());
        // Copied before the value is read, since a string inside the value would clear scratch_
        // under the view.
        std::string name(key);
        auto& members = object.template get_ref<typename Tree::object_t&>();
        // ordered_json keeps its members in a vector, and emplace_back adds to it without a
        // lookup: members stay in the order of the text and a key given twice is kept twice.
        if constexpr (std::is_same_v<Tree, nlohmann::ordered_json>) {
          VORN_TRY(parse_colon());
          auto value = parse_tree<Tree>();
          if (!value) return value;
          members.emplace_back(std::move(name), std::move(*value));
        } else {
          // This tree holds one value for each key, so a key given twice would silently lose its first value: it
          // is refused at the place the text repeats it. Keys are compared with their escapes undone, so "a" and
          // "\u0061" are one key.
          const auto place = members.lower_bound(name);
          // lower_bound gives the first key not less than `name`, so one comparison settles it. In
          // `{"a":1,"a":2}` the second key is refused before its colon, at column 10.
          if (place != members.end() && place->first == name) {
            return std::unexpected(fix_position(duplicate_field(name)));
          }
          VORN_TRY(parse_colon());
          auto value = parse_tree<Tree>();
          if (!value) return value;
          // `place` still holds: the value was built as a tree of its own, so `members` hasn't
          // changed since the search, and the hint spares a second one.
          members.emplace_hint(place, std::move(name), std::move(*value));
        }
      }
      leave_nesting();
      VORN_TRY(end_object());
      return object;
    }
    default: return std::unexpected(peek_error(Syntax::ExpectedSomeValue));
  }
}

// The template's body is in this source file, so code elsewhere can link only to the tree types
// instantiated here; a further type needs a line of its own.
template std::expected<nlohmann::json, Error> TextReader::parse_tree<nlohmann::json>();
template std::expected<nlohmann::ordered_json, Error> TextReader::parse_tree<nlohmann::ordered_json>();

}  // namespace vorn::json
