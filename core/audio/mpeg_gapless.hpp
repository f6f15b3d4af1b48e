#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vorn::audio {

// The length in frames that an MP3's Xing/Info header declares, less the encoder delay and padding
// that its LAME tag records (the samples a gapless decoder trims). `head` is the file's beginning,
// from the first byte after any ID3v2 tag. None when the stream declares no length.
std::optional<std::uint64_t> mp3_declared_frames(std::span<const std::uint8_t> head);

}  // namespace vorn::audio
