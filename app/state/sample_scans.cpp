/*
 * Keeps the sample scan of each library in a map in the shared state, keyed by `root_key` of its
 * path. Readers take copies inside `with`, so what they hold stays valid when a later scan
 * replaces the entry.
 */
#include "app/state/sample_scans.hpp"

namespace vorn::app {

std::optional<StoredSampleScan> stored_sample_scan(AppState& state, const std::filesystem::path& root) {
  std::optional<StoredSampleScan> found;
  state.sample_scans.with([&](auto& scans) {
    const auto entry = scans.find(root_key(root.string()));
    if (entry != scans.end()) found = entry->second;
  });
  return found;
}

void store_sample_scan(AppState& state, const std::filesystem::path& root, StoredSampleScan items) {
  state.sample_scans.with([&](auto& scans) { scans.insert_or_assign(root_key(root.string()), std::move(items)); });
}

Result<std::vector<scan::SampleItem>> sample_scan_results(AppState& state, const std::filesystem::path& root) {
  std::optional<std::vector<scan::SampleItem>> items;
  // `with` answers whether the map could be used, which tells the two errors apart. A scan that
  // found no samples is neither: `items` is set before the loop, so the answer is an empty list.
  const bool usable = state.sample_scans.with([&](auto& scans) {
    const auto entry = scans.find(root_key(root.string()));
    if (entry == scans.end()) return;
    items.emplace();
    items->reserve(entry->second.size());
    for (const auto& [rel_path, item] : entry->second) items->push_back(item);
  });
  if (!usable) return std::unexpected(message_error("Vorn's results are unavailable. Scan the library again."));
  if (!items) return std::unexpected(message_error("Scan the library first."));
  return std::move(*items);
}

}  // namespace vorn::app
