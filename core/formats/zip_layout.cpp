#include "core/formats/zip_layout.hpp"

#include <algorithm>
#include <numeric>

#include "core/base/le_bytes.hpp"
#include "core/formats/zip_signatures.hpp"

namespace vorn::formats {

std::optional<std::span<const std::uint8_t>> zip_extra_field(std::span<const std::uint8_t> extra,
                                                             std::uint16_t wanted) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t id = get_le16(extra, at);
    const std::size_t length = get_le16(extra, at + 2);
    if (at + 4 + length > extra.size()) break;
    if (id == wanted) return extra.subspan(at + 4, length);
    at += 4 + length;
  }
  return std::nullopt;
}

namespace {

constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::size_t kCentralHeaderBytes = 46;
constexpr std::size_t kEndBytes = 22;
constexpr std::size_t kZip64LocatorBytes = 20;
constexpr std::size_t kZip64EndBytes = 56;
constexpr std::size_t kMostCommentBytes = 0xFFFF;
// A 32-bit field holding this says the real value is in the entry's ZIP64 extra field.
constexpr std::uint32_t kInZip64Extra = 0xFFFFFFFF;
// The directory is read this many bytes at a time: it may list tens of thousands of entries.
constexpr std::size_t kDirectoryChunkBytes = 64 * 1024;

// Field offsets in the records, as the format gives them.
constexpr std::size_t kEndEntryCount = 10;
constexpr std::size_t kEndDirectoryBytes = 12;
constexpr std::size_t kEndDirectoryStart = 16;
constexpr std::size_t kEndCommentLength = 20;
constexpr std::size_t kLocatorRecordStart = 8;
constexpr std::size_t kZip64EndEntryCount = 32;
constexpr std::size_t kZip64EndDirectoryBytes = 40;
constexpr std::size_t kZip64EndDirectoryStart = 48;
constexpr std::size_t kCentralPackedSize = 20;
constexpr std::size_t kCentralSize = 24;
constexpr std::size_t kCentralNameLength = 28;
constexpr std::size_t kCentralExtraLength = 30;
constexpr std::size_t kCentralCommentLength = 32;
constexpr std::size_t kCentralHeaderStart = 42;
constexpr std::size_t kLocalNameLength = 26;
constexpr std::size_t kLocalExtraLength = 28;

using Layout = std::expected<std::vector<ZipEntrySpan>, std::string>;

std::unexpected<std::string> fail(std::string reason) { return std::unexpected(std::move(reason)); }

// Exactly `count` bytes from `offset`, or why not.
std::expected<Bytes, std::string> bytes_at(os::ReadFile& file, std::uint64_t offset, std::size_t count) {
  Bytes out(count);
  auto placed = file.seek(offset);
  if (!placed) return fail(core_error_message(placed.error()));
  auto got = file.read_full(std::as_writable_bytes(std::span(out)));
  if (!got) return fail(core_error_message(got.error()));
  if (*got != count) return fail("it ends before its records do");
  return out;
}

// The central directory, read front to back through a buffer.
class DirectoryCursor {
 public:
  DirectoryCursor(os::ReadFile& file, std::uint64_t start, std::uint64_t end) : file_(file), next_(start), end_(end) {}

  // The next `count` bytes of the directory; valid until the next call.
  std::expected<std::span<const std::uint8_t>, std::string> take(std::size_t count) {
    if (buffer_.size() - used_ < count) {
      Bytes kept(buffer_.begin() + static_cast<std::ptrdiff_t>(used_), buffer_.end());
      const std::size_t needed = count - kept.size();
      if (end_ - next_ < needed) return fail("its directory is cut short");
      const auto chunk =
          static_cast<std::size_t>(std::min<std::uint64_t>(end_ - next_, std::max(needed, kDirectoryChunkBytes)));
      auto more = bytes_at(file_, next_, chunk);
      if (!more) return fail(more.error());
      next_ += chunk;
      kept.insert(kept.end(), more->begin(), more->end());
      buffer_ = std::move(kept);
      used_ = 0;
    }
    const auto taken = std::span<const std::uint8_t>(buffer_).subspan(used_, count);
    used_ += count;
    return taken;
  }

 private:
  os::ReadFile& file_;
  std::uint64_t next_;  // the file offset just past the buffer
  std::uint64_t end_;
  Bytes buffer_;
  std::size_t used_ = 0;
};

// Where the directory lies and how many entries it lists.
struct Directory {
  std::uint64_t start = 0;
  std::uint64_t bytes = 0;
  std::uint64_t entries = 0;
};

// An entry as the directory gives it.
struct DirectoryEntry {
  std::string name;
  std::optional<std::string> unicode_name;
  std::uint64_t header_start = 0;
  std::uint64_t packed_bytes = 0;
};

constexpr std::uint16_t kUnicodePathExtraId = 0x7075;

// The name of a Unicode Path extra field: a version of 1, the CRC-32 of the stored name, then the name in UTF-8.
std::optional<std::string> unicode_path(std::span<const std::uint8_t> extra) {
  const auto field = zip_extra_field(extra, kUnicodePathExtraId);
  if (!field || field->size() <= 5 || (*field)[0] != 1) return std::nullopt;
  const auto name = field->subspan(5);
  return std::string(name.begin(), name.end());
}

// The end record (the last one whose comment fits in the file) and, when a ZIP64 locator stands before it, the
// ZIP64 end record it points to.
std::expected<Directory, std::string> find_directory(os::ReadFile& file, std::uint64_t size) {
  if (size < kEndBytes) return fail("its end record is missing");
  const auto tail_bytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndBytes + kMostCommentBytes));
  const std::uint64_t tail_start = size - tail_bytes;
  auto tail = bytes_at(file, tail_start, tail_bytes);
  if (!tail) return fail(tail.error());
  std::optional<std::size_t> found;
  for (std::size_t at = tail_bytes - kEndBytes + 1; at-- > 0;) {
    if (get_le32(*tail, at) == kZipEndRecord &&
        at + kEndBytes + get_le16(*tail, at + kEndCommentLength) <= tail_bytes) {
      found = at;
      break;
    }
  }
  if (!found) return fail("its end record is missing");
  const std::uint64_t end_record = tail_start + *found;
  Directory directory{get_le32(*tail, *found + kEndDirectoryStart), get_le32(*tail, *found + kEndDirectoryBytes),
                      get_le16(*tail, *found + kEndEntryCount)};
  // The directory ends where the end records begin.
  std::uint64_t limit = end_record;
  if (end_record >= kZip64LocatorBytes + kZip64EndBytes) {
    auto locator = bytes_at(file, end_record - kZip64LocatorBytes, kZip64LocatorBytes);
    if (!locator) return fail(locator.error());
    if (get_le32(*locator, 0) == kZip64EndLocator) {
      const std::uint64_t record_start = get_le64(*locator, kLocatorRecordStart);
      if (record_start > end_record - kZip64LocatorBytes - kZip64EndBytes) {
        return fail("its ZIP64 end record lies outside the file");
      }
      auto record = bytes_at(file, record_start, kZip64EndBytes);
      if (!record) return fail(record.error());
      if (get_le32(*record, 0) != kZip64EndRecord) return fail("its ZIP64 end record is missing");
      directory = {get_le64(*record, kZip64EndDirectoryStart), get_le64(*record, kZip64EndDirectoryBytes),
                   get_le64(*record, kZip64EndEntryCount)};
      limit = record_start;
    }
  }
  if (directory.start > limit || directory.bytes > limit - directory.start) {
    return fail("its directory lies outside the file");
  }
  // Every entry takes at least its fixed header, so a count the directory can't hold is refused before anything
  // is made for it.
  if (directory.entries > directory.bytes / kCentralHeaderBytes) return fail("its directory is cut short");
  return directory;
}

// The values of a ZIP64 extra field, present in this order for each 32-bit field that says so.
std::expected<void, std::string> widen(std::span<const std::uint8_t> extra, std::uint64_t size,
                                       std::uint64_t& packed_bytes, std::uint64_t& header_start) {
  if (const auto field = zip_extra_field(extra, kZip64ExtraId)) {
    std::size_t next = 0;
    const auto take = [&](std::uint64_t& value) {
      if (value != kInZip64Extra) return true;
      if (next + 8 > field->size()) return false;
      value = get_le64(*field, next);
      next += 8;
      return true;
    };
    std::uint64_t unpacked = size;
    if (take(unpacked) && take(packed_bytes) && take(header_start)) return {};
    return fail("an item's ZIP64 sizes are missing");
  }
  if (packed_bytes == kInZip64Extra || header_start == kInZip64Extra) return fail("an item's ZIP64 sizes are missing");
  return {};
}

std::expected<std::vector<DirectoryEntry>, std::string> read_directory(os::ReadFile& file, const Directory& directory) {
  std::vector<DirectoryEntry> entries;
  entries.reserve(static_cast<std::size_t>(directory.entries));
  DirectoryCursor cursor(file, directory.start, directory.start + directory.bytes);
  for (std::uint64_t i = 0; i < directory.entries; ++i) {
    auto fixed = cursor.take(kCentralHeaderBytes);
    if (!fixed) return fail(fixed.error());
    if (get_le32(*fixed, 0) != kZipCentralHeader) return fail("its directory is damaged");
    DirectoryEntry entry;
    entry.packed_bytes = get_le32(*fixed, kCentralPackedSize);
    entry.header_start = get_le32(*fixed, kCentralHeaderStart);
    const std::uint64_t size = get_le32(*fixed, kCentralSize);
    const std::size_t name_length = get_le16(*fixed, kCentralNameLength);
    const std::size_t extra_length = get_le16(*fixed, kCentralExtraLength);
    const std::size_t comment_length = get_le16(*fixed, kCentralCommentLength);
    auto name = cursor.take(name_length);
    if (!name) return fail(name.error());
    entry.name.assign(name->begin(), name->end());
    auto extra = cursor.take(extra_length);
    if (!extra) return fail(extra.error());
    if (auto wide = widen(*extra, size, entry.packed_bytes, entry.header_start); !wide) return fail(wide.error());
    entry.unicode_name = unicode_path(*extra);
    if (auto comment = cursor.take(comment_length); !comment) return fail(comment.error());
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

Layout read_zip_layout(os::ReadFile& file, std::uint64_t most_entries) {
  auto size = file.length();
  if (!size) return fail(core_error_message(size.error()));
  auto directory = find_directory(file, *size);
  if (!directory) return fail(directory.error());
  if (directory->entries > most_entries) return fail("its directory lists more items than it may");
  auto entries = read_directory(file, *directory);
  if (!entries) return fail(entries.error());

  std::vector<ZipEntrySpan> spans;
  spans.reserve(entries->size());
  for (auto& entry : *entries) {
    // Every entry lies before the directory: its local header, then its data.
    if (entry.header_start > directory->start || directory->start - entry.header_start < kLocalHeaderBytes) {
      return fail("an item's header lies outside the file");
    }
    auto header = bytes_at(file, entry.header_start, kLocalHeaderBytes);
    if (!header) return fail(header.error());
    if (get_le32(*header, 0) != kZipLocalHeader) return fail("an item's header is damaged");
    const std::uint64_t data_start = entry.header_start + kLocalHeaderBytes + get_le16(*header, kLocalNameLength) +
                                     get_le16(*header, kLocalExtraLength);
    if (data_start > directory->start || entry.packed_bytes > directory->start - data_start) {
      return fail("an item's data runs past the directory");
    }
    spans.push_back(
        {std::move(entry.name), entry.header_start, data_start + entry.packed_bytes, std::move(entry.unicode_name)});
  }
  return spans;
}

std::optional<std::pair<std::size_t, std::size_t>> overlapping_zip_entries(std::span<const ZipEntrySpan> spans) {
  std::vector<std::size_t> order(spans.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return spans[a].start < spans[b].start; });
  // The entry reaching furthest so far: any later-starting entry that begins before its end shares its bytes.
  std::optional<std::size_t> furthest;
  for (const std::size_t index : order) {
    if (furthest && spans[index].start < spans[*furthest].end) return std::pair{*furthest, index};
    if (!furthest || spans[index].end > spans[*furthest].end) furthest = index;
  }
  return std::nullopt;
}

}  // namespace vorn::formats
