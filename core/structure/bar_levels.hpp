#pragma once

// The frame envelopes and masks read bar by bar: the frames each bar covers, how loud the whole song and each
// group is in every bar, and which groups and stems play in it. The lead, fill, section and ending stages compare
// bars through these rows.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/structure/stem_groups.hpp"

namespace vorn::structure {

// The frames first .. end - 1 of a bar.
struct BarWindow {
  std::size_t first = 0;
  std::size_t end = 0;

  bool operator==(const BarWindow&) const = default;
};

// The frames of the bar from `start` to `end` (seconds) on a grid of `frames` frames. The first is `frame_at` of
// the start; the end is the end time's frame (halves to even), kept between first + 1 and frames - 1, so the
// window is never empty on a grid of at least one frame and reaches the last frame only for a bar that starts
// there.
[[nodiscard]] BarWindow bar_window(double start, double end, std::size_t frames);

// The arithmetic mean of the dB values of `envelope` over the window of bar `bar` of `bars` on a grid of `frames`,
// the window also cut to the envelope's length; NaN when that leaves no frame.
[[nodiscard]] double bar_mean(std::span<const double> bars, std::size_t bar, std::span<const double> envelope,
                              std::size_t frames);

// One row per bar: B = bars.size() - 1 bars (none for fewer than two lines).
struct BarLevels {
  std::vector<double> bar_db;                          // the mix's mean power per bar, unrounded
  std::vector<std::vector<std::uint8_t>> active;       // one 0/1 per group: it plays in a quarter of the bar or more
  std::vector<std::vector<double>> group_db;           // one mean power per group, rounded to 0.1 dB
  std::vector<std::vector<std::uint8_t>> stem_active;  // one 0/1 per stem, by the same quarter
};

// The rows of every bar of `bars`, their windows on the mix envelope's grid. Levels are averaged as power; a
// window cut to nothing by a shorter envelope or mask reads -120 dB and inactive.
[[nodiscard]] BarLevels bar_levels(std::span<const double> bars, std::span<const double> mix_envelope,
                                   const StemLevels& levels);

}  // namespace vorn::structure
