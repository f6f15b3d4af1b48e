#pragma once

// The stored scan of a folder after files were moved in place: each moved file's record points at its new place,
// so later plans work without a new scan.

#include <filesystem>
#include <map>
#include <span>
#include <string>

#include "core/scan/asset.hpp"
#include "core/tidy/journal.hpp"

namespace vorn::tidy {

// A copy of `scan` (records by `relPath`) where the record whose `relPath` equals a move's `from` exactly (case
// included; of two moves with one `from` the later wins) gets `relPath` = `to`, `absPath` = root joined with `to`
// and `fileName` = the last part of `to`. `id` and everything else stay: the bytes didn't change. Of two records
// that end under one `relPath`, the later in the map's order remains.
std::map<std::string, scan::Asset> remap_scan_after_tidy(const std::filesystem::path& root,
                                                         const std::map<std::string, scan::Asset>& scan,
                                                         std::span<const TidyMove> moves);

}  // namespace vorn::tidy
