#pragma once

// The number rules every stage of the structure analysis shares: the fixed grids of the analysis signal, the
// rounding of values for the map, the mean of levels as power, normalised vectors and model logits as
// probabilities. Stages compute with unrounded values; only what goes into the map is rounded.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::structure {

// The analysis signal: mono 32-bit samples at 22,050 Hz, one level frame every 441 samples (20 ms, 50 a second),
// one chroma frame every 0.1 s.
inline constexpr std::uint32_t kAnalysisRate = 22050;
inline constexpr std::size_t kFrameHop = 441;
inline constexpr double kFramesPerSecond = 50.0;
inline constexpr double kChromaFramesPerSecond = 10.0;

// x rounded to `decimals` places for the map: x·10^d to the nearest integer, halves to even, divided by 10^d.
// NaN and the infinities stay as they are.
double round_to(double x, int decimals);

// The mean of levels in dB taken as power: 10·log10(mean of 10^(dB/10) + 10^-12). NaN values are skipped; no
// values at all give NaN.
double power_mean_db(std::span<const double> levels_db);

// The vector divided by (its Euclidean norm + 10^-9), so that a zero vector stays zero.
std::vector<double> normalised(std::span<const double> values);

// A model logit as a probability: 1/(1 + e^-x) with x clamped below at -50; above 50 it counts as 1.
double logit_probability(double logit);

}  // namespace vorn::structure
