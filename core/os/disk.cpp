#include "core/os/disk.hpp"

#include "core/os/rename_seam.hpp"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string_view>

namespace vorn::os {

namespace {

// The write point to die at, from VORN_KILL_AT_WRITE; 0 (none) when unset or not a positive number.
std::uint64_t kill_at_from_environment() {
  const char* text = std::getenv("VORN_KILL_AT_WRITE");
  if (text == nullptr) return 0;
  const std::string_view digits(text);
  std::uint64_t value = 0;
  const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (failure != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

std::atomic<RenameRefusal> refused_renames{RenameRefusal::None};

// Looked at through the flag alone, so a rename outside a test costs one load.
std::atomic<bool> rename_hooked{false};
std::mutex rename_hook_mutex;
RenameHook rename_hook;

void call_rename_hook(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!rename_hooked.load()) return;
  RenameHook hook;
  {
    const std::lock_guard lock(rename_hook_mutex);
    hook = rename_hook;
  }
  if (hook) hook(from, to);
}

int rename_flagged(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (refused_renames.load() != RenameRefusal::None) {
    errno = EINVAL;
    return -1;
  }
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

int hard_link(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (refused_renames.load() == RenameRefusal::FlaggedAndLink) {
    errno = EPERM;
    return -1;
  }
  return ::link(from.c_str(), to.c_str());
}

// The volume doesn't know the call or this use of it, as against a real failure such as a taken name.
bool refused_as_unsupported(int code) { return code == EINVAL || code == ENOSYS || code == ENOTSUP; }

// The answer of a standard library call that reported into `ec`.
Result<void> failed_at(const std::filesystem::path& path, const std::error_code& ec) {
  if (ec) return std::unexpected(io_error_errno(path, ec.value()));
  return {};
}

// One statvfs of an existing `path`: its free bytes and read-only flag; neither when the system won't say.
VolumeFacts volume_facts_of(const std::filesystem::path& path) {
  struct statvfs facts {};
  int rc;
  do {
    rc = ::statvfs(path.c_str(), &facts);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return {};
  const bool read_only = (facts.f_flag & ST_RDONLY) != 0;
  const std::uint64_t unit = facts.f_frsize != 0 ? facts.f_frsize : facts.f_bsize;
  const std::uint64_t blocks = facts.f_bavail;
  if (unit != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / unit) {
    return {std::numeric_limits<std::uint64_t>::max(), read_only};
  }
  return {blocks * unit, read_only};
}

}  // namespace

void write_point() {
  static const std::uint64_t kill_at = kill_at_from_environment();
  if (kill_at == 0) return;
  static std::atomic<std::uint64_t> passed{0};
  if (passed.fetch_add(1) + 1 == kill_at) ::raise(SIGKILL);
}

std::optional<std::uint64_t> free_space_bytes(const std::filesystem::path& path) { return volume_facts_of(path).free; }

std::optional<std::filesystem::path> free_space_place(const std::filesystem::path& path) {
  std::filesystem::path probe = path;
  for (;;) {
    std::error_code ec;
    // Follows links: the volume of interest is the one the target lies on.
    const auto facts = std::filesystem::status(probe, ec);
    if (!ec && std::filesystem::exists(facts)) return probe;
    if (!probe.has_relative_path()) return std::nullopt;  // a root that can't be read
    std::filesystem::path parent = probe.parent_path();
    if (parent.empty() || parent == probe) return std::nullopt;
    probe = std::move(parent);
  }
}

std::optional<std::uint64_t> available_space_at(const std::filesystem::path& path) {
  const VolumeFacts facts = volume_facts_at(path);
  if (facts.read_only) return std::nullopt;
  return facts.free;
}

VolumeFacts volume_facts_at(const std::filesystem::path& path) {
  const auto place = free_space_place(path);
  if (!place) return {};
  return volume_facts_of(*place);
}

Result<std::optional<std::uint64_t>> writable_space(const VolumeFacts& facts, const std::filesystem::path& path) {
  if (facts.read_only) return std::unexpected(io_error_errno(path, EROFS));
  return facts.free;
}

Result<std::optional<std::uint64_t>> writable_space_at(const std::filesystem::path& path) {
  return writable_space(volume_facts_at(path), path);
}

bool something_on_volume_at(const std::filesystem::path& path) {
  struct statx facts {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_TYPE, &facts) == 0) return true;
  if (errno != ENOSYS) return false;
  struct stat seen {};  // a system older than the call: its own look is all there is
  return ::lstat(path.c_str(), &seen) == 0;
}

void refuse_renames_for_tests(RenameRefusal refusal) { refused_renames.store(refusal); }

void before_renames_for_tests(RenameHook hook) {
  const std::lock_guard lock(rename_hook_mutex);
  rename_hooked.store(static_cast<bool>(hook));
  rename_hook = std::move(hook);
}

Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  call_rename_hook(from, to);
  write_point();
  int rc;
  do {
    rc = rename_flagged(from, to);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return {};
  if (!refused_as_unsupported(errno)) return std::unexpected(io_error(to, IoError::last()));

  // Network file systems and many FUSE mounts refuse the flag. A hard link refuses a taken name just as
  // atomically; the staged name it leaves is then let go.
  do {
    rc = hard_link(from, to);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    // The file is whole under its final name already: a staged name that won't go is only an extra name, and
    // is swept as any other partial file.
    static_cast<void>(::unlink(from.c_str()));
    return {};
  }
  // A folder can't be linked, and some volumes have no hard links at all.
  if (errno != EPERM && errno != EMLINK && !refused_as_unsupported(errno)) {
    return std::unexpected(io_error(to, IoError::last()));
  }
  // Last resort: look, then rename. Only a writer that takes the name between the two calls is lost to it.
  struct stat facts {};
  if (::lstat(to.c_str(), &facts) == 0) return std::unexpected(io_error_errno(to, EEXIST));
  if (errno != ENOENT) return std::unexpected(io_error(to, IoError::last()));
  do {
    rc = ::rename(from.c_str(), to.c_str());
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return std::unexpected(io_error(to, IoError::last()));
  return {};
}

Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  write_point();
  int rc;
  do {
    rc = ::rename(from.c_str(), to.c_str());
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return std::unexpected(io_error(to, IoError::last()));
  return {};
}

Result<void> make_folders(const std::filesystem::path& folder) {
  write_point();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return failed_at(folder, ec);
}

Result<void> remove_entry(const std::filesystem::path& path) {
  write_point();
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return failed_at(path, ec);
}

Result<void> sync_file(const std::filesystem::path& path) {
  int fd;
  // Not waiting for a writer when a pipe stands at the path: there is nothing of it to flush anyway.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(io_error(path, IoError::last()));
  const int rc = ::fsync(fd);
  const IoError failure = rc != 0 ? IoError::last() : IoError{};
  ::close(fd);
  if (rc != 0) return std::unexpected(io_error(path, failure));
  return {};
}

Result<void> copy_permissions(const std::filesystem::path& original, const std::filesystem::path& copy) {
  struct stat facts {};
  if (::stat(original.c_str(), &facts) != 0) return std::unexpected(io_error(original, IoError::last()));
  int fd;
  do {
    fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(io_error(copy, IoError::last()));
  // The owner goes first, as a change of owner may clear mode bits. Only the superuser gives a file away; anyone
  // may give it a group they belong to. When neither is allowed the copy stays this process's own.
  if (::fchown(fd, facts.st_uid, facts.st_gid) != 0) {
    const int group_only = ::fchown(fd, static_cast<uid_t>(-1), facts.st_gid);
    static_cast<void>(group_only);
  }
  const int rc = ::fchmod(fd, facts.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO));
  const int chmod_errno = errno;
  ::close(fd);
  // A volume without Unix permissions (FAT, some shares) refuses or doesn't know the call.
  if (rc != 0 && chmod_errno != EPERM && chmod_errno != ENOTSUP && chmod_errno != ENOSYS) {
    return std::unexpected(io_error_errno(copy, chmod_errno));
  }
  return {};
}

void copy_modified_time(const std::filesystem::path& original, const std::filesystem::path& copy) {
  struct stat facts {};
  if (::stat(original.c_str(), &facts) != 0) return;
  const std::array<timespec, 2> times{timespec{0, UTIME_OMIT}, facts.st_mtim};
  ::utimensat(AT_FDCWD, copy.c_str(), times.data(), AT_SYMLINK_NOFOLLOW);
}

bool is_read_only_file(const std::filesystem::path& path) {
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) return false;
  if ((facts.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  if (::access(path.c_str(), W_OK) == 0) return false;
  return errno == EACCES || errno == EPERM;
}

bool is_unwritable_folder(const std::filesystem::path& folder) {
  // Making a file in a folder and renaming one over another there both need its write and search rights.
  if (::access(folder.c_str(), W_OK | X_OK) == 0) return false;
  return errno == EACCES || errno == EPERM;
}

}  // namespace vorn::os
