#pragma once

// Files inside a folder, reached by names that a record kept in the folder lists. Such a record may be forged, and
// anything in the folder may have been swapped for a link since it was written, so a name is followed one part at a
// time through plain folders only: no link is followed, on the way down or at the end, and a name can never lead
// out of the folder. The folder itself is opened as the caller names it.

#include <filesystem>
#include <optional>
#include <string>

#include "core/base/result.hpp"
#include "core/os/file.hpp"

namespace vorn::os {

// What stands at a name inside the folder.
enum class Standing {
  PlainFile,  // a plain file, now open for reading
  Nothing,    // nothing, or a part of the way missing
  Link,       // a link, at the end or on the way
  Other,      // a folder, a device or a pipe at the end, or something other than a folder on the way
  Outside,    // the name is empty, starts at a root or climbs with ".."
};

// A name looked up inside a folder; when a plain file stands there it is open, and the folder holding it too.
class FileInside {
 public:
  FileInside(FileInside&& other) noexcept;
  FileInside& operator=(FileInside&& other) noexcept;
  FileInside(const FileInside&) = delete;
  FileInside& operator=(const FileInside&) = delete;
  ~FileInside();

  Standing standing() const { return standing_; }
  // The opened file, for reading its bytes and length; only when a plain file stands there.
  ReadFile* file() { return file_ ? &*file_ : nullptr; }

  // Removes the name from the folder that holds it, only when it still names the very file that was opened; an
  // I/O error of kind Other naming the path when another file took its place meanwhile. The file is closed first
  // (`file()` is none after), so that no volume keeps it under a hidden name.
  Result<void> remove();

 private:
  friend Result<FileInside> find_file_inside(const std::filesystem::path& folder,
                                             const std::filesystem::path& relative);
  FileInside() = default;

  Standing standing_ = Standing::Nothing;
  int parent_fd_ = -1;
  std::string name_;
  std::optional<ReadFile> file_;
};

// Looks up `relative` ("." parts skipped) inside `folder`. An I/O error for a failure other than those a standing
// tells (a folder that may not be read), naming the path.
Result<FileInside> find_file_inside(const std::filesystem::path& folder, const std::filesystem::path& relative);

// Removes the folder `relative` inside `folder` when it is empty and reached through plain folders, itself not a
// link; whether it went. Never fails.
bool remove_empty_folder_inside(const std::filesystem::path& folder, const std::filesystem::path& relative);

// Finishes an undo cut short after it removed its record, the last thing it removes before the folders its record
// kept and the folder itself: removes `folder` when it holds nothing but the empty folder `record_folder` (one name,
// reached as above); whether it went. Never fails, and never removes anything else: a folder holding anything more
// was not left by an undo, and an empty one may be the user's own, so it stays (an undo stopped just before its
// last step leaves an empty folder, which holds nothing).
bool remove_folder_left_by_undo(const std::filesystem::path& folder, const std::string& record_folder);

}  // namespace vorn::os
