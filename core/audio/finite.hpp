#pragma once

#include <cmath>

namespace vorn::audio {

// A sample as the analyses, the resampler and the sums take it: one that isn't a number (NaN or an infinity) is
// silence, so that it can't spread into what is computed from it.
inline float finite_or_zero(float x) { return std::isfinite(x) ? x : 0.0f; }

}  // namespace vorn::audio
