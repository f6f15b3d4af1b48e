#include "core/fix/remove.hpp"

#include <algorithm>
#include <vector>

#include "core/fix/records.hpp"
#include "core/os/disk.hpp"

namespace vorn::fix {

namespace {

namespace fs = std::filesystem;

fs::file_type entry_type(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  return ec ? fs::file_type::not_found : status.type();
}

// The marker must be a plain file reached without any link: a link could make any folder look like a copy.
bool holds_marker(const fs::path& folder) {
  const fs::path marker = folder / fs::path(kMarkerPath);
  return entry_type(folder) == fs::file_type::directory &&
         entry_type(marker.parent_path()) == fs::file_type::directory && entry_type(marker) == fs::file_type::regular;
}

}  // namespace

Result<session::RemovedResult> remove_fixed_copy(const std::filesystem::path& folder) {
  if (!holds_marker(folder)) {
    return std::unexpected(message_error("This folder isn't a fixed copy Vorn made, so it won't be changed."));
  }
  auto removed = VORN_TRY(session::build_undo(folder));
  if (entry_type(folder) == fs::file_type::directory) {
    remove_empty_folders(folder);
    ignore_failure(os::remove_entry(folder), "a folder that still holds something stays, and says so below");
    removed.folder_kept = entry_type(folder) != fs::file_type::not_found;
  }
  return removed;
}

void remove_empty_folders(const std::filesystem::path& folder) {
  std::vector<fs::path> folders;
  std::error_code ec;
  // The walk doesn't follow links, and a link is never taken for a folder.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() == fs::file_type::directory && !type_ec) folders.push_back(it->path());
  }
  // Deepest first, so a folder emptied by the removal of its subfolders goes too.
  std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
    return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
  });
  for (const auto& empty : folders) {
    std::error_code is_empty_ec;
    if (fs::is_empty(empty, is_empty_ec) && !is_empty_ec) {
      ignore_failure(os::remove_entry(empty), "a folder that can't be removed stays, as anything left in it does");
    }
  }
}

}  // namespace vorn::fix
