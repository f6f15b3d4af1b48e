/*
 * Turns C++ values into JSON and back through static functions chosen at compile time: a
 * container's codec calls the codec of its elements, a record's that of each field, and the Codec
 * specializations at the end tie a type to its codec. Text reading moves one shared TextReader
 * forward, while tree reading walks a parsed value and gives errors without a place. In text,
 * lists, maps, records and unions enter a nesting level, take the bracket, read the inside, leave
 * the level and look for the closing bracket, and the first failure wins. After a failure the
 * target may be partly filled, so callers must go by the status.
 */
#pragma once

// The readers and writers behind every JSON form: one codec per kind of value, chosen from the C++ type
// (`Codec<T>`) or from a field's refinement. Each codec reads JSON text through a TextReader, reads a parsed
// tree (the page's argument values, or a value held back whole), and writes through a Writer.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/error.hpp"
#include "core/json/form.hpp"
#include "core/json/text_reader.hpp"
#include "core/json/writer.hpp"

namespace vorn::json {

// Where a parsed tree came from. The two differ only in how an array form with too many elements is refused.
enum class TreeSource {
  // Refused with "fewer elements in array".
  Argument,  // a command's argument value as the page sent it
  // Refused with the number the form takes, as in "2 elements in sequence".
  Held,      // a value held back whole before it was read, such as a tagged union's body
};

// How the failure sentences name a tree node.
template <class Tree>
std::string found_in(const Tree& v) {
  switch (v.type()) {
    case nlohmann::detail::value_t::null: return found_null();
    case nlohmann::detail::value_t::boolean: return found_bool(v.template get<bool>());
    case nlohmann::detail::value_t::number_unsigned: return found_unsigned(v.template get<std::uint64_t>());
    case nlohmann::detail::value_t::number_integer: {
      const auto i = v.template get<std::int64_t>();
      // A tree built from a signed C++ integer can hold 5 as a signed number; it is worded like
      // the unsigned 5 that parsing gives.
      return i >= 0 ? found_unsigned(static_cast<std::uint64_t>(i)) : found_signed(i);
    }
    case nlohmann::detail::value_t::number_float: return found_float(v.template get<double>());
    case nlohmann::detail::value_t::string: return found_string(v.template get_ref<const std::string&>());
    case nlohmann::detail::value_t::array: return found_sequence();
    case nlohmann::detail::value_t::object: return found_map();
    // What is left are the library's own kinds, such as binary values, which JSON text can't
    // produce.
    default: return "byte array";
  }
}

// The number in a node, or none for any other kind, which leaves the wording of the refusal to the
// caller.
template <class Tree>
std::optional<Number> number_in(const Tree& v) {
  Number n;
  switch (v.type()) {
    case nlohmann::detail::value_t::number_unsigned:
      n.kind = Number::Kind::Unsigned;
      n.u = v.template get<std::uint64_t>();
      return n;
    case nlohmann::detail::value_t::number_integer:
      n.i = v.template get<std::int64_t>();
      // Zero and above are filed as Unsigned, so Signed stands for negative numbers here, and
      // take_integer needs just one bound per kind.
      if (n.i >= 0) {
        n.kind = Number::Kind::Unsigned;
        n.u = static_cast<std::uint64_t>(n.i);
      } else {
        n.kind = Number::Kind::Signed;
      }
      return n;
    case nlohmann::detail::value_t::number_float:
      n.kind = Number::Kind::Float;
      n.f = v.template get<double>();
      return n;
    default: return std::nullopt;
  }
}

namespace detail {

inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

// The first character alone decides between reading a number and the invalid-type failure.
inline bool starts_number(unsigned char c) { return c == '-' || (c >= '0' && c <= '9'); }

// "invalid length N, expected M elements in sequence": the wording for a held-back array with too many elements.
inline std::string elements_in_sequence(std::size_t count) {
  return count == 1 ? "1 element in sequence" : std::to_string(count) + " elements in sequence";
}

// A number where one is wanted; anything else is the invalid-type failure naming `expected`.
[[nodiscard]] inline std::expected<Number, Error> text_number(TextReader& r, std::string_view expected) {
  // skip_ws shows the next character without taking it, so the failures below can still point at
  // it.
  const auto c = r.skip_ws();
  if (!c) return fail(r.peek_error(Syntax::EofWhileParsingValue));
  if (*c == '-') {
    // The sign is taken here and handed on as the flag: for -5, parse_number(false) starts at the
    // 5. Without a sign the first digit is left for it.
    r.eat();
    return r.parse_number(false);
  }
  if (starts_number(*c)) return r.parse_number(true);
  return fail(r.peek_invalid_type(expected));
}

// A string where one is wanted.
[[nodiscard]] inline std::expected<std::string_view, Error> text_string(TextReader& r, std::string_view expected) {
  // The answer is a view of the text; callers in this header copy or use it before they move the
  // reader on.
  const auto c = r.skip_ws();
  if (!c) return fail(r.peek_error(Syntax::EofWhileParsingValue));
  if (*c != '"') return fail(r.peek_invalid_type(expected));
  r.eat();
  return r.parse_string();
}

template <class I>
constexpr std::string_view integer_name() {
  // Compares exact types, not widths: where std::int64_t is long, a long long matches none of
  // these and stops at the assertion.
  if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<I, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<I, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<I, std::int64_t>) return "i64";
  else static_assert(sizeof(I) == 0, "integers are read at a fixed width: use the <cstdint> types");
}

template <class I>
Status take_integer(const Number& n, std::string_view name, I& out) {
  switch (n.kind) {
    case Number::Kind::Unsigned:
      // Compared in 64 bits, before narrowing: for u8, 255 passes and 300 is refused instead of
      // wrapping to 44.
      if (n.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
        return fail(invalid_value(found_unsigned(n.u), name));
      }
      out = static_cast<I>(n.u);
      return {};
    case Number::Kind::Signed:
      // A negative number can't fit an unsigned type, so there is no bound to test.
      if constexpr (std::is_unsigned_v<I>) {
        return fail(invalid_value(found_signed(n.i), name));
      } else {
        // For i8, -128 passes and -129 is refused.
        if (n.i < static_cast<std::int64_t>(std::numeric_limits<I>::min())) {
          return fail(invalid_value(found_signed(n.i), name));
        }
        out = static_cast<I>(n.i);
        return {};
      }
    // A fraction or exponent form is not rounded: a number held as Float is refused even when its
    // value is whole.
    case Number::Kind::Float: return fail(invalid_type(found_float(n.f), name));
  }
  return {};
}

// Converts without a range check; an integer with more digits than F holds is rounded, so 16777217
// becomes 16777216 as a 32-bit float.
template <class F>
F float_of(const Number& n) {
  switch (n.kind) {
    case Number::Kind::Unsigned: return static_cast<F>(n.u);
    case Number::Kind::Signed: return static_cast<F>(n.i);
    case Number::Kind::Float: return static_cast<F>(n.f);
  }
  return 0;
}

}  // namespace detail

// The codec a record's field was declared with; it may differ from Codec of the member's type.
template <class F>
using codec_of = typename std::decay_t<F>::codec;

// Reached only by a type that no specialization below accepts. The condition depends on T, so it
// fails when such a type is used and not when this header is included.
template <class T>
struct Codec {
  static_assert(sizeof(T) == 0, "this type has no JSON form: give it one with json_form(json::For<T>)");
};

struct BoolCodec {
  static constexpr std::string_view expected = "a boolean";

  static Status read(TextReader& r, bool& out) {
    const auto c = r.skip_ws();
    if (!c) return detail::fail(r.peek_error(Syntax::EofWhileParsingValue));
    // The first letter decides which word is due, and parse_ident checks the rest of it.
    if (*c == 't' || *c == 'f') {
      r.eat();
      if (auto ok = r.parse_ident(*c == 't' ? "rue" : "alse"); !ok) return ok;
      out = *c == 't';
      return {};
    }
    return detail::fail(r.peek_invalid_type(expected));
  }
  // The tree source is unnamed because a plain value reads the same from either; the parameter
  // stays so that containers can call any codec alike.
  template <class Tree>
  static Status read(const Tree& v, TreeSource, bool& out) {
    if (!v.is_boolean()) return detail::fail(invalid_type(found_in(v), expected));
    out = v.template get<bool>();
    return {};
  }
  static void write(Writer& w, bool value) { w.boolean(value); }
};

// Usize changes just the name used in failures; the range is still that of I.
template <class I, bool Usize = false>
struct IntegerCodec {
  static constexpr std::string_view expected = Usize ? std::string_view("usize") : detail::integer_name<I>();

  static Status read(TextReader& r, I& out) {
    auto n = detail::text_number(r, expected);
    if (!n) return detail::fail(n.error());
    // take_integer sees a number without its place in the text, so the reader adds it here.
    if (auto ok = detail::take_integer(*n, expected, out); !ok) return detail::fail(r.fix_position(ok.error()));
    return {};
  }
  template <class Tree>
  static Status read(const Tree& v, TreeSource, I& out) {
    const auto n = number_in(v);
    if (!n) return detail::fail(invalid_type(found_in(v), expected));
    return detail::take_integer(*n, expected, out);
  }
  static void write(Writer& w, I value) {
    // Widened to 64 bits by signedness, so small types such as std::uint8_t are written as numbers
    // and not as characters.
    if constexpr (std::is_signed_v<I>) {
      w.integer(static_cast<std::int64_t>(value));
    } else {
      w.integer(static_cast<std::uint64_t>(value));
    }
  }
};

// Any JSON number, integers included, converted to the width.
template <class F>
struct FloatCodec {
  static constexpr std::string_view expected = sizeof(F) == 4 ? "f32" : "f64";

  static Status read(TextReader& r, F& out) {
    auto n = detail::text_number(r, expected);
    if (!n) return detail::fail(n.error());
    // Unlike an integer field, this takes 3 as well as 3.5.
    out = detail::float_of<F>(*n);
    return {};
  }
  template <class Tree>
  static Status read(const Tree& v, TreeSource, F& out) {
    const auto n = number_in(v);
    if (!n) return detail::fail(invalid_type(found_in(v), expected));
    out = detail::float_of<F>(*n);
    return {};
  }
  static void write(Writer& w, F value) { w.number(value); }
};

struct StringCodec {
  static constexpr std::string_view expected = "a string";

  static Status read(TextReader& r, std::string& out) {
    auto text = detail::text_string(r, expected);
    if (!text) return detail::fail(text.error());
    // Copies the text, since the view belongs to the reader.
    out.assign(*text);
    return {};
  }
  template <class Tree>
  static Status read(const Tree& v, TreeSource, std::string& out) {
    if (!v.is_string()) return detail::fail(invalid_type(found_in(v), expected));
    out = v.template get_ref<const std::string&>();
    return {};
  }
  static void write(Writer& w, const std::string& value) { w.string(value); }
};

struct PathCodec {
  static constexpr std::string_view expected = "path string";

  static Status read(TextReader& r, std::filesystem::path& out) {
    auto text = detail::text_string(r, expected);
    if (!text) return detail::fail(text.error());
    // The text becomes the path's native bytes as it stands, without normalizing it.
    out = std::filesystem::path(std::string(*text));
    return {};
  }
  template <class Tree>
  static Status read(const Tree& v, TreeSource, std::filesystem::path& out) {
    if (!v.is_string()) return detail::fail(invalid_type(found_in(v), expected));
    out = std::filesystem::path(v.template get_ref<const std::string&>());
    return {};
  }
  static void write(Writer& w, const std::filesystem::path& value) {
    // A file name can be any run of bytes on Unix, but JSON text must be UTF-8, so such a path
    // can't be written faithfully.
    if (!is_utf8(value.native())) {
      // The failure is recorded in the writer because write returns nothing; the null still fills
      // the place where a value is due.
      w.fail(Error{"path contains invalid UTF-8 characters"});
      w.null();
      return;
    }
    w.string(value.native());
  }
};

// A byte list as one string of two hex digits per byte. Reading is lenient: pairs that are not two hex digits
// are passed over and a last odd character is ignored.
struct HexBytesCodec {
  static constexpr std::string_view expected = "a string";

  // "4aZZ0f7" gives the bytes 4a and 0f: the pair ZZ is passed over and the last 7 has no partner.
  static std::vector<std::uint8_t> decode(std::string_view text) {
    const auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      // Lies outside 0 to 15, so the caller can tell a bad character from the digit 0.
      return -1;
    };
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    // Steps by two even after a bad pair, so the later pairs keep their alignment. The i + 1 test
    // drops an odd last character and handles empty text.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
      const int high = digit(text[i]);
      const int low = digit(text[i + 1]);
      if (high >= 0 && low >= 0) bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
  }
  static Status read(TextReader& r, std::vector<std::uint8_t>& out) {
    auto text = detail::text_string(r, expected);
    if (!text) return detail::fail(text.error());
    out = decode(*text);
    return {};
  }
  template <class Tree>
  static Status read(const Tree& v, TreeSource, std::vector<std::uint8_t>& out) {
    if (!v.is_string()) return detail::fail(invalid_type(found_in(v), expected));
    out = decode(v.template get_ref<const std::string&>());
    return {};
  }
  static void write(Writer& w, const std::vector<std::uint8_t>& bytes) {
    // Lower case only: "4A" reads as the same byte but is written back as "4a".
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
      text += kHex[b >> 4];
      text += kHex[b & 0xf];
    }
    w.string(text);
  }
};

// Null or absent reads as empty; empty is written as null.
template <class C>
struct OptionalCodec {
  template <class T>
  static Status read(TextReader& r, std::optional<T>& out) {
    // At the end of the text this comparison is false, so the inner codec reports the missing
    // value.
    if (r.skip_ws() == 'n') {
      r.eat();
      if (auto ok = r.parse_ident("ull"); !ok) return ok;
      out.reset();
      return {};
    }
    // The inner codec fills a fresh value, so nothing of an earlier one remains. If it fails, the
    // optional still holds that value.
    return C::read(r, out.emplace());
  }
  template <class Tree, class T>
  static Status read(const Tree& v, TreeSource source, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    // The source goes along because the inner value may be a record read from an array.
    return C::read(v, source, out.emplace());
  }
  template <class T>
  static void write(Writer& w, const std::optional<T>& value) {
    if (value) {
      C::write(w, *value);
    } else {
      w.null();
    }
  }
};

// Reads null as a quiet NaN and anything else as a plain float, so the member itself needs no
// optional. NaN is unequal to itself, so test for it with std::isnan and not with ==.
template <class F>
  requires std::floating_point<F>
struct NotMeasuredCodec<F> {
  static Status read(TextReader& r, F& out) {
    if (r.skip_ws() == 'n') {
      r.eat();
      if (auto ok = r.parse_ident("ull"); !ok) return ok;
      out = std::numeric_limits<F>::quiet_NaN();
      return {};
    }
    return FloatCodec<F>::read(r, out);
  }
  template <class Tree>
  static Status read(const Tree& v, TreeSource source, F& out) {
    if (v.is_null()) {
      out = std::numeric_limits<F>::quiet_NaN();
      return {};
    }
    return FloatCodec<F>::read(v, source, out);
  }
  static void write(Writer& w, F value) { w.number(value); }
};

template <class C>
struct SequenceCodec {
  static constexpr std::string_view expected = "a sequence";

  // Replaces the list's contents with the array's elements, in order.
  template <class T>
  static Status read(TextReader& r, std::vector<T>& out) {
    const auto c = r.skip_ws();
    if (!c) return detail::fail(r.peek_error(Syntax::EofWhileParsingValue));
    if (*c != '[') return detail::fail(r.peek_invalid_type(expected));
    // Counted before the bracket is taken. If it is refused, reading stops here without a matching
    // leave_nesting.
    if (auto ok = r.enter_nesting(); !ok) return ok;
    r.eat();
    out.clear();
    Status result;
    bool first = true;
    for (;;) {
      // `first` lets the reader tell the first element from those that need a comma before them; a
      // false answer means the closing bracket was reached.
      auto more = r.next_element(first);
      if (!more) {
        result = detail::fail(more.error());
        break;
      }
      if (!*more) break;
      // Each element is read in place at the end of the list, so a failed one stays there as the
      // last item.
      if (result = C::read(r, out.emplace_back()); !result) break;
    }
    r.leave_nesting();
    const auto closed = r.end_array();
    // A missing bracket is reported only when the elements were fine; otherwise their own failure
    // stands.
    if (result && !closed) result = closed;
    // An inner failure that still has no place gets one here.
    if (!result) return detail::fail(r.fix_position(result.error()));
    return {};
  }
  template <class Tree, class T>
  static Status read(const Tree& v, TreeSource source, std::vector<T>& out) {
    if (!v.is_array()) return detail::fail(invalid_type(found_in(v), expected));
    out.clear();
    out.reserve(v.size());
    for (const auto& element : v) {
      // Stops at the first bad element.
      if (auto ok = C::read(element, source, out.emplace_back()); !ok) return ok;
    }
    return {};
  }
  template <class T>
  static void write(Writer& w, const std::vector<T>& values) {
    w.begin_array();
    for (const auto& value : values) C::write(w, value);
    w.end_array();
  }
};

// Applies the null rule to each element: [1.5, null] reads as 1.5 and NaN, while null in place of
// the whole list is refused.
template <class F>
  requires std::floating_point<F>
struct NotMeasuredCodec<std::vector<F>> : SequenceCodec<NotMeasuredCodec<F>> {
};

// The key of a map: a text, or the name of an enumeration value.
template <class K>
struct KeyCodec;

template <>
struct KeyCodec<std::string> {
  // Takes any text, the empty one included, so it doesn't fail.
  static Status from_name(std::string_view name, std::string& out) {
    out.assign(name);
    return {};
  }
  // A view into the key itself, valid as long as the map entry is.
  static std::string_view name_of(const std::string& key) { return key; }
};

// K needs a KeyCodec and an ordering; C reads and writes the values.
template <class K, class C>
struct MapCodec {
  static constexpr std::string_view expected = "a map";

  template <class V>
  static Status read(TextReader& r, std::map<K, V>& out) {
    const auto c = r.skip_ws();
    if (!c) return detail::fail(r.peek_error(Syntax::EofWhileParsingValue));
    if (*c != '{') return detail::fail(r.peek_invalid_type(expected));
    if (auto ok = r.enter_nesting(); !ok) return ok;
    r.eat();
    out.clear();
    Status result;
    bool first = true;
    for (;;) {
      auto more = r.next_key(first);
      if (!more) {
        result = detail::fail(more.error());
        break;
      }
      if (!*more) break;
      // next_key stops at the key's opening quote, and parse_string expects to start just after
      // it.
      r.eat();
      auto name = r.parse_string();
      if (!name) {
        result = detail::fail(name.error());
        break;
      }
      K key{};
      // The name is a view of the reader's text, so it is turned into a key before the colon and
      // the value are read.
      if (auto ok = KeyCodec<K>::from_name(*name, key); !ok) {
        result = detail::fail(r.fix_position(ok.error()));
        break;
      }
      if (result = r.parse_colon(); !result) break;
      // A key given twice keeps its later value, as maps have no fields to refuse.
      V value{};
      // Reading into a fresh value keeps anything stored earlier under the same key from mixing
      // in.
      if (result = C::read(r, value); !result) break;
      out.insert_or_assign(std::move(key), std::move(value));
    }
    r.leave_nesting();
    const auto closed = r.end_object();
    // The entries' own failure wins over a missing brace.
    if (result && !closed) result = closed;
    if (!result) return detail::fail(r.fix_position(result.error()));
    return {};
  }
  template <class Tree, class V>
  static Status read(const Tree& v, TreeSource source, std::map<K, V>& out) {
    if (!v.is_object()) return detail::fail(invalid_type(found_in(v), expected));
    out.clear();
    for (const auto& [name, element] : v.items()) {
      K key{};
      if (auto ok = KeyCodec<K>::from_name(name, key); !ok) return ok;
      V value{};
      if (auto ok = C::read(element, source, value); !ok) return ok;
      out.insert_or_assign(std::move(key), std::move(value));
    }
    return {};
  }
  template <class V>
  static void write(Writer& w, const std::map<K, V>& values) {
    w.begin_object();
    // std::map iterates in key order, so the output doesn't depend on the order of insertion;
    // enumeration keys follow their numeric value and not their name.
    for (const auto& [key, value] : values) {
      w.key(KeyCodec<K>::name_of(key));
      C::write(w, value);
    }
    w.end_object();
  }
};

// Reads a described struct from an object by key or from an array by field order, and writes it as
// an object. Both object readers end in finish, which settles the fields that were not given.
template <class T>
struct RecordCodec {
  static const auto& form() { return form_of<T>(); }

  static Status read(TextReader& r, T& out) {
    const auto& f = form();
    const auto c = r.skip_ws();
    if (!c) return detail::fail(r.peek_error(Syntax::EofWhileParsingValue));
    if (*c != '[' && *c != '{') return detail::fail(r.peek_invalid_type(f.expecting));
    // The level entered here is left below on success and failure alike, since both readers return
    // to this function.
    if (auto ok = r.enter_nesting(); !ok) return ok;
    r.eat();
    Status result = *c == '[' ? read_positional(r, out) : read_keyed(r, out);
    r.leave_nesting();
    // The closing bracket is looked for even after a failure: a failure without a place takes the place
    // reached here.
    const auto closed = *c == '[' ? r.end_array() : r.end_object();
    if (result && !closed) result = closed;
    if (!result) return detail::fail(r.fix_position(result.error()));
    return {};
  }

  template <class Tree>
  static Status read(const Tree& v, TreeSource source, T& out) {
    const auto& f = form();
    if (v.is_array()) return read_positional(v.template get_ref<const typename Tree::array_t&>(), 0, source, out);
    if (!v.is_object()) return detail::fail(invalid_type(found_in(v), f.expecting));
    // One flag per declared field: it catches a key given twice and tells finish what is missing.
    std::array<bool, kSize> seen{};
    for (const auto& [key, value] : v.template get_ref<const typename Tree::object_t&>()) {
      const std::size_t index = f.find(key);
      // find answers the number of fields when no key matches.
      if (index == f.size) {
        if (f.refuses_unknown_keys) return detail::fail(unknown_field(key, f.accepted));
        continue;
      }
      // An nlohmann::json object can't hold a key twice, but the ordered body TaggedCodec collects
      // can, and it is refused here.
      if (seen[index]) return detail::fail(duplicate_field(f.key_of(index)));
      Status result;
      const auto& field_value = value;  // a plain reference: clang before 16 can't capture a structured binding
      // Each field has its own C++ type, so a run-time index can't name its codec; with_field
      // calls this code with the one field it picks.
      f.with_field(index, [&](const auto& field) {
        result = codec_of<decltype(field)>::read(field_value, source, out.*field.member);
      });
      if (!result) return result;
      seen[index] = true;
    }
    return finish(seen, out);
  }

  // The fields from `array[first]` on, in declared order.
  template <class Array>
  static Status read_positional(const Array& array, std::size_t first, TreeSource source, T& out) {
    const auto& f = form();
    // `next` walks the array and `index` the declared fields; they part when `first` isn't 0 or
    // when the array runs out.
    std::size_t next = first;
    std::size_t index = 0;
    Status result;
    f.each_field([&](const auto& field) {
      // each_field visits every field, so after a failure the remaining ones are passed over here.
      if (!result) return;
      if (next < array.size()) {
        result = codec_of<decltype(field)>::read(array[next++], source, out.*field.member);
      } else if (field.fallback) {
        // A short array is accepted as long as the fields left over have fallbacks.
        out.*field.member = *field.fallback;
      } else {
        // The length reported is the number of elements that were there: two elements for three
        // required fields give 2. An optional field without a fallback is refused here too, unlike
        // in finish.
        result = detail::fail(invalid_length(index, with_elements(f.expecting, f.size)));
      }
      ++index;
    });
    if (!result) return result;
    // Surplus elements are refused after every field was read, so a bad element is reported before
    // the wrong length.
    if (next < array.size()) {
      const std::size_t given = array.size() - first;
      return detail::fail(invalid_length(
          given, source == TreeSource::Argument ? "fewer elements in array" : detail::elements_in_sequence(f.size)));
    }
    return {};
  }

  static void write(Writer& w, const T& value) {
    w.begin_object();
    write_fields(w, value);
    w.end_object();
  }

  // Writes the fields without the braces, so that TaggedCodec can put its tag into the same
  // object.
  static void write_fields(Writer& w, const T& value) {
    form().each_field([&](const auto& field) {
      const auto& member = value.*field.member;
      // A field left out here is given the same fallback when read back from an object. Both
      // pointers to the fallback are tested before the comparison is called.
      if (field.equals_fallback && field.fallback && field.equals_fallback(member, *field.fallback)) return;
      // An optional is judged by presence alone; the test for emptiness is compiled only for other
      // types that have empty(), such as strings and lists.
      if constexpr (is_optional_v<std::decay_t<decltype(member)>>) {
        if (field.omitted_when_absent && !member) return;
      } else if constexpr (requires { member.empty(); }) {
        if (field.omitted_when_empty && member.empty()) return;
      }
      w.key(field.key);
      codec_of<decltype(field)>::write(w, member);
    });
  }

 private:
  // The field count as a compile-time constant, needed as the size of the `seen` array.
  static constexpr std::size_t kSize = std::decay_t<decltype(form_of<T>())>::size;

  // Reads the keys up to the closing brace, which it leaves for read to take.
  static Status read_keyed(TextReader& r, T& out) {
    const auto& f = form();
    std::array<bool, kSize> seen{};
    bool first = true;
    for (;;) {
      auto more = r.next_key(first);
      if (!more) return detail::fail(more.error());
      if (!*more) break;
      r.eat();
      auto key = r.parse_string();
      if (!key) return detail::fail(key.error());
      // Looked up at once, while the view of the key is still good.
      const std::size_t index = f.find(*key);
      if (index == kSize) {
        // Refused before the value is looked at; a form that allows unknown keys has the value
        // skipped without storing it.
        if (f.refuses_unknown_keys) return detail::fail(unknown_field(*key, f.accepted));
        if (auto ok = r.parse_colon(); !ok) return ok;
        if (auto ok = r.skip_value(); !ok) return ok;
        continue;
      }
      // Checked before the value is read, so the first value is not overwritten by the second.
      if (seen[index]) return detail::fail(duplicate_field(f.key_of(index)));
      if (auto ok = r.parse_colon(); !ok) return ok;
      Status result;
      f.with_field(index, [&](const auto& field) { result = codec_of<decltype(field)>::read(r, out.*field.member); });
      if (!result) return result;
      seen[index] = true;
    }
    return finish(seen, out);
  }

  // Fills the fields from the array in declared order. It doesn't look for surplus elements:
  // read's end_array is what meets them.
  static Status read_positional(TextReader& r, T& out) {
    const auto& f = form();
    bool first = true;
    std::size_t index = 0;
    Status result;
    f.each_field([&](const auto& field) {
      if (!result) return;
      // Once the array has ended, each field still to come asks again and gets the same answer, so
      // it goes to its fallback.
      auto more = r.next_element(first);
      if (!more) {
        result = detail::fail(more.error());
      } else if (*more) {
        result = codec_of<decltype(field)>::read(r, out.*field.member);
      } else if (field.fallback) {
        out.*field.member = *field.fallback;
      } else {
        // As with a tree, the length is the count of elements found before the array ended.
        result = detail::fail(invalid_length(index, with_elements(f.expecting, kSize)));
      }
      ++index;
    });
    return result;
  }

  // After the last key: the first required field not met, in declared order; the others take their defaults.
  static Status finish(const std::array<bool, kSize>& seen, T& out) {
    std::size_t index = 0;
    Status result;
    form().each_field([&](const auto& field) {
      // index++ runs for every field until one fails; after that it no longer matters, because the
      // rest return before using it.
      if (!result || seen[index++]) return;
      using Member = typename std::decay_t<decltype(field)>::member_type;
      // The fallback comes first, so an optional field that has one takes it instead of becoming
      // empty.
      if (field.fallback) {
        out.*field.member = *field.fallback;
      } else if constexpr (is_optional_v<Member>) {
        // Clears what the member may have held from before.
        out.*field.member = std::nullopt;
      } else {
        result = detail::fail(missing_field(field.key));
      }
    });
    return result;
  }
};

// Reads the name of an enumeration value and answers the value; with `known_only`, a name the enumeration's
// catch-all would take is refused.
template <class E>
Status enum_from_name(std::string_view name, E& out, bool known_only = false) {
  const auto& f = form_of<E>();
  // find may answer the catch-all for a name it doesn't know, while find_known answers nothing.
  const auto value = known_only ? f.find_known(name) : f.find(name);
  // `out` is left as it was, and the failure lists the names that are accepted.
  if (!value) return detail::fail(unknown_variant(name, f.accepted));
  out = *value;
  return {};
}

// A JSON string naming the value, or an object whose one key names it and whose value is null. `KnownOnly` refuses
// a name the enumeration's catch-all would take.
template <class E, bool KnownOnly = false>
struct EnumCodec {
  // From text, {"NAME": null} is checked token by token; after the null only the closing brace is
  // allowed, so a second key is refused.
  static Status read(TextReader& r, E& out) {
    const auto c = r.skip_ws();
    if (!c) return detail::fail(r.peek_error(Syntax::EofWhileParsingValue));
    if (*c == '"') return read_name(r, out);
    // Anything that opens neither form is a syntax failure here, whereas the tree reader calls it
    // an invalid type.
    if (*c != '{') return detail::fail(r.peek_error(Syntax::ExpectedSomeValue));
    if (auto ok = r.enter_nesting(); !ok) return ok;
    r.eat();
    if (auto ok = read_name(r, out); !ok) return ok;
    if (auto ok = r.parse_colon(); !ok) return ok;
    const auto content = r.skip_ws();
    if (!content) return detail::fail(r.peek_error(Syntax::EofWhileParsingValue));
    // The value of the single key carries no data, so nothing but null is taken.
    if (*content != 'n') return detail::fail(r.peek_invalid_type("unit"));
    r.eat();
    if (auto ok = r.parse_ident("ull"); !ok) return ok;
    r.leave_nesting();
    const auto close = r.skip_ws();
    if (!close) return detail::fail(r.error(Syntax::EofWhileParsingObject));
    if (*close != '}') return detail::fail(r.error(Syntax::ExpectedSomeValue));
    r.eat();
    return {};
  }

  template <class Tree>
  static Status read(const Tree& v, TreeSource, E& out) {
    // Stays null for a plain string, which has no content to check.
    const Tree* content = nullptr;
    std::string_view name;
    if (v.is_object()) {
      // Neither an empty object nor one with two keys says which value is meant.
      if (v.size() != 1) return detail::fail(invalid_value(found_map(), "map with a single key"));
      const auto& only = *v.template get_ref<const typename Tree::object_t&>().begin();
      name = only.first;
      content = &only.second;
    } else if (v.is_string()) {
      name = v.template get_ref<const std::string&>();
    } else {
      return detail::fail(invalid_type(found_in(v), "string or map"));
    }
    // The name is judged before the content, so an unknown name is reported even when its content
    // is wrong too.
    if (auto ok = enum_from_name(name, out, KnownOnly); !ok) return ok;
    if (content && !content->is_null()) return detail::fail(invalid_type(found_in(*content), "unit"));
    return {};
  }

  // Written as a plain string, whichever of the two forms it was read from.
  static void write(Writer& w, E value) { w.string(form_of<E>().name_of(value)); }

 private:
  static Status read_name(TextReader& r, E& out) {
    auto name = detail::text_string(r, "variant identifier");
    if (!name) return detail::fail(name.error());
    // enum_from_name knows nothing of the text, so the place is added here.
    if (auto ok = enum_from_name(*name, out, KnownOnly); !ok) return detail::fail(r.fix_position(ok.error()));
    return {};
  }
};

// An enumeration whose catch-all serves records written by other versions: what a caller asks for names only values
// that exist.
template <class E>
using KnownNameCodec = EnumCodec<E, true>;

template <class E>
  requires std::is_enum_v<E>
struct KeyCodec<E> {
  // Map keys use the lenient lookup: a name the catch-all takes is accepted as a key.
  static Status from_name(std::string_view name, E& out) { return enum_from_name(name, out); }
  static std::string_view name_of(E key) { return form_of<E>().name_of(key); }
};

// A union read as {TAG: name, fields…} or [name, fields…]. The variant's body is read as a value held back whole,
// so failures in it carry no place of their own: they take the place of the record or list that holds the union.
template <class V>
struct TaggedCodec {
  static Status read(TextReader& r, V& out) {
    const auto& f = form_of<V>();
    const auto c = r.skip_ws();
    if (!c) return detail::fail(r.peek_error(Syntax::EofWhileParsingValue));
    if (*c != '{' && *c != '[') return detail::fail(r.peek_invalid_type(f.expecting));
    if (auto ok = r.enter_nesting(); !ok) return ok;
    r.eat();
    // Empty until the tag is met, which also shows whether a second tag is a duplicate.
    std::optional<std::size_t> which;
    // An ordered tree keeps the fields as they came, so the first problem reported is the first
    // one in the text.
    nlohmann::ordered_json body = *c == '{' ? nlohmann::ordered_json::object() : nlohmann::ordered_json::array();
    Status result = *c == '{' ? read_keyed(r, which, body) : read_positional(r, which, body);
    r.leave_nesting();
    const auto closed = *c == '{' ? r.end_object() : r.end_array();
    if (result && !closed) result = closed;
    if (!result) return detail::fail(r.fix_position(result.error()));
    // Both readers refuse a union without a tag, so `which` is set once they succeed.
    return read_body(*which, body, out);
  }

  template <class Tree>
  static Status read(const Tree& v, TreeSource, V& out) {
    const auto& f = form_of<V>();
    std::optional<std::size_t> which;
    nlohmann::ordered_json body;
    if (v.is_object()) {
      body = nlohmann::ordered_json::object();
      for (const auto& [key, value] : v.template get_ref<const typename Tree::object_t&>()) {
        if (key == f.tag_key) {
          if (which) return detail::fail(duplicate_field(f.tag_key));
          if (!value.is_string()) return detail::fail(invalid_type(found_in(value), "variant identifier"));
          if (auto ok = variant_of(value.template get_ref<const std::string&>(), which); !ok) return ok;
        } else {
          // emplace_back on the underlying list of pairs doesn't look for an equal key, so a field
          // given twice survives and RecordCodec can refuse it.
          body.template get_ref<nlohmann::ordered_json::object_t&>().emplace_back(key, held(value));
        }
      }
      if (!which) return detail::fail(missing_field(f.tag_key));
    } else if (v.is_array()) {
      if (v.empty()) return detail::fail(missing_field(f.tag_key));
      const auto& name = v.front();
      if (!name.is_string()) return detail::fail(invalid_type(found_in(name), "variant identifier"));
      if (auto ok = variant_of(name.template get_ref<const std::string&>(), which); !ok) return ok;
      body = nlohmann::ordered_json::array();
      // Element 0 was the tag; the rest become a positional body that starts at the variant's
      // first field.
      for (std::size_t i = 1; i < v.size(); ++i) body.push_back(held(v[i]));
    } else {
      return detail::fail(invalid_type(found_in(v), f.expecting));
    }
    return read_body(*which, body, out);
  }

  static void write(Writer& w, const V& value) {
    const auto& f = form_of<V>();
    std::visit(
        [&](const auto& alternative) {
          w.begin_object();
          // The tag shares one object with the fields, and the reader takes that key as the tag,
          // so no alternative may have a field of the same name.
          w.key(f.tag_key);
          // Indexed by the variant's position, so the tags must be listed in the order of its
          // alternatives.
          w.string(f.tags[value.index()]);
          RecordCodec<std::decay_t<decltype(alternative)>>::write_fields(w, alternative);
          w.end_object();
        },
        value);
  }

 private:
  template <class Tree>
  static nlohmann::ordered_json held(const Tree& v) {
    // The parentheses matter: with braces the library can take the value as an initializer list
    // and wrap it in an array.
    return nlohmann::ordered_json(v);
  }

  static Status variant_of(std::string_view name, std::optional<std::size_t>& which) {
    const auto& f = form_of<V>();
    // Assigned even when the lookup fails, so an unknown name leaves it empty.
    which = f.find(name);
    if (!which) return detail::fail(unknown_variant(name, f.tags));
    return {};
  }

  static Status text_variant(TextReader& r, std::optional<std::size_t>& which) {
    auto name = detail::text_string(r, "variant identifier");
    if (!name) return detail::fail(name.error());
    if (auto ok = variant_of(*name, which); !ok) return detail::fail(r.fix_position(ok.error()));
    return {};
  }

  // The tag may come after other keys, and without it their types are unknown, so every other
  // value is parsed whole and put aside in `body`.
  static Status read_keyed(TextReader& r, std::optional<std::size_t>& which, nlohmann::ordered_json& body) {
    const auto& f = form_of<V>();
    bool first = true;
    for (;;) {
      auto more = r.next_key(first);
      if (!more) return detail::fail(more.error());
      if (!*more) break;
      r.eat();
      auto key = r.parse_string();
      if (!key) return detail::fail(key.error());
      // Copied, because the reader moves on over the colon and the value before the name is
      // stored.
      std::string name(*key);
      if (name == f.tag_key) {
        if (which) return detail::fail(duplicate_field(f.tag_key));
        if (auto ok = r.parse_colon(); !ok) return ok;
        if (auto ok = text_variant(r, which); !ok) return ok;
        continue;
      }
      if (auto ok = r.parse_colon(); !ok) return ok;
      auto value = r.parse_tree<nlohmann::ordered_json>();
      if (!value) return detail::fail(value.error());
      body.get_ref<nlohmann::ordered_json::object_t&>().emplace_back(std::move(name), std::move(*value));
    }
    if (!which) return detail::fail(missing_field(f.tag_key));
    return {};
  }

  // The tag has to be the first element here; the others go into `body` unread until the variant
  // is known.
  static Status read_positional(TextReader& r, std::optional<std::size_t>& which, nlohmann::ordered_json& body) {
    bool first = true;
    auto more = r.next_element(first);
    if (!more) return detail::fail(more.error());
    if (!*more) return detail::fail(missing_field(form_of<V>().tag_key));
    if (auto ok = text_variant(r, which); !ok) return ok;
    for (;;) {
      more = r.next_element(first);
      if (!more) return detail::fail(more.error());
      if (!*more) return {};
      auto value = r.parse_tree<nlohmann::ordered_json>();
      if (!value) return detail::fail(value.error());
      body.push_back(std::move(*value));
    }
  }

  static Status read_body(std::size_t which, const nlohmann::ordered_json& body, V& out) {
    Status result;
    // Turns the run-time index into a compile-time one: for 2, the tests for 0 and 1 are false,
    // the third reads alternative 2, and || stops there.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((I == which ? (result = read_alternative<I>(body, out), true) : false) || ...);
    }
    (std::make_index_sequence<std::variant_size_v<V>>{});
    return result;
  }

  template <std::size_t I>
  static Status read_alternative(const nlohmann::ordered_json& body, V& out) {
    using Alt = std::variant_alternative_t<I, V>;
    Alt alternative{};
    // The body is always Held, whichever source the union came from, so a surplus element in an
    // array is worded with the count the form takes.
    if (auto ok = RecordCodec<Alt>::read(body, TreeSource::Held, alternative); !ok) return ok;
    // Moved over only after a full read, so a failed body leaves `out` with its earlier value.
    out = std::move(alternative);
    return {};
  }
};

// A union read as {TAG: name, CONTENT: value} with its two keys in either order (other keys passed over), or
// as [name, value]. A variant without data may leave the content out; given, it must be null.
template <class V>
struct AdjacentCodec {
  static const auto& form() { return form_of<V>(); }

  // Both readers stop at the closing bracket and leave it to end_object or end_array here.
  static Status read(TextReader& r, V& out) {
    const auto& f = form();
    const auto c = r.skip_ws();
    if (!c) return detail::fail(r.peek_error(Syntax::EofWhileParsingValue));
    if (*c != '{' && *c != '[') return detail::fail(r.peek_invalid_type(f.expecting));
    if (auto ok = r.enter_nesting(); !ok) return ok;
    r.eat();
    Status result = *c == '{' ? read_keyed(r, out) : read_positional(r, out);
    r.leave_nesting();
    const auto closed = *c == '{' ? r.end_object() : r.end_array();
    if (result && !closed) result = closed;
    if (!result) return detail::fail(r.fix_position(result.error()));
    return {};
  }

  template <class Tree>
  static Status read(const Tree& v, TreeSource source, V& out) {
    const auto& f = form();
    if (v.is_array()) {
      if (v.size() < 1) return detail::fail(invalid_length(0, f.expecting));
      std::size_t which = 0;
      if (auto ok = variant_in(v[0], which); !ok) return ok;
      // The array form needs both elements even for a variant without data: [name, null].
      if (v.size() < 2) return detail::fail(invalid_length(1, f.expecting));
      if (auto ok = content_in(which, &v[1], source, out); !ok) return ok;
      // Checked after the content, so a failure inside the content is reported before the wrong
      // length.
      if (v.size() > 2) {
        return detail::fail(invalid_length(
            v.size(), source == TreeSource::Argument ? "fewer elements in array" : detail::elements_in_sequence(2)));
      }
      return {};
    }
    if (!v.is_object()) return detail::fail(invalid_type(found_in(v), f.expecting));
    // The tag and the content in the order met; other keys are passed over.
    std::vector<std::pair<bool, const Tree*>> relevant;
    // Holds pointers into `v`, not copies, which is enough as they are used only during this call.
    for (const auto& [key, value] : v.template get_ref<const typename Tree::object_t&>()) {
      if (key == f.tag_key) relevant.emplace_back(true, &value);
      else if (key == f.content_key) relevant.emplace_back(false, &value);
    }
    // The key at position i: true for the tag, false for the content, none past the last one.
    const auto at = [&](std::size_t i) -> std::optional<bool> {
      return i < relevant.size() ? std::optional<bool>(relevant[i].first) : std::nullopt;
    };
    if (!at(0)) return detail::fail(missing_field(f.tag_key));
    std::size_t which = 0;
    // With the tag first, the content keeps the caller's source; with the content first, it is
    // read as Held, matching the text reader, which has to put it aside.
    if (*at(0)) {
      if (auto ok = variant_in(*relevant[0].second, which); !ok) return ok;
      // The tag alone is enough for a variant without data; content_in refuses it for the others.
      if (!at(1)) return content_in(which, static_cast<const Tree*>(nullptr), source, out);
      if (*at(1)) return detail::fail(duplicate_field(f.tag_key));
      if (auto ok = content_in(which, relevant[1].second, source, out); !ok) return ok;
    } else {
      if (!at(1)) return detail::fail(missing_field(f.tag_key));
      if (!*at(1)) return detail::fail(duplicate_field(f.content_key));
      if (auto ok = variant_in(*relevant[1].second, which); !ok) return ok;
      if (auto ok = content_in(which, relevant[0].second, TreeSource::Held, out); !ok) return ok;
    }
    // One tag and one content are used up by now, so a third relevant key must repeat one of them.
    if (at(2)) return detail::fail(duplicate_field(*at(2) ? f.tag_key : f.content_key));
    return {};
  }

  static void write(Writer& w, const V& value) {
    const auto& f = form();
    w.begin_object();
    w.key(f.tag_key);
    w.string(f.tags[value.index()]);
    with_variant(value.index(), [&](const auto& variant) {
      using Variant = std::decay_t<decltype(variant)>;
      // Only a variant that carries data declares value_type; for the others the content key is
      // left out, which the readers accept.
      if constexpr (requires { typename Variant::value_type; }) {
        using Alt = typename Variant::alternative;
        w.key(f.content_key);
        Codec<typename Variant::value_type>::write(w, std::get<Alt>(value).*variant.member);
      }
    });
    w.end_object();
  }

 private:
  // Calls fn with the description at `index`. fn is compiled for every variant though it runs for
  // one, so callers choose between data and no data with if constexpr.
  template <class Fn>
  static void with_variant(std::size_t index, Fn&& fn) {
    const auto& f = form();
    std::size_t i = 0;
    // The comma fold visits the variants in order while i counts them. An index past the last one
    // calls nothing, so it must come from a lookup or from the value itself.
    std::apply([&](const auto&... variant) { ((i++ == index ? fn(variant) : void()), ...); }, f.variants);
  }

  // Gives "unit variant UNION::NAME", what a failure says was expected when a variant without data
  // is given some.
  static std::string unit_expecting(std::string_view name) {
    return "unit variant " + form().union_name + "::" + std::string(name);
  }

  static Status name_to_variant(std::string_view name, std::size_t& which) {
    const auto found = form().find(name);
    if (!found) return detail::fail(unknown_variant(name, form().tags));
    which = *found;
    return {};
  }

  template <class Tree>
  static Status variant_in(const Tree& v, std::size_t& which) {
    if (!v.is_string()) return detail::fail(invalid_type(found_in(v), "variant identifier"));
    return name_to_variant(v.template get_ref<const std::string&>(), which);
  }

  // The content of variant `which` from a tree node; `content` is null when the key was left out.
  template <class Tree>
  static Status content_in(std::size_t which, const Tree* content, TreeSource source, V& out) {
    Status result;
    with_variant(which, [&](const auto& variant) {
      using Variant = std::decay_t<decltype(variant)>;
      using Alt = typename Variant::alternative;
      if constexpr (requires { typename Variant::value_type; }) {
        if (!content) {
          result = detail::fail(missing_field(form().content_key));
          return;
        }
        // Filled on the side and moved into `out` on success, so a failed read doesn't change
        // which alternative `out` holds.
        Alt alternative{};
        result = Codec<typename Variant::value_type>::read(*content, source, alternative.*variant.member);
        if (result) out = std::move(alternative);
      } else {
        // A left-out key and an explicit null mean the same for a variant without data.
        if (content && !content->is_null()) {
          result = detail::fail(invalid_type(found_in(*content), unit_expecting(variant.name)));
          return;
        }
        // Assigned even though it carries no data, since this is what makes `out` hold the chosen
        // alternative.
        out = Alt{};
      }
    });
    return result;
  }

  static Status text_variant(TextReader& r, std::size_t& which) {
    auto name = detail::text_string(r, "variant identifier");
    if (!name) return detail::fail(name.error());
    if (auto ok = name_to_variant(*name, which); !ok) return detail::fail(r.fix_position(ok.error()));
    return {};
  }

  // The content of variant `which` straight from the text.
  static Status text_content(TextReader& r, std::size_t which, V& out) {
    Status result;
    with_variant(which, [&](const auto& variant) {
      using Variant = std::decay_t<decltype(variant)>;
      using Alt = typename Variant::alternative;
      // Used when the tag is already known: the value goes straight into its member without a tree
      // in between, and failures can point at their place in the text.
      if constexpr (requires { typename Variant::value_type; }) {
        Alt alternative{};
        result = Codec<typename Variant::value_type>::read(r, alternative.*variant.member);
        if (result) out = std::move(alternative);
      } else {
        const auto c = r.skip_ws();
        if (!c) {
          result = detail::fail(r.peek_error(Syntax::EofWhileParsingValue));
        } else if (*c != 'n') {
          result = detail::fail(r.peek_invalid_type(unit_expecting(variant.name)));
        } else {
          // Takes the n, after which parse_ident checks the rest of null.
          r.eat();
          result = r.parse_ident("ull");
          if (result) out = Alt{};
        }
      }
    });
    return result;
  }

  // The next key that is the tag (true) or the content (false), its colon not yet taken; none at the end.
  [[nodiscard]] static std::expected<std::optional<bool>, Error> next_relevant(TextReader& r, bool& first) {
    // The answer has two layers: an error when the text is broken, and an empty optional when the
    // object has ended. Keys that are neither tag nor content are skipped together with their
    // values.
    const auto& f = form();
    for (;;) {
      auto more = r.next_key(first);
      if (!more) return detail::fail(more.error());
      if (!*more) return std::optional<bool>();
      r.eat();
      auto key = r.parse_string();
      if (!key) return detail::fail(key.error());
      // Returned before the colon is taken, so that a duplicate can be refused without reading
      // into its value.
      if (*key == f.tag_key || *key == f.content_key) return std::optional<bool>(*key == f.tag_key);
      if (auto ok = r.parse_colon(); !ok) return detail::fail(ok.error());
      if (auto ok = r.skip_value(); !ok) return detail::fail(ok.error());
    }
  }

  static Status read_keyed(TextReader& r, V& out) {
    const auto& f = form();
    bool first = true;
    auto key = next_relevant(r, first);
    if (!key) return detail::fail(key.error());
    if (!*key) return detail::fail(missing_field(f.tag_key));
    std::size_t which = 0;
    if (**key) {
      if (auto ok = r.parse_colon(); !ok) return ok;
      if (auto ok = text_variant(r, which); !ok) return ok;
      key = next_relevant(r, first);
      if (!key) return detail::fail(key.error());
      // The object ended after its tag; content_in accepts that for a variant without data and
      // otherwise reports the content key as missing.
      if (!*key) return content_in(which, static_cast<const nlohmann::ordered_json*>(nullptr), TreeSource::Held, out);
      if (**key) return detail::fail(duplicate_field(f.tag_key));
      if (auto ok = r.parse_colon(); !ok) return ok;
      if (auto ok = text_content(r, which, out); !ok) return ok;
    } else {
      if (auto ok = r.parse_colon(); !ok) return ok;
      // The content came before the tag, so its type isn't known yet and it is parsed whole.
      auto content = r.parse_tree<nlohmann::ordered_json>();
      if (!content) return detail::fail(content.error());
      key = next_relevant(r, first);
      if (!key) return detail::fail(key.error());
      if (!*key) return detail::fail(missing_field(f.tag_key));
      if (!**key) return detail::fail(duplicate_field(f.content_key));
      if (auto ok = r.parse_colon(); !ok) return ok;
      if (auto ok = text_variant(r, which); !ok) return ok;
      // Read only after the tag has named the variant, so an unknown name is reported before any
      // problem in the content.
      if (auto ok = content_in(which, &*content, TreeSource::Held, out); !ok) return ok;
    }
    // Runs on to the end of the object, skipping other keys, so that read finds the closing brace
    // next; a tag or content met on the way is a duplicate.
    key = next_relevant(r, first);
    if (!key) return detail::fail(key.error());
    if (*key) return detail::fail(duplicate_field(**key ? f.tag_key : f.content_key));
    return {};
  }

  static Status read_positional(TextReader& r, V& out) {
    const auto& f = form();
    bool first = true;
    auto more = r.next_element(first);
    if (!more) return detail::fail(more.error());
    if (!*more) return detail::fail(invalid_length(0, f.expecting));
    std::size_t which = 0;
    if (auto ok = text_variant(r, which); !ok) return ok;
    more = r.next_element(first);
    if (!more) return detail::fail(more.error());
    if (!*more) return detail::fail(invalid_length(1, f.expecting));
    // Elements after the second are not looked at here; read's end_array meets them.
    return text_content(r, which, out);
  }
};

// These traits recognize which form template json_form returns for a type; the concepts below turn
// that into the choice of codec.
template <class T>
struct is_record_form : std::false_type {};
template <class T, class... F>
struct is_record_form<RecordForm<T, F...>> : std::true_type {};
template <class T>
struct is_enum_form : std::false_type {};
template <class E>
struct is_enum_form<EnumForm<E>> : std::true_type {};
template <class T>
struct is_tagged_form : std::false_type {};
template <class V>
struct is_tagged_form<TaggedForm<V>> : std::true_type {};

template <class T>
struct is_adjacent_form : std::false_type {};
template <class V, class... Variants>
struct is_adjacent_form<AdjacentForm<V, Variants...>> : std::true_type {};

// json_form is named only inside decltype, so it isn't run here. It has one return type for a
// given T, so at most one of these four concepts holds and the specializations below can't
// compete.
template <class T>
concept DescribedRecord = Described<T> && is_record_form<decltype(json_form(For<T>{}))>::value;
template <class T>
concept DescribedEnum = Described<T> && is_enum_form<decltype(json_form(For<T>{}))>::value;
template <class T>
concept DescribedUnion = Described<T> && is_tagged_form<decltype(json_form(For<T>{}))>::value;
template <class T>
concept DescribedAdjacentUnion = Described<T> && is_adjacent_form<decltype(json_form(For<T>{}))>::value;

template <>
struct Codec<bool> : BoolCodec {};
// bool counts as an integral type in C++, so it is shut out here and keeps its own codec.
template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
struct Codec<I> : IntegerCodec<I> {};
template <class F>
  requires std::floating_point<F>
struct Codec<F> : FloatCodec<F> {
};
template <>
struct Codec<std::string> : StringCodec {};
template <>
struct Codec<std::filesystem::path> : PathCodec {};
// Wrappers nest: std::optional<std::vector<float>> is read by OptionalCodec around SequenceCodec
// around FloatCodec.
template <class T>
struct Codec<std::optional<T>> : OptionalCodec<Codec<T>> {};
template <class T>
struct Codec<std::vector<T>> : SequenceCodec<Codec<T>> {};
// Only the value goes through Codec; the key is chosen by KeyCodec, which knows std::string and
// enumerations.
template <class K, class V>
struct Codec<std::map<K, V>> : MapCodec<K, Codec<V>> {};
template <DescribedRecord T>
struct Codec<T> : RecordCodec<T> {};
template <DescribedEnum T>
struct Codec<T> : EnumCodec<T> {};
template <DescribedUnion T>
struct Codec<T> : TaggedCodec<T> {};
template <DescribedAdjacentUnion T>
struct Codec<T> : AdjacentCodec<T> {};

}  // namespace vorn::json
