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
  std::uint64_t max_total_bytes = 0;  // all items together, as declared and as really expanded
  std::uint64_t max_file_bytes = 0;   // one item
  std::uint64_t max_items = 0;        // entries the archive's directory may list
  // Uncompressed size over compressed size, for one large item; and for the whole archive, all items together
  // over the archive file's size, once they declare more than `ratio_judged_above`.
  std::uint64_t max_ratio = 0;
  // Smaller items, and archives expanding to less in all, are not judged by their ratio: a short stretch of
  // silence packs a thousandfold and harms nobody.
  std::uint64_t ratio_judged_above = 104'857'600;
};

// The limits a source archive is opened with: 200 GiB in all, 64 GiB an item, 50,000 items, a ratio of 1,000
// judged above 100 MiB.
inline constexpr ArchiveLimits kSourceArchiveLimits{214'748'364'800, 68'719'476'736, 50'000, 1'000, 104'857'600};

// The path inside the archive that a stored item name stands for, both `/` and `\` separating; none when the
// name holds a NUL, starts at a root or a drive ("C:"), or climbs above the top with "..". Empty parts and "."
// are dropped, so the answer may be empty.
std::optional<std::filesystem::path> safe_archive_path(std::string_view stored_name);

// The wished folder name of an archive: its file name without the last dot and what follows (a name without
// a dot, with its only dot first, and ".." are kept whole), or "Import" when the name isn't valid text.
std::string archive_folder_name(const std::filesystem::path& archive);

// Unpacks `archive` into a new folder under `imports` (made when missing) and answers it. Fails with "This
// archive can't be opened safely: …" for an archive that isn't a readable zip, lists more than `max_items`,
// has a damaged entry, has two entries sharing bytes of the file, declares more than `max_total_bytes` in all,
// has an item that expands beyond its declared size or the limits, or a large item or a large whole expanding
// more than `max_ratio` times; with "Not enough space to unpack this archive: …" when the declared sizes of the
// items to write don't fit on the drive; or with the I/O error of the archive or of `imports`. Every check but
// the expansion itself comes before anything is written, and a failure leaves nothing under `imports`.
Result<ImportedFolder> extract_zip_safely(const std::filesystem::path& archive, const std::filesystem::path& imports,
                                          const ArchiveLimits& limits);

}  // namespace vorn::review
