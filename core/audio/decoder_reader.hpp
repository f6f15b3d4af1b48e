#pragma once

#include <filesystem>

#include "core/audio/probe.hpp"

namespace vorn::audio {

// Opens a compressed file (MP3, AAC in MP4 or ADTS, ALAC, FLAC, Ogg Vorbis) through the decoder library.
// The info is not yet validated.
Result<ProbedAudio> open_decoder(const std::filesystem::path& path, AudioContainer container);

}  // namespace vorn::audio
