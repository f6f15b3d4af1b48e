/*
 * Collects written bytes in memory and passes them to the system in large pieces, retrying
 * interrupted calls and carrying on after short writes. Bytes go from write() into buffer_, then
 * through flush() and write_all() to the descriptor, while write_at() goes straight there. The
 * object owns the descriptor; an fd_ of -1 marks it closed or moved from, and close() then does
 * nothing.
 */
#include "core/os/out_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/result.hpp"
#include "core/os/disk.hpp"

namespace vorn::os {

namespace {

constexpr std::size_t kWriteBufferBytes = 1 << 20;

int open_raw(const std::filesystem::path& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

Result<int> open_for_writing(const std::filesystem::path& path, int flags) {
  write_point();
  int fd = open_raw(path, flags);
  // A link at the name is replaced by the new file, never written through. In a folder others can write to, a
  // link planted at a name this program writes (a staged file's fixed name, say) would otherwise choose which of
  // the user's files is overwritten.
  struct stat at {};
  // O_NOFOLLOW makes the open fail with ELOOP when the last name is a link. Callers passing O_EXCL
  // never get here, so create_new removes nothing.
  if (fd < 0 && errno == ELOOP && (flags & O_EXCL) == 0 && ::lstat(path.c_str(), &at) == 0 && S_ISLNK(at.st_mode)) {
    if (::unlink(path.c_str()) != 0) return std::unexpected(io_error(path, IoError::last()));
    // O_EXCL refuses whatever was put at the name since the unlink, instead of opening it.
    fd = open_raw(path, flags | O_EXCL);
  }
  if (fd < 0) return std::unexpected(io_error(path, IoError::last()));
  return fd;
}

}  // namespace

OutFile::OutFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {
  buffer_.reserve(kWriteBufferBytes);
}

Result<OutFile> OutFile::create(const std::filesystem::path& path) {
  return OutFile(VORN_TRY(open_for_writing(path, O_TRUNC)), path);
}

Result<OutFile> OutFile::create_new(const std::filesystem::path& path) {
  // With O_EXCL the system refuses a link at the last name rather than creating its target.
  return OutFile(VORN_TRY(open_for_writing(path, O_EXCL)), path);
}

OutFile::OutFile(OutFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), buffer_(std::move(other.buffer_)) {
  other.fd_ = -1;
}

OutFile& OutFile::operator=(OutFile&& other) noexcept {
  if (this != &other) {
    // The old file's buffered bytes are flushed to it before its descriptor and buffer are
    // replaced.
    ignore_failure(close(), "a file replaced by assignment was already given up by its writer");
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    buffer_ = std::move(other.buffer_);
    other.fd_ = -1;
  }
  return *this;
}

OutFile::~OutFile() { ignore_failure(close(), "a writer that wanted to know called close() itself"); }

Result<void> OutFile::write_all(const std::uint8_t* data, std::size_t size) {
  write_point();
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(path_, IoError::last()));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

Result<void> OutFile::write(std::span<const std::uint8_t> bytes) {
  // With 1,048,570 bytes buffered, 10 more would pass the limit of 1,048,576, so the buffer is
  // flushed first and then holds just those 10. Flushing first also keeps the order when a large
  // span skips the buffer.
  if (buffer_.size() + bytes.size() > kWriteBufferBytes) {
    if (auto flushed = flush(); !flushed) return flushed;
    if (bytes.size() >= kWriteBufferBytes) return write_all(bytes.data(), bytes.size());
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

Result<void> OutFile::flush() {
  if (buffer_.empty()) return {};
  auto written = write_all(buffer_.data(), buffer_.size());
  // Cleared after a failed write too, so close() doesn't send bytes again that may already have
  // partly landed.
  buffer_.clear();
  return written;
}

Result<void> OutFile::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  write_point();
  std::size_t done = 0;
  while (done < bytes.size()) {
    // pwrite leaves the descriptor's own position alone, so later buffered writes continue where
    // they left off.
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(path_, IoError::last()));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<void> OutFile::sync() {
  // Covers only bytes already handed to the system; those still in buffer_ need a flush() first.
  if (::fsync(fd_) != 0) return std::unexpected(io_error(path_, IoError::last()));
  return {};
}

Result<void> OutFile::close() {
  if (fd_ < 0) return {};
  auto flushed = flush();
  const int fd = fd_;
  // Given up before the system call, so the descriptor number is never closed twice, even when
  // closing fails. A flush error takes precedence over one from closing.
  fd_ = -1;
  if (::close(fd) != 0 && flushed) return std::unexpected(io_error(path_, IoError::last()));
  return flushed;
}

}  // namespace vorn::os
