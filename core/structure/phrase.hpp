#pragma once

// How many bars the song's phrases run: 4, 8 or 16, whichever distance makes bars stand out most as more alike
// than at one bar more or less. The record assembly keeps drum fills only in the bars before a phrase starts.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::structure {

// The mean similarity of every two bars exactly `lag` bars apart, summed in bar order; NaN when no pair is.
[[nodiscard]] double lag_similarity(std::span<const std::vector<double>> similarity, std::size_t lag);

// Of 4, 8 and 16, the length L whose lag similarity most exceeds the mean of those at L - 1 and L + 1. A length
// needs more than L + 1 bars to compete; 8 gets a head start of 0.01, which settles near ties and songs too short
// for any length, and otherwise the shorter length keeps a tie.
[[nodiscard]] std::uint64_t phrase_length(std::span<const std::vector<double>> similarity);

}  // namespace vorn::structure
