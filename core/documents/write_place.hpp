#pragma once

// Where the writers of a finished check (QC sheet, loudness-stamped copies) may put their files: never inside the
// delivery, judged on resolved paths so that a link or a "..", a doubled slash or a different spelling can't hide
// the folder's true place.

#include <filesystem>

#include "core/base/result.hpp"

namespace vorn::delivery {

// Whether `folder` is `root` or lies below it, both resolved (links followed, as far as they exist) and then
// compared part by part.
bool lies_inside(const std::filesystem::path& folder, const std::filesystem::path& root);

// "Choose a folder outside the delivery: Vorn never writes into it." when `folder` lies inside `root`.
Result<void> refuse_inside_delivery(const std::filesystem::path& folder, const std::filesystem::path& root);

}  // namespace vorn::delivery
