/*
 * Moves the bytes of tag files between disk and memory: a reader that gives out a file's bytes
 * through one buffer, a writer that builds a new file, and two copy loops that join them. Callers
 * parse small parts with read_body or read_exact, hand rebuilt parts to write, and pass the rest
 * through copy_exact or copy_to_end, which never hold more than one piece at a time beside the
 * reader's buffer. A writer from create must be closed successfully, or its destructor deletes the
 * file.
 */
#include "core/tags/stream_copy.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <utility>

namespace vorn::metadata {
namespace {

constexpr std::size_t kReadBufferBytes = 64 * 1024;
// Copies move in pieces this large, each written before the next is read.
constexpr std::size_t kCopyPieceBytes = 8192;

CoreError ended_early() { return invalid_audio("the file ended early"); }

CoreError length_past_end() { return invalid_audio("a length field claims more bytes than the file holds"); }

// The same failure told as one of the file the caller names (the source, for a writer).
CoreError naming(CoreError error, const std::filesystem::path& named) {
  // Errors of other kinds pass through unchanged; an I/O error keeps its cause and only has its
  // path replaced.
  if (const auto* io = error.as<error::Io>()) return io_error(named, io->io);
  return error;
}

}  // namespace

ByteReader::ByteReader(os::ReadFile file, std::uint64_t size)
    : file_(std::move(file)), size_(size), buffer_(kReadBufferBytes) {}

Result<ByteReader> ByteReader::open(const std::filesystem::path& path) {
  return over(VORN_TRY(os::ReadFile::open(path)));
}

Result<ByteReader> ByteReader::over(os::ReadFile file) {
  const std::uint64_t size = VORN_TRY(file.length());
  // The handle may arrive with its position anywhere, while position_ starts at 0; the two have to
  // agree before the first fill.
  VORN_TRY(file.seek(0));
  return ByteReader(std::move(file), size);
}

// May return fewer bytes than asked even before the end, since one call gives out only what the
// buffer holds: with 10 bytes left in it, a request for 100 returns 10 and the next call refills.
// Callers that need all of them loop, as read_exact does.
Result<std::size_t> ByteReader::read_some(std::span<std::uint8_t> out) {
  if (out.empty() || remaining() == 0) return 0;
  if (buffer_at_ == buffer_end_) {
    // Held to the size taken at opening, so bytes appended to the file later are never read.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), remaining()));
    const std::size_t got = VORN_TRY(file_.read_some(std::as_writable_bytes(std::span(buffer_.data(), want))));
    buffer_at_ = 0;
    buffer_end_ = got;
    // The file shrank after its size was taken. The 0 makes read_exact and copy_exact report an
    // early end instead of looping.
    if (got == 0) return 0;
  }
  const std::size_t n = std::min(out.size(), buffer_end_ - buffer_at_);
  std::memcpy(out.data(), buffer_.data() + buffer_at_, n);
  buffer_at_ += n;
  position_ += n;
  return n;
}

Result<void> ByteReader::read_exact(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const std::size_t got = VORN_TRY(read_some(out));
    if (got == 0) return std::unexpected(ended_early());
    out = out.subspan(got);
  }
  return {};
}

Result<std::vector<std::uint8_t>> ByteReader::read_body(std::uint64_t count) {
  // Tested before the size limit, so a damaged length is reported as running past the end and not
  // as a tag that is too large.
  if (count > remaining()) return std::unexpected(length_past_end());
  if (count > kMaxTagBodyBytes) {
    return std::unexpected(invalid_audio("a tag in it is larger than 16 MiB, more than Vorn reads into memory"));
  }
  std::vector<std::uint8_t> body(static_cast<std::size_t>(count));
  VORN_TRY(read_exact(body));
  return body;
}

Result<void> ByteReader::skip(std::uint64_t count) {
  // Comparing with what remains, before adding, also keeps position_ + count from wrapping on a
  // huge length field.
  if (count > remaining()) return std::unexpected(length_past_end());
  return seek(position_ + count);
}

Result<void> ByteReader::seek(std::uint64_t offset) {
  if (offset > size_) return std::unexpected(length_past_end());
  // The buffer holds the bytes [position_ - buffer_at_, position_ - buffer_at_ + buffer_end_).
  const std::uint64_t buffer_start = position_ - buffer_at_;
  // Within the buffer only the indexes move and file_ stays where it is, at the buffer's end. With
  // bytes 0 to 65536 held and position_ at 100, a seek to 70 just sets buffer_at_ to 70. The end
  // itself counts as inside: the buffer is then used up and the next read continues from file_'s
  // own position.
  if (offset >= buffer_start && offset <= buffer_start + buffer_end_) {
    buffer_at_ = static_cast<std::size_t>(offset - buffer_start);
    position_ = offset;
    return {};
  }
  VORN_TRY(file_.seek(offset));
  // Marks the buffer empty, so that the next read fills it from the new offset and doesn't give
  // out bytes of the old one.
  buffer_at_ = buffer_end_ = 0;
  position_ = offset;
  return {};
}

ByteWriter::ByteWriter(os::OutFile file) : ByteWriter(std::move(file), false) {}

ByteWriter::ByteWriter(os::OutFile file, bool remove_unless_closed)
    : file_(std::move(file)), remove_unless_closed_(remove_unless_closed) {}

Result<ByteWriter> ByteWriter::create(const std::filesystem::path& destination) {
  return ByteWriter(VORN_TRY(os::OutFile::create(destination)), true);
}

ByteWriter::ByteWriter(ByteWriter&& other) noexcept
    : file_(std::move(other.file_)),
      position_(other.position_),
      remove_unless_closed_(other.remove_unless_closed_),
      closed_(other.closed_) {
  // Without this mark the destructor of the moved-from writer, such as the temporary create
  // returns from, would delete the file the new writer is still filling.
  other.moved_from_ = true;
}

ByteWriter::~ByteWriter() {
  if (moved_from_ || closed_ || !remove_unless_closed_) return;
  // The path is copied and the file closed before the removal, as some systems refuse to delete an
  // open file. Failures are swallowed, since a destructor has no way to return them.
  const auto path = file_.path();
  ignore_failure(file_.close(), "the half-written file is removed next");
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

Result<void> ByteWriter::write(std::span<const std::uint8_t> bytes) {
  VORN_TRY(file_.write(bytes));
  // Counts only bytes the file accepted, so position_ stays the bound that write_at checks
  // against.
  position_ += bytes.size();
  return {};
}

Result<void> ByteWriter::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (offset + bytes.size() > position_) {
    return std::unexpected(internal_error("a patch past the end of what was written"));
  }
  // Bytes handed to write go out first, so that none still waiting can land after the patch and
  // undo it.
  VORN_TRY(file_.flush());
  return file_.write_at(offset, bytes);
}

Result<void> ByteWriter::flush() { return file_.flush(); }

Result<void> ByteWriter::close() {
  VORN_TRY(file_.close());
  // Set only on success: after a failed close the destructor still removes a file that came from
  // create.
  closed_ = true;
  return {};
}

Result<std::uint64_t> copy_to_end(ByteReader& reader, ByteWriter& writer, const std::filesystem::path& named) {
  std::array<std::uint8_t, kCopyPieceBytes> piece{};
  std::uint64_t copied = 0;
  for (;;) {
    auto got = reader.read_some(piece);
    if (!got) return std::unexpected(naming(std::move(got).error(), named));
    if (*got == 0) return copied;
    if (auto wrote = writer.write(std::span(piece.data(), *got)); !wrote) {
      return std::unexpected(naming(std::move(wrote).error(), named));
    }
    copied += *got;
  }
}

// From a freshly filled buffer, a count of 20000 goes over as pieces of 8192, 8192 and 3616 bytes;
// a piece is shorter where the reader's buffer runs out. A count of 0 does nothing.
Result<void> copy_exact(ByteReader& reader, ByteWriter& writer, std::uint64_t count,
                        const std::filesystem::path& named) {
  std::array<std::uint8_t, kCopyPieceBytes> piece{};
  while (count > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), count));
    auto got = reader.read_some(std::span(piece.data(), want));
    if (!got) return std::unexpected(naming(std::move(got).error(), named));
    if (*got == 0) return std::unexpected(ended_early());
    if (auto wrote = writer.write(std::span(piece.data(), *got)); !wrote) {
      return std::unexpected(naming(std::move(wrote).error(), named));
    }
    count -= *got;
  }
  return {};
}

}  // namespace vorn::metadata
