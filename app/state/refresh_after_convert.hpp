#pragma once

// The follow-up of a conversion: each converted file takes the place of the scanned file it was made from in the
// stored scan of the open folder, so the review, the session plan and the build that follow read the converted
// file, not the one it replaces. The folder's analysis cache keeps its own files: the library, and the folder
// opened again later, list what lies in it.

#include <atomic>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "app/context.hpp"
#include "core/convert/run.hpp"
#include "core/scan/asset.hpp"

namespace vorn::app {

// Measures every output as a scan measures a file and puts the record in the place of its source in the stored
// scan of `root`: the same id and relative path and the source's label (which the user's words may have given
// it), the rest of the converted file. Answers the records put in place; none without a stored scan of `root`,
// and none for a source the stored scan no longer holds at its path. `measured` hears how many of how many are
// measured, from 0 of all. A Stop (`cancel`) before every output is measured puts none in place, so the open
// folder is never left half converted.
using MeasuredProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;
std::vector<scan::Asset> refresh_after_convert(AppContext& app, const std::filesystem::path& root,
                                               std::span<const convert::ConvertedFile> outputs,
                                               const std::atomic<bool>& cancel, const MeasuredProgress& measured);

// Puts the folder's own records of `rel_paths` back in the stored scan of `root` in place of the copies that stood in
// for them, and forgets them as sources: a conversion that started from those files has written what stands for
// them now (a file copied exactly is its source; one converted is measured after by `refresh_after_convert`).
// Answers the records put back.
std::vector<scan::Asset> restore_converted_sources(AppState& state, const std::filesystem::path& root,
                                                   std::span<const std::string> rel_paths);

// `scan` with each record a converted copy stood in for put back from `sources` (the folder's own records, by
// relative path, as `AppState::converted_sources` keeps them): the folder as it lies on disk.
StoredScan with_the_folders_own_files(StoredScan scan, const StoredScan& sources);

}  // namespace vorn::app
