#pragma once

// The latest completed sample scan of each library in this run, which the duplicates and organise commands read.

#include <filesystem>
#include <optional>
#include <vector>

#include "app/state/app_state.hpp"
#include "core/base/result.hpp"

namespace vorn::app {

// A copy of the stored items of `root`, if any; none too when the map is unavailable.
std::optional<StoredSampleScan> stored_sample_scan(AppState& state, const std::filesystem::path& root);

// Stores the items of `root`, replacing its entry; skipped silently when the map is unavailable.
void store_sample_scan(AppState& state, const std::filesystem::path& root, StoredSampleScan items);

// The stored items of `root` in relative-path order; or "Scan the library first." when it wasn't scanned in this
// run, "Vorn's results are unavailable. Scan the library again." when the map is unavailable.
Result<std::vector<scan::SampleItem>> sample_scan_results(AppState& state, const std::filesystem::path& root);

}  // namespace vorn::app
