#include "core/os/file_lock.hpp"

#include <cerrno>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/base/error.hpp"

namespace vorn::os {

namespace {

// `fd` with its lock, or none (-1) when `wait` is false and someone else holds it; `fd` is closed unless it is
// given back locked.
Result<int> lock_descriptor(int fd, const std::filesystem::path& path, bool wait) {
  int rc;
  do {
    rc = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int failure = errno;
    ::close(fd);
    if (!wait && failure == EWOULDBLOCK) return -1;
    return std::unexpected(io_error_errno(path, failure));
  }
  return fd;
}

// The lock file's descriptor with its lock, or none when `wait` is false and someone else holds it.
Result<int> locked_descriptor(const std::filesystem::path& path, bool wait) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  } while (fd < 0 && errno == EINTR);
  // A lock file left by another account (a run with sudo, a backup restored by root) can't be opened for writing,
  // and nothing is ever written to it: reading is enough to lock it, so the store isn't locked out for good.
  if (fd < 0 && errno == EACCES) {
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    // No lock file, in a folder that may not be written: the refusal is what the user is told, not the absence.
    if (fd < 0 && errno == ENOENT) errno = EACCES;
  }
  if (fd < 0) return std::unexpected(io_error_errno(path, errno));
  return lock_descriptor(fd, path, wait);
}

}  // namespace

Result<FileLock> FileLock::take(const std::filesystem::path& path) {
  return FileLock(VORN_TRY(locked_descriptor(path, true)));
}

Result<std::optional<FileLock>> FileLock::try_take(const std::filesystem::path& path) {
  const int fd = VORN_TRY(locked_descriptor(path, false));
  if (fd < 0) return std::optional<FileLock>{};
  return std::optional<FileLock>(FileLock(fd));
}

Result<std::optional<FileLock>> FileLock::try_take_folder(const std::filesystem::path& folder) {
  int opened;
  do {
    opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return std::unexpected(io_error_errno(folder, errno));
  const int fd = VORN_TRY(lock_descriptor(opened, folder, false));
  if (fd < 0) return std::optional<FileLock>{};
  return std::optional<FileLock>(FileLock(fd));
}

std::optional<std::vector<FileLock>> FileLock::try_take_folders(std::span<const std::filesystem::path> folders) {
  // Each folder once: a second descriptor on a folder this call already holds would be refused by its own lock.
  std::set<std::filesystem::path> distinct;
  for (const auto& folder : folders) {
    auto normal = folder.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();  // "a/b/" is "a/b"
    distinct.insert(std::move(normal));
  }
  std::vector<FileLock> locks;
  for (const auto& folder : distinct) {
    auto lock = try_take_folder(folder);
    if (!lock) continue;
    if (!*lock) return std::nullopt;
    locks.push_back(std::move(**lock));
  }
  return locks;
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// Closing the only descriptor of the open file lets the lock go.
FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vorn::os
