#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/error.hpp"

namespace vorn::json {

// Writes JSON text into one growable buffer, keys and elements in the order they are given.
// Compact: no white space at all. Indented: two spaces a level, one key or element a line, "{}" and "[]" for
// empty ones, no line break after the last bracket.
// A value that can't be written (a path that isn't UTF-8) marks the writer failed; the first failure is kept
// and `finish` answers it instead of the text.
class Writer {
 public:
  enum class Layout { Compact, Indented };

  explicit Writer(Layout layout = Layout::Compact);

  void null();
  void boolean(bool value);
  void integer(std::uint64_t value);
  void integer(std::int64_t value);
  // The shortest text that reads back to the same value at its width; null when not finite.
  void number(double value);
  void number(float value);
  void string(std::string_view value);

  void begin_object();
  void key(std::string_view key);
  void end_object();
  void begin_array();
  void end_array();

  // A parsed tree as it stands (objects of `nlohmann::json` in ascending key order, those of
  // `nlohmann::ordered_json` in the order they were filled).
  void tree(const nlohmann::json& value);
  void tree(const nlohmann::ordered_json& value);

  void fail(Error error);
  bool failed() const { return failure_.has_value(); }

  std::expected<std::string, Error> finish() &&;

 private:
  void before_value();
  void indent();
  template <class Tree>
  void any_tree(const Tree& value);

  Layout layout_;
  std::string out_;
  // One entry per open array or object: whether it holds anything yet.
  std::vector<bool> open_;
  bool after_key_ = false;
  std::optional<Error> failure_;
};

// The JSON string escapes: \" \\ \b \f \n \r \t, \u00xx for other characters below U+0020; all else as is.
void append_quoted(std::string& out, std::string_view text);

}  // namespace vorn::json
