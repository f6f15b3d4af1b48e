#pragma once

#include <cstddef>
#include <span>

namespace vorn::analysis {

// One frame of a ring of samples, oldest first, each times its value of `window`, into `out`. The oldest sample
// sits at `oldest`, where the next one will be written. `ring`, `window` and `out` are one frame long.
inline void window_ring(std::span<const float> ring, std::size_t oldest, std::span<const float> window,
                        std::span<float> out) {
  const std::size_t tail = ring.size() - oldest;
  for (std::size_t i = 0; i < tail; ++i) out[i] = ring[oldest + i] * window[i];
  for (std::size_t i = tail; i < ring.size(); ++i) out[i] = ring[i - tail] * window[i];
}

}  // namespace vorn::analysis
