#pragma once

// The frame through which every command reads its arguments. A call carries one JSON object of named
// arguments (or, from some callers, a raw byte payload with no names); each argument is taken out by its key
// and read by its type's reader. Any failure ends the call before the command runs, with the sentence
// "invalid args `KEY` for command `NAME`: REASON".

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"
#include "core/json/json.hpp"

namespace vorn::json {

// What one command call carried: its parsed argument object, or a raw byte payload in its place.
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// "invalid args `KEY` for command `NAME`: REASON".
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// The reason when the call carried bytes instead of named arguments.
std::string bytes_payload_reason(std::string_view command, std::string_view key);
// The reason when the argument object has no such key (or is no object at all).
std::string missing_key_reason(std::string_view command, std::string_view key);

// Reads the argument `key` of a call to `command` as a T. For a std::optional<U>, an absent key or null reads
// as empty; any other T requires the key. The error is a message holding the whole "invalid args" sentence.
template <class T>
[[nodiscard]] Result<T> read_arg(std::string_view command, const Payload& payload, std::string_view key) {
  const auto refuse = [&](std::string_view reason) -> Result<T> {
    return std::unexpected(message_error(invalid_args(key, command, reason)));
  };
  const auto* object = std::get_if<nlohmann::json>(&payload);
  if (!object) return refuse(bytes_payload_reason(command, key));
  const auto found = object->is_object() ? object->find(key) : object->end();
  if (found == object->end()) {
    if constexpr (is_optional_v<T>) {
      return T{};
    } else {
      return refuse(missing_key_reason(command, key));
    }
  }
  auto value = read_tree<T>(*found);
  if (!value) return refuse(value.error().text());
  return std::move(*value);
}

}  // namespace vorn::json
