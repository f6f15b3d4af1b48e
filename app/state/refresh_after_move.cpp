#include "app/state/refresh_after_move.hpp"

#include <vector>

#include "app/paths.hpp"
#include "app/state/refresh_after_convert.hpp"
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
  // The folder's own records that converted copies stand in for move with their files.
  StoredScan sources;
  app.state.converted_sources.with([&](auto& all_sources) {
    const auto entry = all_sources.find(root_key(root.string()));
    if (entry == all_sources.end()) return;
    entry->second = tidy::remap_scan_after_tidy(root, entry->second, moves);
    sources = entry->second;
  });
  // The cache is written under the same lock as the store, so a scan stored meanwhile can't be overwritten on disk
  // by this older result. It holds the folder's own files: each converted copy's source in the copy's place.
  app.state.scans.with([&](auto& scans) {
    const auto entry = scans.find(root_key(root.string()));
    if (entry == scans.end()) {
      // No scan in memory (an undo in a later session): the cache on disk follows the files all the same, or the
      // library would list every moved sound as moved or deleted, and a favourite matched to it as missing, until
      // the folder is scanned again.
      if (!data_dir) return;
      const StoredScan cached = read_analysis_cache(*data_dir, root, build);
      if (!cached.empty())
        write_analysis_cache(*data_dir, root, build, tidy::remap_scan_after_tidy(root, cached, moves));
      return;
    }
    StoredScan moved = tidy::remap_scan_after_tidy(root, entry->second, moves);
    if (data_dir) write_analysis_cache(*data_dir, root, build, with_the_folders_own_files(moved, sources));
    entry->second = std::move(moved);
  });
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
