#pragma once

// A copy of a WAV file whose broadcast-wave (bext) chunk carries measured loudness, in the loudness fields of
// bext version 2, and the digest that proves a copy's audio is the original's.

#include <filesystem>
#include <optional>
#include <string>

#include "core/base/result.hpp"

namespace vorn::audio {

// The loudness fields of bext version 2, in their order in the chunk; an absent value is stored as "not set".
struct BextLoudness {
  std::optional<double> loudness_value;           // integrated, LUFS
  std::optional<double> loudness_range;           // LU
  std::optional<double> max_true_peak_level;      // dBTP
  std::optional<double> max_momentary_loudness;   // LUFS
  std::optional<double> max_short_term_loudness;  // LUFS
};

// A loudness field's stored value: hundredths, rounded half away from zero and held within -32767 … 32766;
// 0x7FFF for an absent or non-finite value.
std::int16_t bext_loudness_field(std::optional<double> value);

// Writes `target` (created or truncated) as `source` with every chunk in its order and the audio untouched, its
// bext chunk's loudness fields set from `loudness` and its version raised to 2; every other byte of an existing
// bext chunk stays (one shorter than 602 bytes is first padded with zeros). A source without a bext chunk gets a
// new 602-byte one before its data chunk. Only plain RIFF files are taken; one that would outgrow 4 GB is refused
// with a sentence saying so.
Result<void> write_wav_bext_copy(const std::filesystem::path& source, const std::filesystem::path& target,
                                 const BextLoudness& loudness);

// A digest of a file's audio alone: for WAV and AIFF files its sample format and sample bytes exactly, for other
// formats its decoded samples; the same for two files whose audio is the same whatever their other chunks hold.
// Stricter than the decoded-sample digest the tag writers are checked with: a bext copy must keep the very sample
// bytes, so a change of sample format, or of low bits that don't survive decoding to floats, changes this one.
Result<std::string> exact_audio_digest(const std::filesystem::path& path);

}  // namespace vorn::audio
