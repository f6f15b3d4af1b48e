#pragma once

// The one way out for a delivery spec: its file text, byte for byte the same for the same spec (receipts keep a
// hash of it), and the file put in place whole.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/base/result.hpp"
#include "core/spec/spec.hpp"

namespace vorn::delivery {

// The lowest format number whose file form holds everything the spec uses, 1 to 5.
std::uint32_t spec_format_number(const DeliverySpec& spec);

// The spec file's text: the spec with that format number, indented two spaces a level, ending in one line feed.
// A spec with problems (`spec_problems`) is refused with their sentences.
Result<std::string> spec_to_json(const DeliverySpec& spec);

// Writes the spec's text to its partial file, forces it to the disk and renames it over `path`: the file under
// `path` is the old one whole or the new one whole, and nothing else a user sees is ever left beside it. No folder
// is created. A refused spec touches no file. An I/O error names `path`.
Result<void> save_spec(const std::filesystem::path& path, const DeliverySpec& spec);

}  // namespace vorn::delivery
