/*
 * Builds JSON text by appending straight to one string, with no tree of its own in between.
 * Values, keys and opening brackets first pass through `before_value`, which decides the comma,
 * line break and indent from a stack holding one flag per open bracket. Calls must nest properly:
 * inside an object, a `key` before its value, and an end call for the innermost open bracket.
 * Nothing here checks that order.
 */
#include "core/json/writer.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/json/number_text.hpp"

namespace vorn::json {

// Copies unescaped runs in one piece: `plain_from` marks where the current run starts, and each
// escaped byte flushes the run and restarts it one byte later.
void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that UTF-8 bytes from 0x80 up don't compare as negative where `char` is signed
    // and get escaped as control characters.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain_from, i - plain_from);
    plain_from = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xf];
    }
  }
  out.append(text, plain_from);
  out += '"';
}

Writer::Writer(Layout layout) : layout_(layout) { out_.reserve(128); }

void Writer::indent() { out_.append(open_.size() * 2, ' '); }

void Writer::before_value() {
  // `key` already wrote the separator for this pair, so its value follows the colon directly.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (open_.empty()) return;
  const bool first = !open_.back();
  open_.back() = true;
  if (layout_ == Layout::Indented) {
    out_ += first ? "\n" : ",\n";
    indent();
  } else if (!first) {
    out_ += ',';
  }
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void Writer::integer(std::uint64_t value) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", value);
}

void Writer::integer(std::int64_t value) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", value);
}

void Writer::number(double value) {
  before_value();
  if (std::isfinite(value)) {
    append_shortest(out_, value);
  } else {
    out_ += "null";
  }
}

void Writer::number(float value) {
  before_value();
  if (std::isfinite(value)) {
    append_shortest(out_, value);
  } else {
    out_ += "null";
  }
}

void Writer::string(std::string_view value) {
  before_value();
  append_quoted(out_, value);
}

void Writer::begin_object() {
  before_value();
  out_ += '{';
  open_.push_back(false);
}

void Writer::key(std::string_view key) {
  before_value();
  append_quoted(out_, key);
  out_ += layout_ == Layout::Indented ? ": " : ":";
  after_key_ = true;
}

void Writer::end_object() {
  // Read before the pop, which discards the flag; the indent comes after it, so the bracket lines
  // up with the enclosing level. With one object open, that is zero spaces.
  const bool any = open_.back();
  open_.pop_back();
  if (any && layout_ == Layout::Indented) {
    out_ += '\n';
    indent();
  }
  out_ += '}';
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  open_.push_back(false);
}

void Writer::end_array() {
  const bool any = open_.back();
  open_.pop_back();
  if (any && layout_ == Layout::Indented) {
    out_ += '\n';
    indent();
  }
  out_ += ']';
}

// Recurses once per nesting level, so stack use grows with the tree's depth. Binary and discarded
// values become null.
template <class Tree>
void Writer::any_tree(const Tree& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
    case nlohmann::json::value_t::binary: null(); break;
    case nlohmann::json::value_t::boolean: boolean(value.template get<bool>()); break;
    case nlohmann::json::value_t::number_unsigned: integer(value.template get<std::uint64_t>()); break;
    case nlohmann::json::value_t::number_integer: integer(value.template get<std::int64_t>()); break;
    case nlohmann::json::value_t::number_float: number(value.template get<double>()); break;
    case nlohmann::json::value_t::string: string(value.template get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::array:
      begin_array();
      for (const auto& element : value) any_tree(element);
      end_array();
      break;
    case nlohmann::json::value_t::object:
      begin_object();
      for (const auto& [name, element] : value.items()) {
        key(name);
        any_tree(element);
      }
      end_object();
      break;
  }
}

void Writer::tree(const nlohmann::json& value) { any_tree(value); }

void Writer::tree(const nlohmann::ordered_json& value) { any_tree(value); }

// Writing may go on after a failure; the text is simply not handed out.
void Writer::fail(Error error) {
  if (!failure_) failure_ = std::move(error);
}

std::expected<std::string, Error> Writer::finish() && {
  if (failure_) return std::unexpected(std::move(*failure_));
  return std::move(out_);
}

}  // namespace vorn::json
