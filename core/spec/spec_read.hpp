#pragma once

// The one way in for a delivery spec file, and the one place where a spec's values are checked against their
// allowed ranges. Problems are whole sentences for the user, each ending in a full stop, in a fixed order.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"
#include "core/spec/spec.hpp"

namespace vorn::delivery {

// The largest spec file read; a larger one is refused without being taken in.
inline constexpr std::uint64_t kMaxSpecFileBytes = 262144;

// The phrase of a problem that only says a name is unknown to this version: such a spec can still be read and
// written, its numbers used as they stand.
inline constexpr std::string_view kUnknownToThisVersion = "isn't one this version of Vorn knows";

// Reads the spec file at `path` and makes a spec of it as `parse_spec` does. A file that can't be read, or isn't
// UTF-8 text, is an I/O error naming the path.
Result<DeliverySpec> open_spec(const std::filesystem::path& path);

// The spec in a spec file's text: it must be one JSON value, an object whose `vornspec` is a format number this
// version reads (1 to 5), a complete record, and free of problems (`spec_problems`). Every refusal is a sentence.
Result<DeliverySpec> parse_spec(std::string_view text);

// The format number a spec's tree gives as its `vornspec`; none when it isn't an object with a whole number there.
std::optional<std::uint64_t> spec_format_number(const nlohmann::json& tree);

// Every problem of the spec's values, in the order of the checks.
std::vector<std::string> validate_spec(const DeliverySpec& spec);

// The problems a spec must be free of to be read or written: `validate_spec` without those that only say a name
// is unknown to this version.
std::vector<std::string> spec_problems(const DeliverySpec& spec);

// The problems as one text, joined by one space.
std::string joined_problems(const std::vector<std::string>& problems);

}  // namespace vorn::delivery
