#pragma once

// The spec a file someone gave holds, whichever of the two files holding a spec it is.

#include <filesystem>

#include "core/base/result.hpp"
#include "core/spec/spec.hpp"

namespace vorn::delivery {

// The spec a file holds: the spec inside a check receipt when the file's extension is exactly "vorncheck" (letter
// case included), else the ".vornspec" file itself. `path` is full and existing.
Result<DeliverySpec> open_spec_or_receipt(const std::filesystem::path& path);

}  // namespace vorn::delivery
