#pragma once

// The sample library scan: puts back an interrupted tidy of the folder, walks it (regular files only, never
// following links, leaving out hidden entries, the system's /proc, /sys and /dev and the folders the program
// wrote), puts the files whose names mark them as one-shots first, and turns every audio file into a sample item
// on a pool of its own, taking over the item of an earlier scan when the file is unchanged. It streams its
// messages while it works (`stage`, `found`, `skipped`, `items` in batches, `progress`) and stops at the next
// file once the cancel flag is set.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

#include "core/base/result.hpp"
#include "core/samples/sample.hpp"
#include "core/scan/progress.hpp"

namespace vorn::samples {

// A library's items by relative path.
using SampleItems = std::map<std::string, SampleItem>;

struct SampleScanOutcome {
  SampleScanSummary summary;
  SampleItems items;  // every item sent; empty when stopped during the walk
};

// The workers of a sample scan: the processors less one, kept within 2 to 8 and to what the process may use.
[[nodiscard]] std::size_t sample_scan_threads();

// Fails only before anything was sent: the root can't be read or isn't a folder. `sink` is called from many
// threads and must serialise its own sends.
[[nodiscard]] Result<SampleScanOutcome> scan_sample_library(const std::filesystem::path& root,
                                                            const SampleItems& previous,
                                                            const std::atomic<bool>& cancel,
                                                            const scan::SampleScanSink& sink);

}  // namespace vorn::samples
