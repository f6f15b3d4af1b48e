#pragma once

// Buffered reading and writing for the tag writers, which build a whole new file from their source and copy the
// bytes they don't rebuild (audio data, chunks, atoms, frames, pages) straight across without holding them in
// memory.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/os/file.hpp"
#include "core/os/out_file.hpp"

namespace vorn::metadata {

// The largest tag body a reader takes into memory (a frame, chunk, atom or comment block); pictures and text
// beyond it are refused rather than allocated.
inline constexpr std::uint64_t kMaxTagBodyBytes = 16ull * 1024 * 1024;

// A file read from front to back through a buffer, with seeks. Its size is taken once when it is opened: readers
// bound every length field by what remains of it.
class ByteReader {
 public:
  static Result<ByteReader> open(const std::filesystem::path& path);
  // Reads `file`, whose length is taken now, from its start.
  static Result<ByteReader> over(os::ReadFile file);

  // Fills `out` or fails: an I/O error names the file, a file that ends first gives the invalid-audio sentence
  // "the file ended early".
  Result<void> read_exact(std::span<std::uint8_t> out);
  // Up to out.size() bytes, buffered ones first; 0 only at the end of the file.
  Result<std::size_t> read_some(std::span<std::uint8_t> out);
  // `count` bytes taken into memory, refused with an invalid-audio sentence when the file holds fewer than that
  // from here or when they are more than kMaxTagBodyBytes; nothing is allocated before the check.
  Result<std::vector<std::uint8_t>> read_body(std::uint64_t count);
  // Moves on by `count` bytes; refused like read_body's when fewer remain.
  Result<void> skip(std::uint64_t count);
  // Moves to an absolute offset, which may be at most the size.
  Result<void> seek(std::uint64_t offset);

  std::uint64_t position() const { return position_; }
  std::uint64_t size() const { return size_; }
  std::uint64_t remaining() const { return size_ - position_; }
  const std::filesystem::path& path() const { return file_.path(); }

 private:
  ByteReader(os::ReadFile file, std::uint64_t size);

  os::ReadFile file_;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;  // of the next byte given out
  std::vector<std::uint8_t> buffer_;
  std::size_t buffer_at_ = 0;   // next unread byte in buffer_
  std::size_t buffer_end_ = 0;  // bytes held in buffer_
};

// A new file written from front to back; write_at patches a length written earlier.
class ByteWriter {
 public:
  // Creates (or truncates) `destination`. The file is removed again when the writer is dropped before a successful
  // close: a writer that fails part-way leaves nothing behind under the final name.
  static Result<ByteWriter> create(const std::filesystem::path& destination);
  // Writes into a file the caller created and keeps, whatever happens.
  explicit ByteWriter(os::OutFile file);

  ByteWriter(ByteWriter&& other) noexcept;
  ByteWriter& operator=(ByteWriter&& other) = delete;
  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;
  ~ByteWriter();

  Result<void> write(std::span<const std::uint8_t> bytes);
  // Overwrites bytes already written, at an absolute offset; the position stays at the end.
  Result<void> write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  std::uint64_t position() const { return position_; }
  Result<void> flush();
  // Flushes and closes the file; after it succeeds the file is kept.
  Result<void> close();

  const std::filesystem::path& path() const { return file_.path(); }

 private:
  ByteWriter(os::OutFile file, bool remove_unless_closed);

  os::OutFile file_;
  std::uint64_t position_ = 0;
  bool remove_unless_closed_ = false;
  bool closed_ = false;
  bool moved_from_ = false;
};

// Copies everything left in `reader`, its buffered bytes first, to `writer`; the number of bytes copied. Every
// failure, of the read or of the write, is an I/O error naming `named`.
Result<std::uint64_t> copy_to_end(ByteReader& reader, ByteWriter& writer, const std::filesystem::path& named);
// Copies exactly `count` bytes, reading no more than that. A source that ends first gives the invalid-audio
// sentence "the file ended early", after what it held has been written; I/O failures name `named`.
Result<void> copy_exact(ByteReader& reader, ByteWriter& writer, std::uint64_t count,
                        const std::filesystem::path& named);

}  // namespace vorn::metadata
