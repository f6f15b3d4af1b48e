#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/os/file.hpp"

namespace vorn::os {

// The whole content of a small file the program reads as one piece (a record, a project description), opened as
// `ReadFile::open` opens it. A file longer than `max_bytes` is refused with an I/O error ("the file is too large to
// read") rather than read into memory: such files may come from strangers.
Result<std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes);
// The same for a file already open, read from where it stands to its end.
Result<std::string> read_whole_file(ReadFile& file, std::uint64_t max_bytes);

// Writes `text` as the whole of `path` (created or truncated) and forces it to the disk before answering, so a
// rename that follows can't publish a file whose bytes were lost in a power cut.
Result<void> write_whole_file(const std::filesystem::path& path, std::string_view text);

// Writes `text` as a new file at `path`, never over anything already there (`OutFile::create_new`: an I/O error of
// kind AlreadyExists then), and forces it to the disk before answering. A file that can't be written whole is
// removed again, so no part of it is left under the name.
Result<void> write_new_file(const std::filesystem::path& path, std::string_view text);

// Appends `text` to `path` (created when missing) with one write on a file opened for appending, so that lines
// appended by several writers at once each land whole. A write the system cut short goes on with the rest; one that
// writes nothing more is a StorageFull error. An I/O error names the path.
Result<void> append_to_file(const std::filesystem::path& path, std::string_view text);
// As `append_to_file`, for a file of lines: when the file's last byte isn't a line feed (a line an earlier writer
// left cut short), one goes first, so the damaged line stays as it was and `line` reads on its own.
Result<void> append_line_to_file(const std::filesystem::path& path, std::string_view line);

// Copies the regular file `from` (opened as `ReadFile::open` opens it, `links` as there) into `to`, created or
// truncated, and forces the copy to the disk before answering; answers the bytes copied. A raised `stop`, read before
// every 1 MiB, ends the copy with a Cancelled error and leaves `to` as far as it got, for the caller to remove with
// the rest of its staging.
Result<std::uint64_t> copy_whole_file(const std::filesystem::path& from, const std::filesystem::path& to,
                                      Links links = Links::Follow, const std::atomic<bool>* stop = nullptr);

}  // namespace vorn::os
