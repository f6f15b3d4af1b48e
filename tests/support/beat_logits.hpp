#pragma once

// Beat-model output as the model would give it for beats at known times: a low floor of logits with a sharp peak
// on the frame of each beat (50 frames a second), and downbeat logits peaking on every bar's first beat.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace vorn::test {

inline constexpr float kLogitFloor = -6.0f;

// `frames` logits at the floor with a peak of `peak` on the nearest frame of each time and `peak` − 4 on its two
// neighbours, so a beat picker finds each time to within half a frame.
inline std::vector<float> logits_with_peaks(std::size_t frames, const std::vector<double>& times, float peak = 4.0f) {
  std::vector<float> logits(frames, kLogitFloor);
  for (const double t : times) {
    const auto j = static_cast<std::ptrdiff_t>(std::nearbyint(t * 50.0));
    for (std::ptrdiff_t k = j - 1; k <= j + 1; ++k) {
      if (k < 0 || k >= static_cast<std::ptrdiff_t>(frames)) continue;
      const float value = k == j ? peak : peak - 4.0f;
      logits[static_cast<std::size_t>(k)] = std::max(logits[static_cast<std::size_t>(k)], value);
    }
  }
  return logits;
}

// Beat times `period` apart from `first`, `count` of them.
inline std::vector<double> even_beats(double first, double period, std::size_t count) {
  std::vector<double> beats;
  for (std::size_t i = 0; i < count; ++i) beats.push_back(first + period * static_cast<double>(i));
  return beats;
}

}  // namespace vorn::test
