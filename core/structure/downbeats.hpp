#pragma once

// The downbeat refinement: the proposed downbeats checked against the bar-line evidence and the beat model's
// downbeat strength. A stretch of song whose bar phase the evidence clearly puts on another beat moves there
// (only when at least two kinds of evidence agree, none objects and the beat model does not clearly prefer the
// old phase); bar lines one beat apart are merged; and a 4/4 grid that runs at double time, its bars' third beat
// standing out in the drums' mid-high band and every other bar line weaker, becomes a grid of half the tempo.

#include <cstddef>
#include <span>
#include <vector>

#include "core/structure/bar_evidence.hpp"
#include "core/structure/beat_grid.hpp"
#include "core/structure/meter.hpp"

namespace vorn::structure {

struct RefinedDownbeats {
  std::vector<double> times;           // the grid's beat times, or every second one of a double-time grid
  std::vector<std::size_t> downbeats;  // increasing indices into `times`
};

// The refined downbeats of the grid. Every evidence sequence has one value per grid beat; `downbeat_strength`
// is checked only when it has one value per grid beat too. No candidates give no downbeats and the grid's times.
[[nodiscard]] RefinedDownbeats refine_downbeats(const BeatGrid& grid, const DownbeatCandidates& candidates,
                                                const BarEvidence& evidence, std::span<const double> downbeat_strength);

}  // namespace vorn::structure
