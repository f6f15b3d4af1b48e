#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vorn::audio {

// What stands at the front of an MP3 file and of each of its frames: the ID3v2 tag that may precede the audio,
// and the four-byte header of an MPEG audio Layer III frame.

// The bytes an ID3v2 tag at the very start of a file takes, its 10-byte header and any 10-byte footer included, so
// the audio starts that far in; 0 when `head` (the file's first bytes) is shorter than a tag header or doesn't
// begin with "ID3".
std::uint64_t id3v2_tag_bytes(std::span<const std::uint8_t> head);
// Taggers that add a tag without reading the one already there leave several, one after another, before the audio;
// readers step over at most this many.
inline constexpr int kMostStackedId3Tags = 16;

enum class MpegVersion : std::uint8_t { Mpeg1, Mpeg2, Mpeg25 };

// A Layer III frame header. Only headers a decoder can play are made: free-format frames (bit-rate index 0) and
// the reserved version, bit-rate and sample-rate codes are refused.
struct Layer3Header {
  MpegVersion version = MpegVersion::Mpeg1;
  std::uint32_t kbps = 0;         // kbit/s
  std::uint32_t sample_rate = 0;  // Hz
  bool padded = false;            // one byte longer than the rate alone gives
  bool mono = false;

  // The frame's whole length in bytes, its header included.
  std::uint32_t frame_bytes() const;
  // The length in bytes of the side information that follows the 4-byte header; an encoder's Xing/Info header
  // starts right after it.
  std::size_t side_info_bytes() const;
  std::uint32_t samples_per_frame() const;
};

// The header of the frame that starts at `bytes` (at least 4 of them), or none when they aren't one.
std::optional<Layer3Header> layer3_header(std::span<const std::uint8_t> bytes);

}  // namespace vorn::audio
