#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/base/result.hpp"

namespace vorn::os {

// Last-write time in whole seconds since 1970 (negative before), as the file system keeps it: the
// standard library's clock covers only 1678 to 2262 and would misplace or lose older and newer times.
std::optional<std::int64_t> file_modified_unix(const std::filesystem::path& path);

// What the file system tells of a file without opening it: its last-write time as above, and the number that
// names the file itself on its volume (the inode), which a rename keeps and another file put under the old name
// doesn't have. Links are followed.
struct FileStamp {
  std::optional<std::int64_t> modified_unix;
  std::optional<std::uint64_t> file_id;
  std::uint32_t modified_nanos = 0;    // the part of the second, which tells apart two writes within one
  std::optional<std::uint64_t> bytes;  // the size

  bool operator==(const FileStamp&) const = default;
};
FileStamp file_stamp(const std::filesystem::path& path);
// A file's number as decimal text, as records keep it; none when there is no number.
std::optional<std::string> file_id_text(std::optional<std::uint64_t> file_id);
// The number of the file at `path` as text; none when the file can't be looked at.
std::optional<std::string> file_id_text(const std::filesystem::path& path);

// The size of a file in bytes; an I/O error naming the path when it can't be read.
Result<std::uint64_t> file_size_of(const std::filesystem::path& path);

// What the file system tells of the entry at `path` itself, a link as the last name not followed: its type, its
// size in bytes (a link's own) and its last-write time as `file_modified_unix` gives it. None when it can't be read.
struct EntryFacts {
  std::filesystem::file_type type = std::filesystem::file_type::none;
  std::uint64_t bytes = 0;
  std::int64_t modified_unix = 0;
};
std::optional<EntryFacts> entry_facts(const std::filesystem::path& path);

// Whether a symbolic link as the last name of a path is followed or refused.
enum class Links : std::uint8_t { Follow, Refuse };

// A file opened for reading; closed when dropped. Other processes may go on using the file.
class ReadFile {
 public:
  // The one way the program opens a file to read. Only a regular file is opened, told from the opened file itself:
  // a pipe, device or socket at the path, even one put there after any check of it, is refused at once as
  // `not_a_file` rather than waited on (opening a pipe nobody writes to would wait for ever), a folder as the
  // system's "is a directory". With Links::Refuse a link as the last name is refused as `not_a_file` too.
  static Result<ReadFile> open(const std::filesystem::path& path, Links links = Links::Follow);
  // Takes over `fd`, a file already open for reading (known as `path` in errors), and closes it when dropped.
  static ReadFile adopt(int fd, std::filesystem::path path) { return ReadFile(fd, std::move(path)); }

  ReadFile(ReadFile&& other) noexcept;
  ReadFile& operator=(ReadFile&& other) noexcept;
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;
  ~ReadFile();

  // Length from the file system.
  Result<std::uint64_t> length() const;
  // Positions at an absolute offset; an error is the system's.
  Result<void> seek(std::uint64_t offset);
  // One read: up to out.size() bytes, retried when interrupted; 0 at the end of the file.
  Result<std::size_t> read_some(std::span<std::byte> out);
  // Reads until `out` is full or the file ends (a broken pipe counts as the end); returns the count.
  Result<std::size_t> read_full(std::span<std::byte> out);

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }
  // Gives the descriptor up to a library that closes it itself (libzip's zip_fdopen, once it succeeded); the
  // ReadFile is left without one.
  void release() && { fd_ = -1; }

 private:
  friend class FoundFile;
  ReadFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  // Takes `fd`, opened without waiting, as a plain file whose reads wait again; refuses anything else.
  static Result<ReadFile> adopt_plain(int fd, const std::filesystem::path& path);
  int fd_ = -1;
  std::filesystem::path path_;
};

// A file reached through its path but not yet opened for reading, so that what it really is can be asked first:
// a device or pipe behind the path is never opened, and reading it later reads this very file, whatever has been
// put at the path since. Links on the way are followed.
class FoundFile {
 public:
  static Result<FoundFile> find(const std::filesystem::path& path);

  FoundFile(FoundFile&& other) noexcept;
  FoundFile& operator=(FoundFile&& other) noexcept;
  FoundFile(const FoundFile&) = delete;
  FoundFile& operator=(const FoundFile&) = delete;
  ~FoundFile();

  // Where the file found really is: its absolute path with every link resolved, as the system names it now.
  Result<std::filesystem::path> real_path() const;
  // True for a plain file (not a folder, pipe, device or socket).
  bool is_plain() const;
  // The file found, opened for reading.
  Result<ReadFile> open_for_reading() const;

 private:
  FoundFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace vorn::os
