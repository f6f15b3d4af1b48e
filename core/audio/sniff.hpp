#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/base/result.hpp"

namespace vorn::audio {

// The container of a file, named from its first bytes whatever its extension says.
enum class AudioContainer : std::uint8_t {
  Wav = 0,
  Rf64 = 1,
  Bw64 = 2,
  Wave64 = 3,
  Aiff = 4,
  Aifc = 5,
  Flac = 6,
  Mp3 = 7,
  M4a = 8,
  Adts = 9,
  Ogg = 10,
  Caf = 11,
  Midi = 12,
  Zip = 13,
  Unknown = 14,
};

// Opens the file, reads up to its first 64 bytes (and, behind an ID3v2 tag, 4 bytes after the tag).
Result<AudioContainer> sniff_container(const std::filesystem::path& path);

// The magic-number table over the first bytes of a file (0 to 64 of them). Pure.
AudioContainer container_from_magic(std::span<const std::uint8_t> head);

// "WAV", "RF64", … as messages show them.
std::string_view container_display_name(AudioContainer container);

// "wav", "rf64", … as records store them.
std::string_view container_serialised_name(AudioContainer container);

// The WAV and AIFF families, whose headers and samples this program reads itself.
bool is_native_pcm(AudioContainer container);

// The GUIDs that open a Wave64 file (the "riff" and "wave" identifiers).
extern const std::uint8_t kWave64RiffGuid[16];
extern const std::uint8_t kWave64WaveGuid[16];

}  // namespace vorn::audio
