#pragma once

#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace vorn::json_examples {

// The sentence a reading of JSON text fails with, or "read" when it doesn't fail.
template <class T>
std::string text_failure(std::string_view text) {
  auto read = json::read_text<T>(text);
  return read ? "read" : read.error().text();
}

// The same for a parsed argument value.
template <class T>
std::string tree_failure(std::string_view text) {
  auto tree = json::parse_tree(text);
  if (!tree) return "unparsable: " + tree.error().text();
  auto read = json::read_tree<T>(*tree);
  return read ? "read" : read.error().text();
}

// Compact text of a value that must write.
template <class T>
std::string compact(const T& value) {
  auto text = json::write_compact(value);
  return text ? *text : "failed: " + text.error().text();
}

}  // namespace vorn::json_examples
