/*
 * Gives the C++ decoder its two C entry points.
 */
#include "core/audio/decoder/entry.hpp"

#include "core/audio/decoder/reader.hpp"

extern "C" {

const char* vorn_decoder_revision() { return VORN_SOURCE_REVISION; }

// `answer` must already hold a constructed Result, since it is assigned to; `within` is
// dereferenced even when no stream is embedded.
void vorn_decoder_open(const void* path, int container, const void* within, void* answer) {
  *static_cast<vorn::Result<vorn::audio::ProbedAudio>*>(answer) = vorn::audio::open_ffmpeg_decoder(
      *static_cast<const std::filesystem::path*>(path), static_cast<vorn::audio::AudioContainer>(container),
      *static_cast<const std::optional<vorn::audio::EmbeddedStream>*>(within));
}
}
