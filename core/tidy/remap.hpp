#pragma once

// The stored scan of a folder after files were moved in place: each moved file's record points at its new place,
// so later plans work without a new scan.

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/scan/asset.hpp"
#include "core/tidy/journal.hpp"

namespace vorn::tidy {

// Whether `asset` stands in for the file at its place in `root` rather than being that file: a converted file,
// kept in its own folder, takes its source's place in the folder's scan while the source stays where it was.
bool stands_in_for_its_place(const std::filesystem::path& root, const scan::Asset& asset);

// The records as a tidy of `root` moves them: a record that stands in for the file at its place gets that file's
// own name and size (when it can be read), since the tidy moves the file in the folder, not the one elsewhere.
std::vector<scan::Asset> records_as_in_folder(const std::filesystem::path& root, std::vector<scan::Asset> assets);

// A copy of `scan` (records by `relPath`) where the record whose `relPath` equals a move's `from` exactly (case
// included; of two moves with one `from` the later wins) gets `relPath` = `to`, `absPath` = root joined with `to`
// and `fileName` = the last part of `to`; a record standing in for its place keeps its `absPath` and `fileName`,
// since the file they name didn't move. `id` and everything else stay: the bytes didn't change. Of two records
// that end under one `relPath`, the later in the map's order remains.
std::map<std::string, scan::Asset> remap_scan_after_tidy(const std::filesystem::path& root,
                                                         const std::map<std::string, scan::Asset>& scan,
                                                         std::span<const TidyMove> moves);

}  // namespace vorn::tidy
