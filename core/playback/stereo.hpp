#pragma once

// Every playback path works in interleaved stereo at the device rate and spreads it over the device's channels
// only at the end.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::playback {

// Replaces `out` with the frames of `interleaved` (`channels` a frame) as stereo: left is channel 0, right is
// channel 1, or channel 0 again for a mono file; further channels are dropped.
void fold_to_stereo(std::span<const float> interleaved, std::size_t channels, std::vector<float>& out);

// Writes `frames` stereo frames over a device block of `channels` channels: a mono device gets (left + right) / 2,
// a device of three or more channels left, right and silence.
void spread_stereo(std::span<const float> stereo, std::span<float> block, std::uint16_t channels,
                   std::size_t frames) noexcept;

}  // namespace vorn::playback
