#pragma once

// ID3v2 tags, in two layers. The lower one works on a tag held in memory (parse it into frames, read the frames
// into a tag set, replace the frames we own, build ID3v2.4 bytes); the WAV and AIFF ID3 chunks use it for their
// bodies. The upper one reads and rewrites the tag at the start of an MP3.
//
// Everything written is ID3v2.4.0: UTF-8 text (encoding byte 3), no extended header, no footer, no
// unsynchronisation, 512 bytes of zero padding. Versions 2.2, 2.3 and 2.4 are read, their frames brought to their
// 2.4 form, so a rewrite keeps every frame it doesn't own; any other version reads as no tag and is replaced whole
// on write.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/le_bytes.hpp"
#include "core/base/result.hpp"
#include "core/tags/tag_limits.hpp"
#include "core/tags/tags.hpp"

namespace vorn::metadata {

// One frame of a tag: its four-character id (A-Z, 0-9) and its content after the frame header, with the
// per-frame transformations (group byte, data length indicator, unsynchronisation) already undone.
//
// Two kinds of frame are kept as they stood instead, so that a rewrite loses neither:
// - a frame Vorn can't read (encrypted, or compressed and not inflating within the tag's budget) has `kept_flags`:
//   its two flag bytes in version 2.4's layout, with `body` the bytes after its header as 2.4 lays them out (group
//   byte, encryption method, data length indicator, then the data as stored);
// - a version 2.2 frame no later version has (the encrypted meta frame CRM, unknown ids) keeps its three letters
//   and a NUL as its id and its content as its body. Version 2.4 has no place for it: a tag holding one can't be
//   built.
struct Id3Frame {
  std::array<char, 4> id{};
  Bytes body;
  std::uint16_t kept_flags = 0;

  std::string_view id_text() const { return {id.data(), id.size()}; }
  bool kept_unread() const { return kept_flags != 0; }
  bool v22_only() const { return id[3] == '\0'; }
  bool operator==(const Id3Frame&) const = default;
};

// A frame with the given id (four characters) and body.
Id3Frame id3_frame(std::string_view id, Bytes body);

// The frames of a whole tag, header first, in the order they stand, in their version 2.4 form; none when the bytes
// aren't an ID3v2.2, 2.3 or 2.4 tag. Damaged content ends the list early; sizes beyond the bytes are cut to them.
// Read as other readers read them: a 2.4 tag whose frame sizes were written as plain 32-bit numbers, an extended
// header flag with no extended header behind it, zlib-compressed frames (inflated). Encrypted frames and
// compressed ones that don't inflate are kept unread (`Id3Frame::kept_flags`). Version 2.2 frames take their later
// four-letter ids (a `PIC` becomes an `APIC` with a MIME type; a frame no later version has is kept as it is); `TORY`,
// `IPLS` and `TYER` take their 2.4 names `TDOR`, `TIPL` and `TDRC`, and a whole `TYER`, `TDAT` and `TIME` become one
// `TDRC` "yyyy-MM-ddTHH:mm".
std::optional<std::vector<Id3Frame>> parse_id3_tag(std::span<const std::uint8_t> bytes);

// The tag set the frames carry: a `TXXX` whose description names a field wins over the field's standard frame.
// Numeric genres in `TCON` ("13", "(13)", "(4)Eurodisco") read as their ID3v1 genre names.
Tags read_id3_frames(std::span<const Id3Frame> frames);

// Removes every frame this layer owns (`keep_id3_frame`) and appends the frames for `tags`; every other frame
// keeps its place and content, so a field missing from `tags` ends up absent.
void write_id3_frames(std::vector<Id3Frame>& frames, const Tags& tags);

// The bytes of a complete ID3v2.4 tag holding the frames in order, then 512 zero bytes; a frame kept unread keeps
// its flags and stored bytes. Refused with a sentence when a frame or the whole tag is beyond what an ID3 size field
// can hold (256 MiB), or when a frame is a version 2.2 one that 2.4 has no place for.
Result<Bytes> build_id3_tag(std::span<const Id3Frame> frames);

// Text by its ID3 encoding byte: 0 Latin-1, 1 UTF-16 with a byte-order mark (little-endian without one), 2
// UTF-16 big-endian, 3 and anything else UTF-8. Invalid sequences and unpaired surrogates become U+FFFD.
std::string decode_id3_text(std::uint8_t encoding, std::span<const std::uint8_t> bytes);

// False for exactly the frames `write_id3_frames` replaces: the standard text frames of our fields, a readable
// comment described "" or "description", and a readable `TXXX` whose description names a field.
bool keep_id3_frame(const Id3Frame& frame);

// The tags of the ID3v2 tag at the start of an MP3; sources {"ID3"} when a tag was read, none otherwise. A tag
// that claims more bytes than the file holds is refused with a sentence.
Result<RawTagRead> read_mp3_tags(const std::filesystem::path& path);

// Writes `destination` anew: a new ID3v2.4 tag carrying `tags` and the frames of the old tag that aren't ours,
// then every byte of `source` after its old tag (the audio and any trailing tag) copied unchanged. On failure
// nothing is left at `destination`.
Result<void> write_mp3_tags(const std::filesystem::path& source, const std::filesystem::path& destination,
                            const Tags& tags);

}  // namespace vorn::metadata
