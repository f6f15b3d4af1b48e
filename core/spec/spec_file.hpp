#pragma once

// Saving a delivery spec as its ".vornspec" file. The spec travels as the JSON value the page sent (an object, or
// the positional array form), and is saved as an object so every reader of spec files can open it.

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"

namespace vorn::delivery {

// Writes the spec, pretty-printed with two-space indentation, as the whole of `path`: staged beside it and renamed
// into place, so no half-written spec is ever left under its name.
Result<void> save_spec(const nlohmann::json& spec, const std::filesystem::path& path);

}  // namespace vorn::delivery
