#pragma once

// The largest tag blocks the program's own tag readers take, per container, in one place so that the checks of
// tag values refuse what a reader would later refuse. Every value of a set goes into each of these blocks.

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/base/error.hpp"
#include "core/base/text.hpp"

namespace vorn::metadata {

// A WAV or AIFF tag chunk (LIST-INFO, iXML, an ID3 chunk): the chunk reader refuses a larger body.
inline constexpr std::uint64_t kLargestTagChunk = 16ULL * 1024 * 1024;
// The Ogg header packets together (identification, comments and setup).
inline constexpr std::uint64_t kLargestOggHeaders = 16ULL * 1024 * 1024;
// A FLAC metadata block: its length field has 24 bits.
inline constexpr std::uint64_t kLargestFlacBlock = 0xFF'FFFF;
// An ID3v2 tag: its sync-safe size has 28 bits.
inline constexpr std::uint64_t kLargestId3Tag = (1ULL << 28) - 1;
// The largest ID3 tag read into memory (at the start of an MP3 or a FLAC file); a longer tag is treated as no tag.
inline constexpr std::uint64_t kId3TagLimit = 64ULL * 1024 * 1024;
// The MP4 moov box, which holds the iTunes tags beside the tracks' sample tables.
inline constexpr std::uint64_t kLargestMoov = 256ULL * 1024 * 1024;

// What a block holds besides the values themselves (field names, frame and item headers, the vendor string, the
// Vorbis setup packet, an MP4's sample tables) is kept well under this, so a set of values is refused once it
// takes more than its container's block less this allowance.
inline constexpr std::uint64_t kTagFramingAllowance = 1024 * 1024;

// A sheet's rows go to files of any container: a cell larger than the smallest block above is refused at the
// import rather than written into some files and refused for others.
inline constexpr std::uint64_t kLargestSheetCell = kLargestFlacBlock;

// A reader's limit as the user reads it: "64 MiB", or "16,777,215 bytes".
inline std::string limit_text(std::uint64_t largest) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  return largest % kMiB == 0 ? fmt::format("{} MiB", largest / kMiB) : fmt::format("{} bytes", grouped_digits(largest));
}

// The refusal of a write that would leave `block` ("this file's ID3 tag") at `size` bytes, beyond the `largest`
// its reader takes: such a file would read as untagged or not at all, and lose what its tags kept on the next write.
inline CoreError unreadable_tags_error(std::string_view block, std::uint64_t size, std::uint64_t largest) {
  const std::string limit = limit_text(largest);
  return message_error(
      fmt::format("The tags would make {} {} bytes, larger than Vorn can read back ({}); nothing "
                  "was written.",
                  block, grouped_digits(size), limit));
}

// A block already larger than the reader takes: what it holds was never read, so a write would drop all of it.
inline CoreError unreadable_block_error(std::string_view block, std::uint64_t size, std::uint64_t largest) {
  const std::string limit = limit_text(largest);
  return message_error(
      fmt::format("{} is {} bytes, larger than Vorn can read ({}), so writing tags would lose what "
                  "it holds; nothing was written.",
                  block, grouped_digits(size), limit));
}

}  // namespace vorn::metadata
