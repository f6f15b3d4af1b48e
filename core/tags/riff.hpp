#pragma once

// Tags in chunked files: WAV and its 64-bit forms RF64 and BW64 (LIST-INFO, bext, iXML and an ID3 chunk), and
// AIFF and AIFF-C (NAME, AUTH and an ID3 chunk). Both families share one chunk walk; AIFF sizes are big-endian.
// Writers copy every chunk they don't rebuild byte for byte, the audio data included, into a new file, and after
// it the bytes a WAV holds past its form.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/result.hpp"
#include "core/tags/stream_copy.hpp"
#include "core/tags/tags.hpp"

namespace vorn::metadata {

using ChunkId = std::array<char, 4>;

// One chunk found by the walk: where its body starts in the file and how long it is, cut to the file's end.
struct ChunkEntry {
  std::uint64_t data_offset = 0;
  std::uint64_t length = 0;
  ChunkId id{};
  // Its size claimed more than the file holds. Audio cut short is still copied as far as it goes; a tag chunk
  // cut short is refused rather than read in part.
  bool cut = false;

  bool is(std::string_view name) const { return std::string_view(id.data(), id.size()) == name; }
};

// One chunk of a file being written: either a stretch of the source copied as it stands, or a body of our own.
struct OutChunk {
  struct Copy {
    std::uint64_t data_offset = 0;
    std::uint64_t length = 0;
  };
  ChunkId id{};
  std::variant<Copy, std::vector<std::uint8_t>> body;

  std::uint64_t length() const;
};

struct ChunkWalk {
  ChunkId form_id{};
  ChunkId form_type{};
  std::vector<ChunkEntry> chunks;
  // The bytes after a WAV's form (an ID3v1 tag, say): none of its chunks, and written again after it as they are.
  OutChunk::Copy trailer;
};

// A chunk body read into memory; anything over 16 MiB is refused, since no tag chunk is ever that large.
Result<std::vector<std::uint8_t>> read_chunk_body(ByteReader& file, std::uint64_t data_offset, std::uint64_t length);

// One sub-chunk of a LIST-INFO body, its bytes as they stand (without the pad byte).
struct InfoEntry {
  ChunkId id{};
  std::vector<std::uint8_t> bytes;

  bool operator==(const InfoEntry&) const = default;
};

// The sub-chunks of a LIST body that begins with "INFO"; sub-chunks running past the body are cut to it.
std::vector<InfoEntry> parse_list_info(std::span<const std::uint8_t> body);

// A LIST-INFO body: the existing sub-chunks that carry none of our five fields, then INAM, IART, IPRD, ICMT and
// IGNR from the set (UTF-8 with a NUL). None when there would be no sub-chunk at all.
std::optional<std::vector<std::uint8_t>> build_list_info(const std::vector<InfoEntry>& existing, const Tags& tags);

// The iXML text with the set in its USER element, one "KEY: value" line per field; lines of the old USER element
// that name no field are kept before them. None for no existing text and an empty set.
std::optional<std::string> build_ixml(std::optional<std::string_view> existing, const Tags& tags);

// The loudness fields of bext version 2, in their order in the chunk; an absent value is stored as "not set".
struct BextLoudness {
  std::optional<double> loudness_value;           // integrated, LUFS
  std::optional<double> loudness_range;           // LU
  std::optional<double> max_true_peak_level;      // dBTP
  std::optional<double> max_momentary_loudness;   // LUFS
  std::optional<double> max_short_term_loudness;  // LUFS

  bool operator==(const BextLoudness&) const = default;
};

// A loudness field's stored value: hundredths, rounded half away from zero and held within -32767 … 32766;
// 0x7FFF for an absent or non-finite value.
std::int16_t bext_loudness_field(std::optional<double> value);

// The tags of a WAV, RF64 or BW64 file, first from its ID3 chunk, then iXML, LIST-INFO and the bext Description.
// Several LIST-INFO chunks read as one in which a later entry overrides an earlier one, as other readers take them.
Result<RawTagRead> read_wav_tags(const std::filesystem::path& path);

// Writes `destination` as `source` with its bext Description, iXML USER lines, LIST-INFO and ID3 chunk rebuilt
// from `tags`; every other chunk is copied byte for byte. No old value of a field is left behind: every bext chunk
// gets the Description, later iXML chunks lose their field lines, all LIST-INFO chunks become one where the first
// stood (their other entries merged as the reader merges them), and later ID3 chunks drop. Other LIST chunks
// (adtl) stay as they are. A plain RIFF file that would outgrow 4 GB is refused.
Result<void> write_wav_tags(const std::filesystem::path& source, const std::filesystem::path& destination,
                            const Tags& tags);

// Writes `destination` (never the source) as `source` with only its bext loudness fields set and its version
// raised to 2; a source without a bext chunk gets a new 602-byte one before its data chunk.
Result<void> write_wav_bext_copy(const std::filesystem::path& source, const std::filesystem::path& destination,
                                 const BextLoudness& loudness);

// What a WAV made again from another one needs to know to take that one's chunks.
struct CarriedWav {
  std::uint32_t source_rate = 0;  // the rate of the source's samples
  std::uint64_t source_frames = 0;
  std::uint32_t rate = 0;  // the rate of the new file's samples
  std::uint64_t frames = 0;
  std::uint16_t bits = 0;  // of the new file's samples
  // The line a source's coding history gains for the new rendering, "A=PCM,F=48000,W=24,M=stereo,T=Vorn".
  std::string coding_history;
};

// Writes `destination` as `converted`, a new rendering of the samples of the WAV `source`, with the chunks of
// `source` that describe the recording rather than its samples: its tags (LIST-INFO, iXML, ID3), its markers and
// their labels (cue, LIST-adtl), loops and playlists, and every chunk this writer doesn't know, byte for byte,
// each on the side of the data chunk where it stood. The chunks of the old samples' format and size (fmt, data,
// fact, ds64, PEAK, levl, LIST-wavl) and padding stay behind. The source's first bext chunk takes the place of
// `converted`'s but for its time reference (`converted`'s, already at the new rate) and its loudness fields (they
// measured the old samples: now not set); a coding history it has gains `coding_history`. iXML's sample rate, bit
// depth and time stamp say the new file's. At another rate every marker, label length and loop is moved to the
// same moment; one within the audio that a 32-bit position can't hold there is refused with a sentence.
Result<void> write_wav_carrying(const std::filesystem::path& source, const std::filesystem::path& converted,
                                const std::filesystem::path& destination, const CarriedWav& carried);

// The tags of an AIFF or AIFF-C file, first from its ID3 chunk, then its NAME (title) and AUTH (artist) chunks;
// of several chunks of a kind, the last that isn't blank.
Result<RawTagRead> read_aiff_tags(const std::filesystem::path& path);

// Writes `destination` as `source` without its NAME and AUTH chunks, its ID3 chunk rebuilt in place, and new
// NAME, AUTH and ID3 chunks at the end as the set needs them; every other chunk is copied byte for byte.
Result<void> write_aiff_tags(const std::filesystem::path& source, const std::filesystem::path& destination,
                             const Tags& tags);

}  // namespace vorn::metadata
