/*
 * Builds the tag table in one pass: check the root, walk it, read the tags in parallel, then sort
 * and cap the rows. The cancel flag reaches only the walk, so once reading starts the call runs to
 * its end. No state outlives a call.
 */
#include "core/scan/folder_tags.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/scan/folder.hpp"

namespace vorn::scan {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kMaxDepth = 32;
constexpr std::string_view kNoAudio = "There's no audio in this folder.";

}  // namespace

Result<std::vector<metadata::FileTags>> read_folder_tags(const fs::path& root, const std::atomic<bool>& cancel) {
  std::error_code ec;
  const fs::file_status status = fs::status(root, ec);
  if (ec || !fs::is_directory(status)) return std::unexpected(not_a_folder(root));

  ScanOptions options;
  options.max_depth = kMaxDepth;
  options.include_dot_names = false;
  options.measure_audio = false;
  // Passed-over entries aren't reported to anyone here: the table shows what was read.
  const ScanSink drop = [](const ScanEvent&) {};
  WalkResult walked = VORN_TRY(walk_scan_folder(root, options, cancel, drop));
  if (walked.cancelled) return std::unexpected(cancelled());

  std::vector<metadata::FoundTagFile> found;
  found.reserve(walked.files.size());
  for (auto& file : walked.files) found.push_back({std::move(file.abs_path), std::move(file.rel_path)});
  std::vector<metadata::FileTags> rows = metadata::read_tags_in_parallel(found);

  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(rows.size());
  // Sorting light key and index pairs leaves the rows in place until their final move. "Kick.wav"
  // and "kick.wav" share a key, and the stable sort keeps them in row order.
  for (std::size_t i = 0; i < rows.size(); ++i) keys.emplace_back(unicode_lower(rows[i].rel_path), i);
  std::ranges::stable_sort(keys, [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<metadata::FileTags> sorted;
  sorted.reserve(std::min(keys.size(), kMaxFolderTagRows));
  for (const auto& [key, index] : keys) {
    // The cap comes after the sort, so of 5001 rows only the last by path is dropped, though its
    // tags were read.
    if (sorted.size() == kMaxFolderTagRows) break;
    sorted.push_back(std::move(rows[index]));
  }
  if (sorted.empty()) return std::unexpected(message_error(std::string(kNoAudio)));
  return sorted;
}

}  // namespace vorn::scan
