#pragma once

// Tags of MP4 and M4A files: the iTunes-style item list at moov/udta/meta/ilst, one atom per item with its value in
// a `data` atom, and freeform `----` items (mean and name) for the fields without an item type of their own.
// Only `moov` is held in memory; every other top-level box streams from source to destination unchanged.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/tags/tags.hpp"

namespace vorn::metadata {

// The tags of an MP4 file's item list. `sources` holds "iTunes tags" when the file has an item list; a file
// without udta, meta or ilst reads as no tags. A freeform item beats the standard item of its field, and among
// freeform items those named VORN_... come first; a `gnre` number gives the genre only where no text item does.
// A file whose last box runs past its end still reads when that box isn't moov.
Result<RawTagRead> read_mp4_tags(const std::filesystem::path& path);

// Writes `source` with a rebuilt moov carrying `tags` to `destination` (created or truncated; removed again on
// failure). Item atoms of the twenty fields, and freeform items other taggers wrote under names the fields accept,
// are replaced; every other item (cover art, track numbers, other freeform items) is kept ahead of the new ones.
// When moov lies in front of the audio and changes size, the chunk offsets (stco, co64) move with it. Fragmented
// files (a top-level moof) and files whose last box runs past their end are refused. A `gnre` item is replaced
// like the genre's text item.
Result<void> write_mp4_tags(const std::filesystem::path& source, const std::filesystem::path& destination,
                            const Tags& tags);

}  // namespace vorn::metadata
