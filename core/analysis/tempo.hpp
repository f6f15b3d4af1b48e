#pragma once

#include <optional>
#include <span>

#include "core/analysis/features.hpp"

namespace vorn::analysis {

// The tempo of an onset envelope (how much new sound starts in each frame, `frames_per_second` frames a
// second) by autocorrelation, preferring tempos near 115 BPM. `spread_db` is the level spread of the same
// audio; under 6 dB there is too little contrast for a tempo. None when there is no clear pulse.
std::optional<TempoEstimate> tempo_from_onsets(std::span<const float> envelope, float frames_per_second,
                                               float spread_db);

// The tempo of beat logits at 50 frames per second, from the spacing of the beats picked from them; none when
// fewer than eight beats are found or the tempo lies outside 30 to 300 BPM.
std::optional<TempoEstimate> tempo_from_beat_activations(std::span<const float> beat_logits);

struct BeatSpacing {
  float bpm = 0;
  float consistency = 0;  // share of beat intervals that agree with the tempo, 0 to 1
};

// The tempo of ascending beat times in seconds; none for fewer than eight beats.
std::optional<BeatSpacing> bpm_from_beat_times(std::span<const float> beat_times);

}  // namespace vorn::analysis
