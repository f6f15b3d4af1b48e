#pragma once

// Packing a finished session folder into one zip file beside it, to send on.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/progress/channel.hpp"

namespace vorn::session {

// What a folder holds, by paths relative to it: every file (links left out, and, unless the walk keeps clutter,
// ".DS_Store" and "Thumbs.db" too), sorted component by component; every sub-folder, and every folder with
// nothing in it at all, sorted the same way.
struct FolderListing {
  std::vector<std::filesystem::path> files;
  std::vector<std::filesystem::path> folders;
  std::vector<std::filesystem::path> empty_folders;
};

enum class Clutter : std::uint8_t { LeftOut, Kept };

// Walks `folder` without following links; fails with the I/O error of a folder that can't be read.
Result<FolderListing> list_folder_files(const std::filesystem::path& folder, Clutter clutter = Clutter::LeftOut);

// The first name not taken in the folder's parent among "NAME.zip", "NAME 2.zip", "NAME 3.zip", …, NAME being the
// folder's own name ("Session" when it has none).
std::filesystem::path free_zip_path(const std::filesystem::path& folder);

// The name of a folder's entry in its zip: "TOP/the/relative/path".
std::string zip_entry_name(std::string_view top, const std::filesystem::path& relative);

// Told the bytes written so far and the bytes to write, once at least 8 MiB more were written since the last time
// and when the last byte is written; never at 0 bytes.
using ZipBytesWritten = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Packs the listed sub-folders (as folder entries) and files of `folder` into the zip that `free_zip_path` names,
// each named by `zip_entry_name` under the folder's own name, files stored; the checks, staging and stop of
// `zip_session` below.
Result<std::filesystem::path> zip_folder(const std::filesystem::path& folder,
                                         const std::vector<std::filesystem::path>& folder_entries,
                                         const std::vector<std::filesystem::path>& files,
                                         const std::atomic<bool>& cancel, const ZipBytesWritten& on_bytes);

// The refusal when `free_bytes` can't hold a zip of `content_bytes` with its margin (2 % and 64 MiB): "Not enough
// space to make the zip: …"; none when it can, or when the free space isn't known.
std::optional<CoreError> zip_space_refusal(std::optional<std::uint64_t> free_bytes, std::uint64_t content_bytes);

// Packs `folder` into the zip that `free_zip_path` names: one folder entry per empty folder, then one stored entry
// per file, each named "NAME/path inside". Refuses when the drive is known to lack room for the files plus 2 % and
// 64 MiB. The archive is written under a staged name and renamed into place only when complete and on the disk;
// a failure or "Zipping was stopped." (the cancel flag, read before every 1 MiB) deletes the staged file. Sends
// {done, total} in bytes after each 8 MiB and at the end. Answers the zip's path.
Result<std::filesystem::path> zip_session(const std::filesystem::path& folder, const std::atomic<bool>& cancel,
                                          const progress::ProgressChannel& progress);

}  // namespace vorn::session
