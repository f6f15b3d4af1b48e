#pragma once

// The evidence at every grid beat that a bar line falls there, besides the beat model's own downbeat strength:
// how much the harmony changes across the beat, how sharply the drums' low band rises on it, how much the bass
// line's pitch content changes, and how sharply the drums' mid-high band rises (hats and snares, which count
// against a bar line). The downbeat refinement weighs them against the proposed bar phase.
//
//   peak_near_beats          the largest envelope value within r frames of each beat
//   chroma_change_at_beats   1 − the cosine of the mean chroma before and after each beat
//   bar_line_evidence        the four sequences the refinement reads, from the stems' signals

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/structure/chroma_frames.hpp"

namespace vorn::structure {

// One value per beat each; the optional ones are absent when the song has no stems of the group or the group's
// mix never rises above 0.001.
struct BarEvidence {
  std::vector<double> tonal_change;                // harmony change of the tonal stems
  std::optional<std::vector<double>> low_onsets;   // drums below 120 Hz
  std::optional<std::vector<double>> bass_change;  // pitch-content change of the bass stems
  std::optional<std::vector<double>> high_onsets;  // drums between 1,500 and 5,000 Hz
};

// For each beat time, the largest envelope value (50 frames a second) at frames within `radius` of the beat's
// nearest frame; 0 for a beat outside the envelope, minus infinity for a window of NaN values only.
[[nodiscard]] std::vector<double> peak_near_beats(std::span<const double> envelope, std::span<const double> times,
                                                  std::size_t radius);

// For each beat, 1 − A·B/(|A|·|B| + 10^-9) with A and B the mean chroma frames from the previous beat to this one
// and from this one to the next (half a second before the first beat and after the last); 0 when either window
// is empty or the value is not finite.
[[nodiscard]] std::vector<double> chroma_change_at_beats(std::span<const double> times, const ChromaFrames& chroma);

// The evidence at the grid's beat times: the harmony change of the tonal chroma, the drums' band onsets (from the
// sum of `drum_signals`) and the bass's pitch-content change (from the sum of `bass_signals`).
[[nodiscard]] BarEvidence bar_line_evidence(std::span<const double> times, const ChromaFrames& tonal_chroma,
                                            std::span<const std::span<const float>> drum_signals,
                                            std::span<const std::span<const float>> bass_signals);

}  // namespace vorn::structure
