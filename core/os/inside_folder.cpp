#include "core/os/inside_folder.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/os/disk.hpp"

namespace vorn::os {

namespace {

namespace fs = std::filesystem;

// A folder's descriptor, closed when dropped unless handed on.
class FolderFd {
 public:
  explicit FolderFd(int fd) : fd_(fd) {}
  FolderFd(FolderFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FolderFd& operator=(FolderFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;
  ~FolderFd() { reset(); }

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

int open_retrying(int at, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(at, name, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The names of `relative`, "." parts left out; none when it names nothing or could leave the folder.
std::optional<std::vector<std::string>> plain_names(const fs::path& relative) {
  if (relative.has_root_path()) return std::nullopt;
  std::vector<std::string> names;
  for (const fs::path& part : relative) {
    const std::string& name = part.native();
    if (name.empty() || name == ".") continue;
    if (name == "..") return std::nullopt;
    names.push_back(name);
  }
  if (names.empty()) return std::nullopt;
  return names;
}

bool is_link(int at, const std::string& name) {
  struct stat facts {};
  return ::fstatat(at, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(facts.st_mode);
}

// What a failed open of `name` in `at` says about what stands there; none for a failure of another kind. Opening a
// folder without following a link fails with "not a folder" for a link, which only a look at the name tells apart.
std::optional<Standing> standing_after(int error, int at, const std::string& name) {
  switch (error) {
    case ENOENT: return Standing::Nothing;
    case ELOOP: return Standing::Link;
    case ENOTDIR: return is_link(at, name) ? Standing::Link : Standing::Other;
    default: return std::nullopt;
  }
}

// The folder holding the last of `names`, reached through plain folders from `top`; or what stood in the way.
struct Way {
  std::optional<FolderFd> parent;
  Standing blocked = Standing::Nothing;
};

Result<Way> walk_to_parent(const fs::path& folder, const std::vector<std::string>& names) {
  const int top = open_retrying(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (top < 0) {
    if (errno == ENOENT) return Way{std::nullopt, Standing::Nothing};
    return std::unexpected(io_error(folder, IoError::last()));
  }
  FolderFd at(top);
  fs::path reached = folder;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    reached /= names[i];
    const int next = open_retrying(at.get(), names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (next < 0) {
      const int error = errno;
      if (const auto standing = standing_after(error, at.get(), names[i])) return Way{std::nullopt, *standing};
      return std::unexpected(io_error_errno(reached, error));
    }
    at = FolderFd(next);
  }
  return Way{std::move(at), Standing::PlainFile};
}

// Whether `name` in `at` is, right now, the file open as `fd`.
bool names_the_file(int at, const std::string& name, int fd) {
  struct stat named {};
  struct stat opened {};
  if (::fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(fd, &opened) != 0) return false;
  return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

}  // namespace

FileInside::FileInside(FileInside&& other) noexcept
    : standing_(other.standing_),
      parent_fd_(std::exchange(other.parent_fd_, -1)),
      name_(std::move(other.name_)),
      file_(std::move(other.file_)) {}

FileInside& FileInside::operator=(FileInside&& other) noexcept {
  if (this != &other) {
    if (parent_fd_ >= 0) ::close(parent_fd_);
    standing_ = other.standing_;
    parent_fd_ = std::exchange(other.parent_fd_, -1);
    name_ = std::move(other.name_);
    file_ = std::move(other.file_);
  }
  return *this;
}

FileInside::~FileInside() {
  if (parent_fd_ >= 0) ::close(parent_fd_);
}

Result<void> FileInside::remove() {
  const fs::path path = file_ ? file_->path() : fs::path(name_);
  if (!file_ || parent_fd_ < 0 || !names_the_file(parent_fd_, name_, file_->fd())) {
    return std::unexpected(io_error(path, IoError::custom(IoKind::Other, "another file has taken its place")));
  }
  // Closed before it goes: a network or FUSE volume (an NTFS or exFAT drive, sshfs, NFS) keeps a removed file that
  // is still open under a hidden name in its folder until it is closed, and the folder then can't be removed.
  file_.reset();
  write_point();
  if (::unlinkat(parent_fd_, name_.c_str(), 0) != 0) return std::unexpected(io_error(path, IoError::last()));
  return {};
}

Result<FileInside> find_file_inside(const fs::path& folder, const fs::path& relative) {
  FileInside found;
  const auto names = plain_names(relative);
  if (!names) {
    found.standing_ = Standing::Outside;
    return found;
  }
  auto way = VORN_TRY(walk_to_parent(folder, *names));
  if (!way.parent) {
    found.standing_ = way.blocked;
    return found;
  }
  const std::string& name = names->back();
  const fs::path path = folder / relative;
  // Not waiting for a writer makes opening a pipe harmless; the standing below turns it away.
  const int fd = open_retrying(way.parent->get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    if (const auto standing = standing_after(error, way.parent->get(), name)) {
      found.standing_ = *standing;
      return found;
    }
    return std::unexpected(io_error_errno(path, error));
  }
  ReadFile file = ReadFile::adopt(fd, path);
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) return std::unexpected(io_error(path, IoError::last()));
  if (!S_ISREG(facts.st_mode)) {
    found.standing_ = Standing::Other;
    return found;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return std::unexpected(io_error(path, IoError::last()));
  found.standing_ = Standing::PlainFile;
  found.parent_fd_ = way.parent->release();
  found.name_ = name;
  found.file_.emplace(std::move(file));
  return found;
}

bool remove_empty_folder_inside(const fs::path& folder, const fs::path& relative) {
  const auto names = plain_names(relative);
  if (!names) return false;
  auto way = walk_to_parent(folder, *names);
  if (!way || !way->parent) return false;
  struct stat facts {};
  if (::fstatat(way->parent->get(), names->back().c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(facts.st_mode)) {
    return false;
  }
  write_point();
  // Removing a folder that isn't empty fails, which leaves it as it is.
  return ::unlinkat(way->parent->get(), names->back().c_str(), AT_REMOVEDIR) == 0;
}

bool remove_folder_left_by_undo(const fs::path& folder, const std::string& record_folder) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec)) || ec) return false;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() != record_folder) return false;
  }
  if (ec || !remove_empty_folder_inside(folder, fs::path(record_folder))) return false;
  return ::rmdir(folder.c_str()) == 0;
}

}  // namespace vorn::os
