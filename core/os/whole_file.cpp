#include "core/os/whole_file.hpp"

#include <cerrno>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/result.hpp"
#include "core/os/disk.hpp"
#include "core/os/file.hpp"
#include "core/os/out_file.hpp"

namespace vorn::os {

namespace {

constexpr std::size_t kCopyChunk = 1 << 20;

// All of `text` into `file`, forced to the disk, and the file closed.
Result<void> write_through(OutFile& file, std::string_view text) {
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  VORN_TRY(file.write(bytes));
  VORN_TRY(file.flush());
  VORN_TRY(file.sync());
  return file.close();
}

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto file = VORN_TRY(ReadFile::open(path));
  return read_whole_file(file, max_bytes);
}

Result<std::string> read_whole_file(ReadFile& file, std::uint64_t max_bytes) {
  std::string text;
  char buffer[65536];
  for (;;) {
    auto got = VORN_TRY(file.read_some(std::as_writable_bytes(std::span(buffer))));
    if (got == 0) return text;
    // The length is checked as the bytes arrive, not taken from the file system, which a growing file outruns.
    if (text.size() + got > max_bytes) {
      return std::unexpected(io_error(file.path(), IoError::custom(IoKind::Other, "the file is too large to read")));
    }
    text.append(buffer, got);
  }
}

Result<void> write_whole_file(const std::filesystem::path& path, std::string_view text) {
  auto file = VORN_TRY(OutFile::create(path));
  return write_through(file, text);
}

Result<void> write_new_file(const std::filesystem::path& path, std::string_view text) {
  auto file = VORN_TRY(OutFile::create_new(path));
  auto written = write_through(file, text);
  // The file was made by this call a moment ago: taking it back leaves the name as it was found.
  if (!written) ignore_failure(remove_entry(path), "the failed write is the error to report");
  return written;
}

namespace {

// Writes all of `text` to `fd`, opened for appending: a write the system cut short (a signal, a disk filling up)
// goes on with the rest, so that a line is never left half-written while the system still takes bytes.
Result<void> append_all(int fd, const std::filesystem::path& path, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return std::unexpected(io_error_errno(path, errno));
    if (written == 0) {
      return std::unexpected(io_error(path, IoError::custom(IoKind::StorageFull, "the write was cut short")));
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Whether the file open on `fd` has bytes and its last one is not a line feed.
bool ends_mid_line(int fd) {
  struct stat facts {};
  if (::fstat(fd, &facts) != 0 || facts.st_size <= 0) return false;
  char last = '\n';
  ssize_t got = 0;
  do {
    got = ::pread(fd, &last, 1, facts.st_size - 1);
  } while (got < 0 && errno == EINTR);
  return got == 1 && last != '\n';
}

Result<void> append_bytes(const std::filesystem::path& path, std::string_view text, bool as_line) {
  const int fd = ::open(path.c_str(), (as_line ? O_RDWR : O_WRONLY) | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(io_error_errno(path, errno));
  std::string ended;
  if (as_line && ends_mid_line(fd)) {
    ended.reserve(text.size() + 1);
    ended += '\n';
    ended += text;
    text = ended;
  }
  auto written = append_all(fd, path, text);
  const int closed = ::close(fd);
  const int close_errno = errno;
  if (!written) return written;
  if (closed != 0) return std::unexpected(io_error_errno(path, close_errno));
  return {};
}

}  // namespace

Result<void> append_to_file(const std::filesystem::path& path, std::string_view text) {
  return append_bytes(path, text, false);
}

Result<void> append_line_to_file(const std::filesystem::path& path, std::string_view line) {
  return append_bytes(path, line, true);
}

Result<std::uint64_t> copy_whole_file(const std::filesystem::path& from, const std::filesystem::path& to, Links links,
                                      const std::atomic<bool>* stop) {
  auto in = VORN_TRY(ReadFile::open(from, links));
  auto out = VORN_TRY(OutFile::create(to));
  std::vector<std::byte> chunk(kCopyChunk);
  std::uint64_t copied = 0;
  for (;;) {
    if (stop && stop->load()) return std::unexpected(cancelled());
    auto got = VORN_TRY(in.read_some(chunk));
    if (got == 0) break;
    VORN_TRY(out.write(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), got)));
    copied += got;
  }
  VORN_TRY(out.flush());
  VORN_TRY(out.sync());
  VORN_TRY(out.close());
  return copied;
}

}  // namespace vorn::os
