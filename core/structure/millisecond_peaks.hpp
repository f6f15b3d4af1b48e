#pragma once

// Where the sharpest attack of a short mono stretch lies, to the millisecond: the beat grid moves drum beats onto
// it, and the cutdown rendering lines up the drum hits either side of a join by it.

#include <cstdint>
#include <span>

namespace vorn::structure {

// The window is cut into whole blocks of trunc(rate/1000) samples (at least 1) and each block's peak taken; the
// result is the start of the block before the largest rise between neighbouring block peaks, in seconds of the
// whole signal (the window's first sample being `first_index`), minus `reference_seconds`, minus 3 ms. It is 0
// when the window is silent, holds fewer than two whole blocks, or no rise exceeds 0.02.
[[nodiscard]] double millisecond_peaks(std::span<const float> window, std::int64_t first_index, std::uint32_t rate,
                                       double reference_seconds);

}  // namespace vorn::structure
