#pragma once

// Tags of FLAC and Ogg Vorbis files: both keep them as a Vorbis comment block (a vendor text and "KEY=value"
// comments). In FLAC the block is the data of a VORBIS_COMMENT metadata block; in Ogg Vorbis it sits inside the
// second of the stream's three header packets.
//
// Writers never touch the source: they read it and write a whole new destination. FLAC audio frames are copied byte
// for byte; an ID3v2 tag in front of a FLAC stream is rewritten with the new values as an MP3's would be (or left
// out when it can't be read), so no old value stays in the file; Ogg pages after the headers keep their bodies, granule
// positions and flags and only get their sequence numbers shifted (and new checksums) when the headers take a different
// number of pages.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/tags/tags.hpp"

namespace vorn::metadata {

Result<RawTagRead> read_flac_tags(const std::filesystem::path& path);
Result<void> write_flac_tags(const std::filesystem::path& source, const std::filesystem::path& destination,
                             const Tags& tags);

Result<RawTagRead> read_ogg_vorbis_tags(const std::filesystem::path& path);
Result<void> write_ogg_vorbis_tags(const std::filesystem::path& source, const std::filesystem::path& destination,
                                   const Tags& tags);

// True when the file's first Ogg page carries at least 7 body bytes whose bytes 1 to 6 read "vorbis"; false for
// anything else, a file that can't be read included.
bool is_ogg_vorbis(const std::filesystem::path& path);

// One comment of a block. The key is upper case; the value is kept as it was, "=" signs included.
struct VorbisComment {
  std::string key;
  std::string value;
  // The comment's bytes as the block held them, empty for a comment a write adds. Key and value are what is read;
  // a comment a write keeps goes out from these bytes, so one that another program wrote in some other encoding
  // isn't changed by the decoding.
  std::string stored;

  friend bool operator==(const VorbisComment&, const VorbisComment&) = default;
};

// A Vorbis comment block in memory.
struct VorbisComments {
  std::string vendor;
  std::vector<VorbisComment> comments;
};

// The block in `bytes`, or none when its lengths run past the end (one truncated comment loses the whole block).
// Texts are read as UTF-8 with invalid sequences replaced, each comment's bytes kept beside its text; a comment
// without "=" is skipped; bytes after the last comment (Ogg's framing byte) are ignored.
std::optional<VorbisComments> parse_vorbis_comments(std::span<const std::uint8_t> bytes);

// The fields the comments carry. A field's own key (its generic key) is read first; only when that gives nothing
// do composers, publishers, description and key fall back to COMPOSER; PUBLISHER, ORGANIZATION and LABEL; COMMENT;
// KEY. Several values of one key are joined with ", " (fallback credits with "; ").
Tags comments_to_tags(const VorbisComments& comments);

// Drops every comment whose key names a field (whether or not `tags` sets it) and appends the comments of `tags`.
void merge_tags_into_comments(VorbisComments& comments, const Tags& tags);

}  // namespace vorn::metadata
