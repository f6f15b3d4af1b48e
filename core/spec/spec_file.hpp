#pragma once

// Saving a delivery spec as its ".vornspec" file. The spec travels as the JSON value the page sent (an object, or
// the positional array form), and is saved as an object so every reader of spec files can open it.

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"

namespace vorn::delivery {

// The object form of a spec given by position: the values in the record's key order, trailing ones left off.
// An object comes back as it is; anything else is refused with a sentence.
Result<nlohmann::json> spec_object(const nlohmann::json& spec);

// A spec object with its keys, and the keys of the rule records inside it, in the order the file form writes
// them; keys the record doesn't know follow their record's own keys, in the order they came.
nlohmann::ordered_json spec_in_file_order(const nlohmann::ordered_json& spec);

// Writes the spec, pretty-printed with two-space indentation, as the whole of `path`: staged beside it and renamed
// into place, so no half-written spec is ever left under its name.
Result<void> save_spec(const nlohmann::json& spec, const std::filesystem::path& path);

}  // namespace vorn::delivery
