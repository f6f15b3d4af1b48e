#include "app/state/refresh_after_move.hpp"

#include <vector>

#include "app/paths.hpp"
#include "app/store/analysis_cache.hpp"
#include "app/store/favourites.hpp"
#include "core/base/result.hpp"
#include "core/tidy/remap.hpp"

namespace vorn::app {

void refresh_after_move(AppContext& app, const std::filesystem::path& root, std::span<const tidy::TidyMove> moves) {
  if (moves.empty()) return;
  const std::filesystem::path models = app.resource_dir.empty() ? std::filesystem::path() : app.resource_dir / "models";
  const std::string build = analysis_cache_build(models_fingerprint(models));
  const auto data_dir = app_data_dir();
  // The cache is written under the same lock as the store, so a scan stored meanwhile can't be overwritten on disk
  // by this older result.
  app.state.scans.with([&](auto& scans) {
    const auto entry = scans.find(root_key(root.string()));
    if (entry == scans.end()) return;
    StoredScan moved = tidy::remap_scan_after_tidy(root, entry->second, moves);
    if (data_dir) write_analysis_cache(*data_dir, root, build, moved);
    entry->second = std::move(moved);
  });
  // The records converted copies stood in for name the places the tidy moved the files from; a conversion after it
  // starts from what the folder's scan holds now.
  app.state.converted_sources.with([&](auto& sources) { sources.erase(root_key(root.string())); });
  // Favourites and the sounds of collections follow their files whether or not a scan of the folder is in memory
  // (an undo in a later session has none); a failed update leaves the store as it was and is not reported.
  std::vector<RelativeMove> pairs;
  pairs.reserve(moves.size());
  for (const tidy::TidyMove& move : moves) pairs.emplace_back(move.from, move.to);
  if (const auto favourites = favourites_path()) {
    ignore_failure(remap_favourites(*favourites, root, pairs),
                   "a favourite that can't follow its file shows as missing");
  }
  if (const auto collections = collections_path()) {
    ignore_failure(remap_collections(*collections, root, pairs),
                   "a collection's sound that can't follow its file can't be dragged out");
  }
}

}  // namespace vorn::app
