#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <vector>

#include "bench/scratch.hpp"
#include "core/base/error.hpp"
#include "core/scan/folder.hpp"

namespace vorn::bench {

// One fresh scan of `library` as the program runs it: the walk, then the scan's worker pool, with no earlier
// records to reuse and no one listening to its messages.
inline std::vector<std::optional<scan::Asset>> scan_folder_once(const std::filesystem::path& library) {
  const scan::ScanOptions options;
  const std::atomic<bool> cancel{false};
  scan::ScanCounters counters;
  const scan::ScanSink sink = [](const scan::ScanEvent&) {};
  auto walked = scan::walk_scan_folder(library, options, cancel, sink);
  if (!walked) fail(core_error_message(walked.error()));
  return scan::scan_folder_worker({.files = walked->files,
                                   .previous = {},
                                   .size_counts = walked->size_counts,
                                   .options = options,
                                   .cancel = cancel,
                                   .counters = counters,
                                   .sink = sink});
}

}  // namespace vorn::bench
