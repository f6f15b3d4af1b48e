#pragma once

// Packing a finished session folder into one zip file beside it, to send on.

#include <atomic>
#include <filesystem>
#include <vector>

#include "core/progress/channel.hpp"
#include "core/result.hpp"

namespace vorn {

// What a folder holds, by paths relative to it: every file (links left out, as are ".DS_Store" and "Thumbs.db"),
// sorted component by component; and every folder with nothing in it at all, sorted the same way.
struct FolderListing {
  std::vector<std::filesystem::path> files;
  std::vector<std::filesystem::path> empty_folders;
};

// Walks `folder` without following links; fails with the I/O error of a folder that can't be read.
Result<FolderListing> list_folder_files(const std::filesystem::path& folder);

// The first name not taken in the folder's parent among "NAME.zip", "NAME 2.zip", "NAME 3.zip", …, NAME being the
// folder's own name ("Session" when it has none).
std::filesystem::path free_zip_path(const std::filesystem::path& folder);

// Packs `folder` into the zip that `free_zip_path` names: one folder entry per empty folder, then one stored entry
// per file, each named "NAME/path inside". Refuses when the drive is known to lack room for the files plus 2 % and
// 64 MiB. The archive is written under a staged name and renamed into place only when complete and on the disk;
// a failure or "Zipping was stopped." (the cancel flag, read before every 1 MiB) deletes the staged file. Sends
// {done, total} in bytes after each 8 MiB and at the end. Answers the zip's path.
Result<std::filesystem::path> zip_session(const std::filesystem::path& folder, const std::atomic<bool>& cancel,
                                          const ProgressChannel& progress);

}  // namespace vorn
