#pragma once

// Sound summary: how a file sounds, in a fixed set of numbers, plus its loud passages.

#include <array>
#include <cstdint>
#include <vector>

#include "core/analysis/passages.hpp"
#include "core/analysis/spectral.hpp"

namespace vorn::analysis {

struct SoundSummary {
  std::uint64_t onset_count = 0;
  std::array<float, kOctaveBands> band_shares{};  // mean share of each octave band in the loud frames
  float flatness = 0;                             // median flatness of the active frames
  float tonal_share = 0;                          // active frames with periodicity above 0.75
  float median_pitch = 0;                         // MIDI note number
  float pitch_spread = 0;                         // semitones between the 10th and 90th percentile
  float glide_share = 0;                          // tonal steps of 0.08 up to 1 semitone
  float steady_share = 0;                         // tonal steps under 0.08 semitone
  float jump_share = 0;                           // tonal steps of a semitone or more
  float onset_rate = 0;                           // per second of the active span
  float attack_drop_db = 0;                       // median fall of the level after an onset
  float pauses_per_minute = 0;                    // sound returning after 250 ms or more of inactivity
  float active_share = 0;                         // of the 10 ms level frames
  float level_spread_db = 0;                      // 97th percentile minus median of the active level frames
  float pitch_variety = 0;                        // 0: every onset within one semitone of the same pitch
  float timbre_variation = 0;                     // how much the octave balance changes from onset to onset
  float width = 0;                                // stereo width, 0..1
  std::vector<LoudPassage> passages;              // in the keeper's order

  bool operator==(const SoundSummary&) const = default;
};

// Consumes the analysis and releases its buffers and plan references. Never fails: quiet, empty or very short
// input gives zeros.
SoundSummary spectral_analysis_finish(SpectralAnalysis analysis);

}  // namespace vorn::analysis
