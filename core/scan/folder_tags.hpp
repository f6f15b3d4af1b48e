#pragma once

// The tags already written in every audio file of a folder, for the metadata screen's table and for learning a
// catalogue's tags. Nothing is measured: the folder is walked with the scan's own rules, each found file's tags
// are read in parallel, and the rows come back in path order.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <vector>

#include "core/base/result.hpp"
#include "core/tags/tag_io.hpp"

namespace vorn::scan {

// At most this many rows come back; the rest of the folder's files, by path order, are left out.
inline constexpr std::size_t kMaxFolderTagRows = 5000;

// One row per audio file below `root`, sorted by relative path in lower case; a file whose tags can't be read
// keeps its row with the reason. Files that aren't audio (text, pictures, MIDI, archives) give no row.
// Fails with NotAFolder when `root` isn't a folder that can be read, Cancelled when `cancel` is found set during
// the walk (it is left set), and "There's no audio in this folder." when no row is left.
Result<std::vector<metadata::FileTags>> read_folder_tags(const std::filesystem::path& root,
                                                         const std::atomic<bool>& cancel);

}  // namespace vorn::scan
