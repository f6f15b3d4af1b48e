#include "core/os/file.hpp"

#include "core/base/error.hpp"
#include "core/base/result.hpp"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace vorn::os {

std::optional<std::int64_t> file_modified_unix(const std::filesystem::path& path) {
  return file_stamp(path).modified_unix;
}

std::optional<std::string> file_id_text(std::optional<std::uint64_t> file_id) {
  if (!file_id) return std::nullopt;
  return std::to_string(*file_id);
}

std::optional<std::string> file_id_text(const std::filesystem::path& path) {
  return file_id_text(file_stamp(path).file_id);
}

FileStamp file_stamp(const std::filesystem::path& path) {
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) return {};
  return FileStamp{std::int64_t{facts.st_mtim.tv_sec}, std::uint64_t{facts.st_ino},
                   static_cast<std::uint32_t>(facts.st_mtim.tv_nsec), static_cast<std::uint64_t>(facts.st_size)};
}

namespace {

std::filesystem::file_type type_of(mode_t mode) {
  using std::filesystem::file_type;
  if (S_ISREG(mode)) return file_type::regular;
  if (S_ISDIR(mode)) return file_type::directory;
  if (S_ISLNK(mode)) return file_type::symlink;
  if (S_ISFIFO(mode)) return file_type::fifo;
  if (S_ISSOCK(mode)) return file_type::socket;
  if (S_ISBLK(mode)) return file_type::block;
  if (S_ISCHR(mode)) return file_type::character;
  return file_type::unknown;
}

}  // namespace

std::optional<EntryFacts> entry_facts(const std::filesystem::path& path) {
  struct stat facts {};
  if (::lstat(path.c_str(), &facts) != 0) return std::nullopt;
  return EntryFacts{type_of(facts.st_mode), static_cast<std::uint64_t>(facts.st_size),
                    std::int64_t{facts.st_mtim.tv_sec}};
}

namespace {

// `path` opened with `flags`, retried when a signal interrupts the call; -1 with errno set when it fails.
int open_retrying(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The refusal of what isn't a regular file: a folder is the system's own "is a directory", anything else (a pipe,
// a device, a socket) is `not_a_file`.
CoreError not_regular(const std::filesystem::path& path, const struct stat& facts) {
  return S_ISDIR(facts.st_mode) ? io_error_errno(path, EISDIR) : not_a_file(path);
}

// Takes away O_NONBLOCK, which only kept the open from waiting: reads of a regular file never wait for a writer,
// and the readers expect every read to block until it has data.
Result<void> make_blocking(int fd, const std::filesystem::path& path) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(io_error(path, IoError::last()));
  }
  return {};
}

}  // namespace

Result<ReadFile> ReadFile::open(const std::filesystem::path& path, Links links) {
  // Looked at first, so that a device is not even opened (opening some has effects of its own); the opened file
  // is looked at again below, as anything may stand at the path by then.
  struct stat facts {};
  const int looked = links == Links::Follow ? ::stat(path.c_str(), &facts) : ::lstat(path.c_str(), &facts);
  if (looked == 0 && !S_ISREG(facts.st_mode)) return std::unexpected(not_regular(path, facts));

  // Without a writer, opening a pipe would wait for one; not waiting changes nothing for a regular file.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (links == Links::Refuse ? O_NOFOLLOW : 0);
  const int fd = open_retrying(path.c_str(), flags);
  if (fd < 0) {
    // O_NOFOLLOW's answer for a link as the last name.
    if (errno == ELOOP && links == Links::Refuse) return std::unexpected(not_a_file(path));
    return std::unexpected(io_error(path, IoError::last()));
  }
  return adopt_plain(fd, path);
}

Result<ReadFile> ReadFile::adopt_plain(int fd, const std::filesystem::path& path) {
  ReadFile file(fd, path);
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) return std::unexpected(io_error(path, IoError::last()));
  if (!S_ISREG(facts.st_mode)) return std::unexpected(not_regular(path, facts));
  VORN_TRY(make_blocking(fd, path));
  return file;
}

ReadFile::ReadFile(ReadFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

ReadFile& ReadFile::operator=(ReadFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

ReadFile::~ReadFile() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

Result<std::uint64_t> ReadFile::length() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    return std::unexpected(io_error(path_, IoError::last()));
  }
  return static_cast<std::uint64_t>(st.st_size);
}

Result<void> ReadFile::seek(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX) || ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return std::unexpected(io_error(
        path_, offset > static_cast<std::uint64_t>(INT64_MAX) ? IoError::from_errno(EINVAL) : IoError::last()));
  }
  return {};
}

Result<std::size_t> ReadFile::read_some(std::span<std::byte> out) {
  for (;;) {
    const ssize_t n = ::read(fd_, out.data(), out.size());
    if (n >= 0) {
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) {
      return std::unexpected(io_error(path_, IoError::last()));
    }
  }
}

Result<std::size_t> ReadFile::read_full(std::span<std::byte> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    auto n = read_some(out.subspan(got));
    if (!n) {
      const auto* io = n.error().as<error::Io>();
      if (io && io->io.kind == IoKind::BrokenPipe) {
        break;
      }
      return std::unexpected(n.error());
    }
    if (*n == 0) {
      break;
    }
    got += *n;
  }
  return got;
}

namespace {

// The kernel's own entry for an open handle: reading it as a link names the file the handle holds, opening it
// opens that file, not whatever its old path names now.
std::string handle_entry(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

Result<FoundFile> FoundFile::find(const std::filesystem::path& path) {
  // O_PATH takes the file without opening it: nothing is read, and a device or pipe sees no open.
  const int fd = open_retrying(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return std::unexpected(io_error(path, IoError::last()));
  return FoundFile(fd, path);
}

FoundFile::FoundFile(FoundFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FoundFile& FoundFile::operator=(FoundFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

FoundFile::~FoundFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::filesystem::path> FoundFile::real_path() const {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(handle_entry(fd_).c_str(), target.data(), target.size());
  if (length < 0) return std::unexpected(io_error(path_, IoError::last()));
  if (static_cast<std::size_t>(length) >= target.size()) return std::unexpected(io_error_errno(path_, ENAMETOOLONG));
  target.resize(static_cast<std::size_t>(length));
  // Anything but an absolute path ("anon_inode:…") is no file on a disk.
  if (!target.starts_with('/')) return std::unexpected(io_error_errno(path_, EINVAL));
  return std::filesystem::path(target);
}

bool FoundFile::is_plain() const {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

Result<ReadFile> FoundFile::open_for_reading() const {
  const int fd = open_retrying(handle_entry(fd_).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(io_error(path_, IoError::last()));
  return ReadFile::adopt_plain(fd, path_);
}

Result<std::uint64_t> file_size_of(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(io_error_errno(path, ec.value()));
  return static_cast<std::uint64_t>(size);
}

}  // namespace vorn::os
