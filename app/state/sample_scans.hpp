#pragma once

// The sample scans kept for this run, as the organise commands read and update them.

#include <filesystem>
#include <span>
#include <vector>

#include "app/state/app_state.hpp"
#include "core/base/result.hpp"
#include "core/tidy/journal.hpp"

namespace vorn::app {

// The samples of the stored sample scan of `root` (roots compared as paths), by `relPath` in byte order; or
// "Scan the library first." / "Vorn's results are unavailable. Scan the library again.".
Result<std::vector<scan::SampleItem>> scanned_samples(AppState& state, const std::filesystem::path& root);

// After files of `root` moved in place (or back): the stored samples at a move's `from` are kept at its `to`.
// Nothing happens without moves or without a stored scan of the root.
void remap_sample_scans(AppState& state, const std::filesystem::path& root, std::span<const tidy::TidyMove> moves);

}  // namespace vorn::app
