#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/os/out_file.hpp"

namespace vorn::audio {

// The output sample encoding.
enum class SampleFormat : std::uint8_t { I16 = 0, I24 = 1, F32 = 2 };

std::string_view sample_format_name(SampleFormat format);  // "i16", "i24", "f32"
// As people read it: "16-bit", "24-bit", "32-bit float".
std::string_view sample_format_words(SampleFormat format);
std::optional<SampleFormat> sample_format_from_name(std::string_view name);
inline std::uint16_t sample_format_bits(SampleFormat f) {
  return static_cast<std::uint16_t>(16 + 8 * static_cast<int>(f));
}
inline std::uint16_t sample_format_bytes(SampleFormat f) { return static_cast<std::uint16_t>(2 + static_cast<int>(f)); }

// The sample rates Vorn writes, in Hz: from telephone speech up to the highest rate converters offer. Every rate
// a request names is held to them, since the resampler's work and the output's length grow with the ratio between
// the source's rate and the target's.
inline constexpr std::uint32_t kLowestWrittenRate = 8'000;
inline constexpr std::uint32_t kHighestWrittenRate = 768'000;

// Refuses a rate outside those Vorn writes with "The sample rate 7 Hz is outside what Vorn writes (8,000 to
// 768,000 Hz)."
Result<void> check_written_rate(std::uint32_t rate);

struct WavSpec {
  std::optional<std::uint64_t> time_reference;  // samples since midnight, into bext; absent = 0
  std::string description;                      // bext description (callers pass the source's name)
  std::uint32_t sample_rate = 48000;
  std::uint16_t channels = 2;  // 0 is written as 1
  // The speaker of each channel, written into the extensible header of 3 or more channels; 0 claims none. A copy
  // that keeps its source's channels passes the source's mask on, or players lose the layout (5.1, 7.1...).
  std::uint32_t channel_mask = 0;
  bool dither = false;  // triangular dither when quantising to 16 or 24 bits
  SampleFormat format = SampleFormat::I24;
};

// Writes one WAV in a single forward pass and fixes the sizes at the end. Every file carries a bext
// chunk and a JUNK chunk that becomes ds64 when the file outgrows plain RIFF, so no data ever moves.
class WavWriter {
 public:
  static Result<WavWriter> create(const std::filesystem::path& path, WavSpec spec);

  // Interleaved samples, whole frames.
  Result<void> write(std::span<const float> samples);

  // Closes the file in every case; returns the frames written.
  Result<std::uint64_t> finish() &&;

  std::uint64_t frames() const { return frames_; }
  std::uint64_t header_bytes() const { return header_bytes_; }
  // Samples written so far that lay over full scale, so a 16- or 24-bit file holds them clipped to it; a 32-bit
  // float file keeps them as they are and counts none.
  std::uint64_t clipped() const { return clipped_; }

  // The RIFF size from which the file is finished as RF64 (2^32); lowered by tests.
  void set_rf64_threshold_for_test(std::uint64_t riff_size) { rf64_threshold_ = riff_size; }

 private:
  WavWriter(os::OutFile file, WavSpec spec, std::uint64_t header_bytes);

  os::OutFile file_;
  WavSpec spec_;
  std::uint16_t channels_;
  std::uint64_t header_bytes_;
  std::uint64_t frames_ = 0;
  std::uint64_t clipped_ = 0;
  std::uint32_t dither_state_ = 0x9E3779B9u;
  std::uint64_t rf64_threshold_ = 1ull << 32;
  std::vector<std::uint8_t> bytes_;
};

// The sample conversion of the writer, on its own: one float to a 16- or 24-bit integer.
std::int32_t quantise_sample(float sample, SampleFormat format, bool dither, std::uint32_t& dither_state);

}  // namespace vorn::audio
