/*
 * Measures converted files and swaps their records into the stored scan of a folder, and brings
 * the replaced records back on request. The measuring runs on a copy of the scan, outside
 * `scans.with`, so the scan may change meanwhile: each source is checked once before measuring and
 * again at the swap. Replaced records move on to `converted_sources`, which keeps the oldest one
 * for each relative path.
 */
#include "app/state/refresh_after_convert.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "app/paths.hpp"
#include "core/os/file.hpp"
#include "core/scan/folder.hpp"

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

// Whether the stored record of `output`'s source is still the file the conversion read.
bool still_the_source(const StoredScan& scan, const convert::ConvertedFile& output) {
  const auto entry = scan.find(output.source_rel);
  // The id alone wouldn't do: a record put in place by an earlier conversion keeps its source's
  // id, and only the path tells that it now stands for a copy.
  return entry != scan.end() && entry->second.id == output.asset_id && entry->second.abs_path == output.source_path;
}

}  // namespace

std::vector<scan::Asset> refresh_after_convert(AppContext& app, const fs::path& root,
                                               std::span<const convert::ConvertedFile> outputs,
                                               const std::atomic<bool>& cancel, const MeasuredProgress& measured) {
  if (outputs.empty()) return {};
  const std::optional<StoredScan> before = stored_scan(app.state, root);
  if (!before) return {};

  // Each output is walked under its source's relative path, so the record keeps the source's id and place.
  std::vector<scan::WalkedFile> files;
  // Filled in step with `files`, after the last `continue` of the loop, so one index fits both
  // lists and `records`.
  std::vector<const convert::ConvertedFile*> made_from;  // beside `files`
  std::map<std::uint64_t, std::uint64_t> size_counts;
  for (const auto& [rel, asset] : *before) {
    const bool replaced = std::ranges::any_of(outputs, [&](const auto& output) { return output.source_rel == rel; });
    // Sizes are counted as the folder will stand after the swap: with sizes 100, 100 and 250, and
    // one 100 converted to 80, the counts are 100:1, 250:1 and 80:1.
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
  // The total counts the outputs that passed the checks above: of five outputs with two skipped,
  // progress starts at 0 of 3.
  measured(0, files.size());
  const scan::ScanSink sink = [&](const scan::ScanEvent& event) {
    if (const auto* progress = std::get_if<scan::scan_event::Progress>(&event))
      measured(progress->done, progress->total);
  };
  const auto records = scan::scan_folder_worker({.files = files,
                                                 .previous = no_earlier,
                                                 .size_counts = size_counts,
                                                 .options = options,
                                                 .cancel = cancel,
                                                 .counters = counters,
                                                 .sink = sink});
  // The last point where a Stop counts; nothing is stored before it, and the swap below runs to
  // its end.
  if (cancel.load()) return {};

  std::vector<scan::Asset> placed;
  StoredScan replaced;
  app.state.scans.with([&](auto& scans) {
    const auto entry = scans.find(root_key(root.string()));
    if (entry == scans.end()) return;
    StoredScan& scan = entry->second;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!records[i] || !still_the_source(scan, *made_from[i])) continue;
      // `at` finds the key, since the check above has just looked up the same relative path under
      // the same lock.
      scan::Asset& stored = scan.at(files[i].rel_path);
      scan::Asset asset = *records[i];
      // The label has to be read before the next line moves the stored record away.
      asset.label = stored.label;
      replaced.emplace(files[i].rel_path, std::move(stored));
      stored = asset;
      placed.push_back(std::move(asset));
    }
  });
  // A copy of a copy still stands for the folder's own file: the first record replaced is kept.
  app.state.converted_sources.with([&](auto& sources) {
    StoredScan& kept = sources[root_key(root.string())];
    for (auto& [rel, asset] : replaced) kept.try_emplace(rel, std::move(asset));
  });
  return placed;
}

std::vector<scan::Asset> restore_converted_sources(AppState& state, const fs::path& root,
                                                   std::span<const std::string> rel_paths) {
  if (rel_paths.empty()) return {};
  const std::set<std::string_view> chosen(rel_paths.begin(), rel_paths.end());
  return put_back_converted_sources(state, root, [&](const std::string& rel, const scan::Asset&, const scan::Asset*) {
    return chosen.contains(rel);
  });
}

// Works on its own copy of the scan. A source is put back only where the path is still in the scan
// under the same id; one whose path is gone is not added.
StoredScan with_the_folders_own_files(StoredScan scan, const StoredScan& sources) {
  for (const auto& [rel, source] : sources) {
    if (const auto stored = scan.find(rel); stored != scan.end() && stored->second.id == source.id) {
      stored->second = source;
    }
  }
  return scan;
}

}  // namespace vorn::app
