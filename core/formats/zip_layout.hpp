#pragma once

// Where the entries of a zip archive lie in its file, read from the archive's own end records, central directory
// and local headers (ZIP64 included). An unpacker reads entries through a zip library, which never says where
// an entry's bytes are; this layout is what tells a well-made archive from one whose entries share bytes, the
// way a small archive is made to unpack into many times its size.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/os/file.hpp"

namespace vorn::formats {

// One entry: from its local header to the end of its compressed data.
struct ZipEntrySpan {
  std::string name;         // the stored bytes of its name, as the central directory holds them
  std::uint64_t start = 0;  // the offset of its local header
  std::uint64_t end = 0;    // just past its compressed data
  // The UTF-8 name of an Info-ZIP Unicode Path field (0x7075) in the directory, which Windows zip programs add for
  // a name outside ASCII and zip libraries read in place of the stored one.
  std::optional<std::string> unicode_name;
};

// The data of the first field with this id in a run of zip extra fields (each an id, a length and that many bytes,
// little-endian), as an entry's header holds them and as the NTFS field holds its attributes; none when there is
// none, or when a field before it runs past the bytes.
std::optional<std::span<const std::uint8_t>> zip_extra_field(std::span<const std::uint8_t> extra, std::uint16_t wanted);

// Every entry's span in the central directory's order. Fails with a short reason ("its end record is missing",
// "an item's data runs past the directory", …) when the records can't be read, when an entry doesn't lie between
// the file's start and its central directory, or when the directory lists more than `most_entries`.
std::expected<std::vector<ZipEntrySpan>, std::string> read_zip_layout(os::ReadFile& file, std::uint64_t most_entries);

// The first two entries (as indices into `spans`, the one starting earlier first) whose spans share a byte; none
// when every entry has bytes of its own.
std::optional<std::pair<std::size_t, std::size_t>> overlapping_zip_entries(std::span<const ZipEntrySpan> spans);

}  // namespace vorn::formats
