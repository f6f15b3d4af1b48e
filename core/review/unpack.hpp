#pragma once

// Unpacking a zip or DAWproject file that a user handed over as a source. Archives come from strangers: the
// unpacker never writes outside its own new folder under `Imports`, never makes links, drops operating-system
// clutter, skips single bad items with a reason, and refuses archives that are too big, too many-membered or
// that expand suspiciously, leaving nothing behind.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/review/imports.hpp"

namespace vorn::review {

struct ArchiveLimits {
  std::uint64_t max_total_bytes = 0;  // all items together, as really expanded
  std::uint64_t max_file_bytes = 0;   // one item
  std::uint64_t max_items = 0;        // entries the archive's directory may list
  std::uint64_t max_ratio = 0;        // uncompressed size over compressed size, for large items
};

// The limits a source archive is opened with: 200 GiB in all, 64 GiB an item, 50,000 items, a ratio of 1,000.
inline constexpr ArchiveLimits kSourceArchiveLimits{214'748'364'800, 68'719'476'736, 50'000, 1'000};

// Only items declaring more than this (100 MiB) are judged by their expansion ratio.
inline constexpr std::uint64_t kRatioJudgedAbove = 104'857'600;

// The path inside the archive that a stored item name stands for, both `/` and `\` separating; none when the
// name holds a NUL, starts at a root or a drive ("C:"), or climbs above the top with "..". Empty parts and "."
// are dropped, so the answer may be empty.
std::optional<std::filesystem::path> safe_archive_path(std::string_view stored_name);

// The wished folder name of an archive: its file name without the last dot and what follows (a name without
// a dot, with its only dot first, and ".." are kept whole), or "Import" when the name isn't valid text.
std::string archive_folder_name(const std::filesystem::path& archive);

// Unpacks `archive` into a new folder under `imports` (made when missing) and answers it. Fails with "This
// archive can't be opened safely: …" for an archive that isn't a readable zip, lists more than `max_items`,
// has a damaged entry, an item that expands beyond its declared size or the limits, or a large item expanding
// more than `max_ratio` times; with "Not enough space to unpack this archive: …" when the declared sizes of the
// items to write don't fit on the drive; or with the I/O error of the archive or of `imports`. A failure
// leaves nothing under `imports`.
Result<ImportedFolder> extract_zip_safely(const std::filesystem::path& archive, const std::filesystem::path& imports,
                                          const ArchiveLimits& limits);

}  // namespace vorn::review
