#pragma once

// Taking a fixed copy back, and nothing else: only a folder that holds the marker, and only the files its build
// record lists with their recorded size and hash; what the user added or changed stays.

#include <filesystem>

#include "core/base/result.hpp"
#include "core/session/record.hpp"

namespace vorn::fix {

// Fails with "This folder isn't a fixed copy Vorn made, so it won't be changed." without the marker (or when the
// marker is a folder or a link); passes on the build record's own refusals unchanged.
Result<session::RemovedResult> remove_fixed_copy(const std::filesystem::path& folder);

// Removes every empty folder under `folder`, deepest first, following no link; failures are passed over.
void remove_empty_folders(const std::filesystem::path& folder);

}  // namespace vorn::fix
