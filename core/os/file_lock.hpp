#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "core/base/result.hpp"

namespace vorn::os {

// An exclusive lock on a lock file, held until it is dropped: whoever takes it on the same path, in this process
// or in any other, waits for the holder to let go. A holder killed mid-way lets go with its process. The lock file
// itself stays where it is, empty: deleting it while someone waits on it would let a newcomer lock a fresh file
// beside the waiter, and both would hold "the" lock at once.
class FileLock {
 public:
  // Opens `path` (created when missing) and waits for its lock; an I/O error names `path`.
  static Result<FileLock> take(const std::filesystem::path& path);
  // As `take`, without waiting: none when another holder, in this process or another, has the lock.
  static Result<std::optional<FileLock>> try_take(const std::filesystem::path& path);
  // The lock of `folder` itself, held on the folder rather than on a file in it, without waiting: a holder that is
  // killed leaves nothing in the user's folder, and its lock goes with its process. None when another holder, in
  // this process or another, has it; an I/O error names `folder`.
  static Result<std::optional<FileLock>> try_take_folder(const std::filesystem::path& folder);
  // The locks of every folder of `folders` (each once, however often it is named), without waiting: none when
  // another holder has any of them, and then those already taken are let go. A folder that can't be locked for
  // another reason (gone, a file system without locks) is passed over, so work there goes on unlocked as before.
  static std::optional<std::vector<FileLock>> try_take_folders(std::span<const std::filesystem::path> folders);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace vorn::os
