#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vorn::analysis {

// The mono mix of one block of interleaved samples (channels 0 taken as 1): each frame's mean over its channels,
// with anything not finite counted as silence. Every part of the sound analysis hears the same mix, to the bit.
void mix_to_mono(std::span<const float> samples, std::uint64_t channels, std::vector<float>& mono);

}  // namespace vorn::analysis
