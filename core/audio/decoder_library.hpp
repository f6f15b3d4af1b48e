#pragma once

// Compressed audio is decoded by FFmpeg, which brings more than a hundred libraries with it. They live in a
// library of the program's own, `vorn-audio-decoder.so` beside the executable (built from core/audio/decoder/),
// loaded the first time a compressed file is opened, so that `invoke` and serve mode start without them and a
// scan of WAV and AIFF files never loads them at all. The executable itself links no FFmpeg library.

#include <filesystem>

#include "core/audio/probe.hpp"

namespace vorn::audio {

inline constexpr const char* kDecoderLibraryName = "vorn-audio-decoder.so";

// Opens a compressed file (MP3, AAC in MP4 or ADTS, ALAC, FLAC, Ogg Vorbis) through the decoder library, which
// the first call loads (concurrent first callers wait for that one load). The info is not yet validated. A library
// that is missing, can't be loaded or was built from another revision than the program fails this call and every
// later one with "the audio decoder could not be loaded (…)." With `within`, only that stretch of the file is the
// stream, as if it were the whole file.
Result<ProbedAudio> open_decoder(const std::filesystem::path& path, AudioContainer container,
                                 std::optional<EmbeddedStream> within = std::nullopt);

// True once open_decoder has tried to load the library and failed; never loads it. Records made since then call
// readable compressed files unreadable, so they aren't kept beyond the process.
bool decoder_library_failed();

}  // namespace vorn::audio
