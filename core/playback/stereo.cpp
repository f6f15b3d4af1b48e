/*
 * Converts other channel layouts to interleaved stereo and back, frame by frame, without filtering
 * or limiting.
 */
#include "core/playback/stereo.hpp"

#include <algorithm>

namespace vorn::playback {

void fold_to_stereo(std::span<const float> interleaved, std::size_t channels, std::vector<float>& out) {
  // Zero channels count as one, which keeps the division defined; an incomplete last frame is
  // dropped, so 7 samples in stereo give 3 frames.
  const std::size_t stride = std::max<std::size_t>(channels, 1);
  const std::size_t frames = interleaved.size() / stride;
  out.resize(frames * 2);
  for (std::size_t f = 0; f < frames; ++f) {
    const float left = interleaved[f * stride];
    out[f * 2] = left;
    out[f * 2 + 1] = stride >= 2 ? interleaved[f * stride + 1] : left;
  }
}

// Sizes aren't checked: `stereo` must hold `frames` * 2 samples and `block` `frames` * `channels`.
void spread_stereo(std::span<const float> stereo, std::span<float> block, std::uint16_t channels,
                   std::size_t frames) noexcept {
  if (channels == 0) return;
  for (std::size_t f = 0; f < frames; ++f) {
    const float left = stereo[f * 2];
    const float right = stereo[f * 2 + 1];
    float* frame = block.data() + f * channels;
    if (channels == 1) {
      frame[0] = (left + right) * 0.5F;
      continue;
    }
    frame[0] = left;
    frame[1] = right;
    std::fill(frame + 2, frame + channels, 0.0F);
  }
}

}  // namespace vorn::playback
