#pragma once

// One mono signal from one integer rate to another in a single call: a Kaiser-windowed sinc low-pass applied as a
// polyphase convolution, designed once per rate pair (and kept) and sharing nothing with the streaming file
// resampler.

#include <cstdint>
#include <span>
#include <vector>

namespace vorn::structure {

// The signal at `target_rate` (Hz; the target comes first): ceil(N × target ÷ source) samples, output j centred on
// input time j ÷ target, with no delay. The filter spans ten zero crossings of the lower rate's half on each side
// (Kaiser window, beta 5) and has unit gain, so a tone well below both halves keeps its level and phase; near the
// two ends the output falls off smoothly, as the samples beyond the input count as silence. Equal rates give a
// copy. A rate of 0 gives an empty signal; nothing fails.
[[nodiscard]] std::vector<float> resample_mono(std::span<const float> samples, std::uint32_t target_rate,
                                               std::uint32_t source_rate);

}  // namespace vorn::structure
