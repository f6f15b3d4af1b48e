#include "app/state/sample_scans.hpp"

#include <optional>

#include "core/base/error.hpp"
#include "core/samples/organise.hpp"

namespace vorn::app {

Result<std::vector<scan::SampleItem>> scanned_samples(AppState& state, const std::filesystem::path& root) {
  std::optional<std::vector<scan::SampleItem>> found;
  const bool available = state.sample_scans.with([&](auto& scans) {
    const auto entry = scans.find(root_key(root.string()));
    if (entry == scans.end()) return;
    found.emplace();
    found->reserve(entry->second.size());
    // The map is keyed by `relPath`, so this is byte order already.
    for (const auto& [rel_path, item] : entry->second) found->push_back(item);
  });
  if (!available) return std::unexpected(message_error("Vorn's results are unavailable. Scan the library again."));
  if (!found) return std::unexpected(message_error("Scan the library first."));
  return std::move(*found);
}

void remap_sample_scans(AppState& state, const std::filesystem::path& root, std::span<const tidy::TidyMove> moves) {
  if (moves.empty()) return;
  state.sample_scans.with([&](auto& scans) {
    const auto entry = scans.find(root_key(root.string()));
    if (entry == scans.end()) return;
    entry->second = samples::remap_cached_samples(root, entry->second, moves);
  });
}

}  // namespace vorn::app
