#pragma once

// Compressed audio through FFmpeg. This folder is the decoder library, `vorn-audio-decoder.so`, which only
// decoder_library.hpp loads; nothing else in the program calls it or links FFmpeg.

#include <filesystem>

#include "core/audio/probe.hpp"

namespace vorn::audio {

// Opens a compressed file (MP3, AAC in MP4 or ADTS, ALAC, FLAC, Ogg Vorbis) through FFmpeg. The info is not yet
// validated. Whatever FFmpeg throws is caught here and answered as an error. With `within`, the stream is that
// stretch of the file only (an Ogg stream inside a WAV file).
Result<ProbedAudio> open_ffmpeg_decoder(const std::filesystem::path& path, AudioContainer container,
                                        std::optional<EmbeddedStream> within = std::nullopt);

}  // namespace vorn::audio
