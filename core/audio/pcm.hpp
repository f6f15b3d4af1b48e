#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/audio/sniff.hpp"
#include "core/base/result.hpp"

namespace vorn::audio {

// How one sample of one channel is stored in a WAV- or AIFF-family file.
enum class SampleEncoding : std::uint8_t {
  UnsignedByte = 0,  // 8-bit, 128 = silence
  IntLittle = 1,     // two's complement, 1 to 4 bytes
  IntBig = 2,
  FloatLittle = 3,  // IEEE 754, 4 or 8 bytes
  FloatBig = 4,
};

// Where the samples of an uncompressed file lie and how they are stored.
struct PcmHeader {
  std::optional<std::uint64_t> time_reference;  // broadcast-wave samples since midnight
  std::uint64_t data_offset = 0;                // absolute offset of the first sample
  std::uint64_t data_len = 0;                   // clipped to the file, whole frames
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits_per_sample = 0;
  std::uint16_t bytes_per_sample = 0;
  std::uint32_t channel_mask = 0;  // the speaker of each channel, from an extensible format block; 0 when none
  bool truncated = false;          // the file holds less sample data than the header declares
  SampleEncoding encoding = SampleEncoding::IntLittle;
  AudioContainer container = AudioContainer::Wav;

  std::uint64_t frame_bytes() const { return std::uint64_t{channels} * bytes_per_sample; }
  std::uint64_t frames() const { return frame_bytes() == 0 ? 0 : data_len / frame_bytes(); }
};

// The fields of a WAV-family format block, as found in the file.
struct WavFormat {
  std::uint16_t format_tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits_per_sample = 0;
  std::optional<std::uint16_t> valid_bits;  // from an extensible block, when not 0
  std::uint32_t channel_mask = 0;           // from an extensible block
};

// Reads the header of a WAV, RF64, BW64, Wave64, AIFF or AIFF-C file without touching the samples.
Result<PcmHeader> read_pcm_header(const std::filesystem::path& path, AudioContainer container);

// A stream that a WAV file carries whole in its data block, where it lies in the file.
struct EmbeddedStream {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// The Ogg stream of a WAV file that holds Ogg Vorbis: format codes 0x674F to 0x6751 and 0x676F to 0x6771, as a
// Windows codec of Ogg Vorbis wrote them, with a whole Ogg stream, its headers included, as the data block (sample
// libraries ship such files, often named .ogg). Nothing for any other file, or one whose data block doesn't start
// as an Ogg stream does.
std::optional<EmbeddedStream> ogg_stream_in_wav(const std::filesystem::path& path, AudioContainer container);

// The shared check of a WAV-family format block and its data range. The range is taken over as given;
// the caller clips it to the file.
Result<PcmHeader> check_pcm_layout(const WavFormat& format, std::uint64_t data_offset, std::uint64_t data_len,
                                   std::optional<std::uint64_t> time_reference, AudioContainer container);

}  // namespace vorn::audio
