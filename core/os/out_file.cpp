#include "core/os/out_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/base/result.hpp"
#include "core/os/disk.hpp"

namespace vorn::os {

namespace {
constexpr std::size_t kWriteBufferBytes = 1 << 20;
}

OutFile::OutFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {
  buffer_.reserve(kWriteBufferBytes);
}

Result<OutFile> OutFile::create(const std::filesystem::path& path) { return open_for_writing(path, O_TRUNC); }

Result<OutFile> OutFile::create_new(const std::filesystem::path& path) {
  // O_EXCL refuses whatever stands at the name, a link included, in the same step that makes the file.
  return open_for_writing(path, O_EXCL);
}

Result<OutFile> OutFile::open_for_writing(const std::filesystem::path& path, int how) {
  write_point();
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | how | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(io_error(path, IoError::last()));
  return OutFile(fd, path);
}

OutFile::OutFile(OutFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), buffer_(std::move(other.buffer_)) {
  other.fd_ = -1;
}

OutFile& OutFile::operator=(OutFile&& other) noexcept {
  if (this != &other) {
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
  buffer_.clear();
  return written;
}

Result<void> OutFile::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  write_point();
  std::size_t done = 0;
  while (done < bytes.size()) {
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
  if (::fsync(fd_) != 0) return std::unexpected(io_error(path_, IoError::last()));
  return {};
}

Result<void> OutFile::close() {
  if (fd_ < 0) return {};
  auto flushed = flush();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && flushed) return std::unexpected(io_error(path_, IoError::last()));
  return flushed;
}

}  // namespace vorn::os
