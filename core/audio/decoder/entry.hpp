#pragma once

// The decoder library's entry, with C linkage so that the program finds it by a plain name with dlsym. The
// library is built from the same tree as the program and hands C++ objects across through `void*`: the two must
// come from one build, which the program checks with the revision before it calls anything else. Only these two
// symbols are visible outside the library; everything else in it, its own copy of the core code it uses
// included, stays private to it.

extern "C" {

// The source revision the library was built from (empty outside a git checkout).
[[gnu::visibility("default")]] const char* vorn_decoder_revision();

// open_ffmpeg_decoder (core/audio/decoder/reader.hpp) on a `std::filesystem::path`, an `AudioContainer` and a
// `std::optional<EmbeddedStream>`; its answer is assigned to the `Result<ProbedAudio>` at `answer`.
[[gnu::visibility("default")]] void vorn_decoder_open(const void* path, int container, const void* within,
                                                      void* answer);
}

namespace vorn::audio {

inline constexpr const char* kDecoderRevisionSymbol = "vorn_decoder_revision";
inline constexpr const char* kDecoderOpenSymbol = "vorn_decoder_open";
using DecoderOpenEntry = void (*)(const void* path, int container, const void* within, void* answer);

}  // namespace vorn::audio
