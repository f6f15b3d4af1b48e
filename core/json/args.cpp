/*
 * Builds the sentences that refuse a command's argument; the two reason builders supply the text
 * after the colon in invalid_args.
 */
#include "core/json/args.hpp"

#include <fmt/format.h>

namespace vorn::json {

// Takes the key before the command, while the reason builders take the command first; swapped
// arguments would still compile.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

}  // namespace vorn::json
