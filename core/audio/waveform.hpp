#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/audio/convert.hpp"
#include "core/audio/peaks.hpp"
#include "core/audio/wav_writer.hpp"
#include "core/base/result.hpp"

namespace vorn::audio {

// The outline the page draws for one file, with the file's length when it can be told.
struct WaveformPeaks {
  Waveform waveform;
  std::optional<double> duration_secs;
};

// Decodes the whole file once and outlines it in `points` points, held to 16 … 4,000.
Result<WaveformPeaks> audio_waveform_peaks(const std::filesystem::path& path, std::uint32_t points);

// What a conversion wrote, as its header tells.
struct ConvertedWav {
  std::uint64_t frames = 0;
  std::uint16_t channels = 0;
};

// Reads the header of destination/item.file (never the samples) and checks it against what the conversion was
// asked for: the rate, the bit depth, a complete file of at least one frame and, for a source read natively,
// the planned frame count within one frame. Never deletes the file.
Result<ConvertedWav> check_converted_wav(const ConvertItem& item, const std::filesystem::path& destination,
                                         std::uint32_t target_rate, SampleFormat target_format);

}  // namespace vorn::audio
