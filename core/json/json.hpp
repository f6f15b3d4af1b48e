#pragma once

// The one way JSON crosses the program. A type with a JSON form (see core/json/form.hpp), or a plain value
// (text, number, flag, path, list, map, optional), is read from JSON text or from a parsed tree and written
// compact or indented. Reading fails with the sentence the readers share ("missing field `codec`",
// "invalid type: null, expected f32", "duplicate field `codec` at line 1 column 27", …).

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"
#include "core/json/codec.hpp"
#include "core/json/error.hpp"
#include "core/json/form.hpp"
#include "core/json/writer.hpp"

namespace vorn::json {

// Reads one T from JSON text (a stored record, a cache, a file the program keeps). Keys are met in the order
// of the text and a key given twice is refused; failures end with " at line L column C". Nothing but white space
// may follow the value.
template <class T>
[[nodiscard]] std::expected<T, Error> read_text(std::string_view text) {
  TextReader reader(text);
  T value{};
  VORN_TRY(Codec<T>::read(reader, value));
  VORN_TRY(reader.end());
  return value;
}

// Reads one T from a parsed tree: a command's argument value (keys in ascending byte order, each once, failures
// without a place).
template <class T>
[[nodiscard]] std::expected<T, Error> read_tree(const nlohmann::json& value) {
  T out{};
  VORN_TRY(Codec<T>::read(value, TreeSource::Argument, out));
  return out;
}

// Reads one T from a value that was held back whole before it was read; differs from `read_tree` only in the
// wording for an array form with too many elements.
template <class T, class Tree>
[[nodiscard]] std::expected<T, Error> read_held(const Tree& value) {
  T out{};
  VORN_TRY(Codec<T>::read(value, TreeSource::Held, out));
  return out;
}

// Parses JSON text into a tree as the page's arguments arrive: integers stay integers (u64, or i64 when
// negative), a number with a fraction or exponent, a minus zero or more than 64 bits of digits is a float, and
// an object that gives a key twice, at any depth, is refused ("duplicate field `gain`" and the place of the second).
[[nodiscard]] std::expected<nlohmann::json, Error> parse_tree(std::string_view text);

// `parse_tree` for text from a sender that isn't trusted, building at most `max_values` values (see
// TextReader::limit_values). `values` counts what was built, so a caller can account for the tree's memory.
struct BoundedTree {
  std::expected<nlohmann::json, Error> tree;
  std::size_t values = 0;
  bool too_many_values = false;  // the text holds more than `max_values`; nothing past them was built
};
[[nodiscard]] BoundedTree parse_tree(std::string_view text, std::size_t max_values);

// Compact text: no white space, keys in declared order (ascending byte order for parsed trees).
template <class T>
[[nodiscard]] std::expected<std::string, Error> write_compact(const T& value) {
  Writer writer(Writer::Layout::Compact);
  Codec<T>::write(writer, value);
  return std::move(writer).finish();
}

// Indented text for the files the program keeps: two spaces a level, one key or element a line.
template <class T>
[[nodiscard]] std::expected<std::string, Error> write_indented(const T& value) {
  Writer writer(Writer::Layout::Indented);
  Codec<T>::write(writer, value);
  return std::move(writer).finish();
}

// Writes one value into a writer that is being filled, for records written inside others.
template <class T>
void write(Writer& writer, const T& value) {
  Codec<T>::write(writer, value);
}

// Stores `text` as the whole content of `target`: written beside it under a staged name, forced to the disk,
// then renamed over it, so that no half-written file is ever left under the final name.
Result<void> save_text(const std::filesystem::path& target, std::string_view text);

// A kept record file: the indented text of `value`, saved as `save_text` does.
template <class T>
Result<void> save_indented(const std::filesystem::path& target, const T& value) {
  auto text = write_indented(value);
  if (!text) return std::unexpected(to_core_error(text.error()));
  return save_text(target, *text);
}

}  // namespace vorn::json

// A record that many files read or write has its entry points compiled once, in its own area, instead of its whole
// reader or writer being compiled again in every file that uses it. Right after the record's json_form, outside
// any namespace:
//
//   VORN_JSON_EXTERN(read_tree, vorn::convert::ConvertRequest);
//
// and in one source file of the area, `VORN_JSON_INSTANTIATE(read_tree, vorn::convert::ConvertRequest);`. The
// first argument names the entry point: read_text, read_tree, write_compact or write_indented. A declaration whose
// instantiation is missing fails at link time, so none is ever left out unnoticed.
#define VORN_JSON_EXTERN(entry, ...) VORN_JSON_ENTRY_##entry##_(extern template, __VA_ARGS__)
#define VORN_JSON_INSTANTIATE(entry, ...) VORN_JSON_ENTRY_##entry##_(template, __VA_ARGS__)
#define VORN_JSON_ENTRY_read_text_(declare, ...) \
  declare std::expected<__VA_ARGS__, vorn::json::Error> vorn::json::read_text<__VA_ARGS__>(std::string_view)
#define VORN_JSON_ENTRY_read_tree_(declare, ...) \
  declare std::expected<__VA_ARGS__, vorn::json::Error> vorn::json::read_tree<__VA_ARGS__>(const nlohmann::json&)
#define VORN_JSON_ENTRY_write_compact_(declare, ...) \
  declare std::expected<std::string, vorn::json::Error> vorn::json::write_compact<__VA_ARGS__>(const __VA_ARGS__&)
#define VORN_JSON_ENTRY_write_indented_(declare, ...) \
  declare std::expected<std::string, vorn::json::Error> vorn::json::write_indented<__VA_ARGS__>(const __VA_ARGS__&)
