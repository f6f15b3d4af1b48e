#pragma once

// How alike every two bars of a song sound: each bar becomes one unit-length vector of its harmony, its tone
// colour and which groups play in it, and the similarity of two bars is the dot product of their vectors, a
// cosine from -1 to 1. The section boundaries, their labels and the phrase length all read the matrix, and the
// structure cache keeps it beside the map.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::structure {

// The feature vector of one bar before it is scaled to unit length: the 12 chroma values as they are, the 13
// standardised timbre values each divided by √13, and per group 0.8/√max(groups, 1) where it plays and 0 where it
// does not (`active` holds one 0/1 flag per group). The chroma part has length 1, the timbre part about 1 and
// the activity part at most 0.8, so harmony and tone colour weigh alike and the parts that play a little less.
[[nodiscard]] std::vector<double> bar_features(std::span<const double> chroma, std::span<const double> timbre,
                                               std::span<const std::uint8_t> active, std::size_t groups);

// Bars × bars similarities: entry (i, j) is the dot product of the unit feature vectors of bars i and j. The
// three lists hold one row per bar (unrounded chroma and timbre, one activity flag per group).
[[nodiscard]] std::vector<std::vector<double>> bar_similarity(std::span<const std::vector<double>> chroma,
                                                              std::span<const std::vector<double>> timbre,
                                                              std::span<const std::vector<std::uint8_t>> active,
                                                              std::size_t groups);

}  // namespace vorn::structure
