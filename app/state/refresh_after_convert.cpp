#include "app/state/refresh_after_convert.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <unordered_map>

#include "app/paths.hpp"
#include "app/store/analysis_cache.hpp"
#include "core/audio/decoder_library.hpp"
#include "core/os/file.hpp"
#include "core/scan/folder.hpp"

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

// Whether the stored record of `output`'s source is still the file the conversion read.
bool still_the_source(const StoredScan& scan, const convert::ConvertedFile& output) {
  const auto entry = scan.find(output.source_rel);
  return entry != scan.end() && entry->second.id == output.asset_id && entry->second.abs_path == output.source_path;
}

}  // namespace

std::vector<scan::Asset> refresh_after_convert(AppContext& app, const fs::path& root,
                                               std::span<const convert::ConvertedFile> outputs,
                                               const std::atomic<bool>& cancel) {
  if (outputs.empty()) return {};
  const std::optional<StoredScan> before = stored_scan(app.state, root);
  if (!before) return {};

  // Each output is walked under its source's relative path, so the record keeps the source's id and place.
  std::vector<scan::WalkedFile> files;
  std::vector<const convert::ConvertedFile*> made_from;  // beside `files`
  std::map<std::uint64_t, std::uint64_t> size_counts;
  for (const auto& [rel, asset] : *before) {
    const bool replaced = std::ranges::any_of(outputs, [&](const auto& output) { return output.source_rel == rel; });
    if (!replaced) ++size_counts[asset.size_bytes];
  }
  for (const convert::ConvertedFile& output : outputs) {
    if (!still_the_source(*before, output)) continue;
    std::error_code ec;
    const std::uint64_t size = fs::file_size(output.path, ec);
    if (ec) continue;
    const os::FileStamp stamp = os::file_stamp(output.path);
    files.push_back(scan::WalkedFile{output.path, output.source_rel, size, stamp.modified_unix, stamp.file_id});
    ++size_counts[size];
    made_from.push_back(&output);
  }
  if (files.empty()) return {};

  const scan::ScanOptions options;
  const std::unordered_map<std::string, scan::Asset> no_earlier;
  scan::ScanCounters counters;
  const scan::ScanSink quiet = [](const scan::ScanEvent&) {};
  const auto measured = scan::scan_folder_worker({.files = files,
                                                  .previous = no_earlier,
                                                  .size_counts = size_counts,
                                                  .options = options,
                                                  .cancel = cancel,
                                                  .counters = counters,
                                                  .sink = quiet});

  const fs::path models = app.resource_dir.empty() ? fs::path() : app.resource_dir / "models";
  const std::string build = analysis_cache_build(models_fingerprint(models));
  const auto data_dir = app_data_dir();
  std::vector<scan::Asset> placed;
  // The cache is written under the same lock as the store, so a scan stored meanwhile can't be overwritten on disk
  // by this older result.
  app.state.scans.with([&](auto& scans) {
    const auto entry = scans.find(root_key(root.string()));
    if (entry == scans.end()) return;
    StoredScan& scan = entry->second;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!measured[i] || !still_the_source(scan, *made_from[i])) continue;
      scan::Asset& stored = scan.at(files[i].rel_path);
      scan::Asset asset = *measured[i];
      asset.label = stored.label;
      stored = asset;
      placed.push_back(std::move(asset));
    }
    if (!placed.empty() && data_dir && !audio::decoder_library_failed()) {
      write_analysis_cache(*data_dir, root, build, scan);
    }
  });
  return placed;
}

}  // namespace vorn::app
