#pragma once

// The meter and the downbeat candidates: from the beat model's downbeat activation, how many beats make a bar
// (3 or 4) and which grid beats begin one. The meter comes from how far apart the clearly strong beats lie; a
// decoder over each beat's position in its bar then picks the likeliest downbeats while strongly preferring bars
// of exactly the meter's length (one irregular bar costs as much as 20 nats of evidence).
//
//   downbeat_strengths    per grid beat, the largest downbeat probability within two frames
//   meter_and_downbeats   the meter and the beats decoded as downbeats

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::structure {

struct DownbeatCandidates {
  std::vector<std::size_t> downbeats;  // indices of grid beats, increasing
  unsigned beats_per_bar = 4;          // 3 or 4
};

// For each grid time, the largest downbeat probability (logits at 50 frames a second) within two frames of it;
// 0 for a time outside the logits.
[[nodiscard]] std::vector<double> downbeat_strengths(std::span<const double> times,
                                                     std::span<const float> downbeat_logits);

// The meter and the downbeats of a grid with these `filled` flags and downbeat strengths (one per grid beat).
// Every run of `beats_per_bar` consecutive beats holds a downbeat; a grid shorter than one bar may have none.
[[nodiscard]] DownbeatCandidates meter_and_downbeats(std::span<const std::uint8_t> filled,
                                                     std::span<const double> strengths);

}  // namespace vorn::structure
