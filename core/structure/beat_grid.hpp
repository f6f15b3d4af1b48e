#pragma once

// The beat grid: one beat per beat period across the music span, none missing where the model heard none and
// none doubled where it heard two. `regular_beat_grid` estimates the period from a histogram of the beat
// intervals, walks out from the steadiest stretch of beats one period at a time, snapping to the beats it finds,
// and fits a straight line through them: a tight fit makes the grid perfectly even and nudges it onto the drum
// attacks; a loose one walks again with a period that follows the music. When no regular grid can be made,
// `filled_beat_grid` fills the gaps between the model's beats and extends its ends.
//
//   beat_grid_for       the analysis's call: the drum sum, the regular grid or else the filled one
//   regular_beat_grid   the regular grid, or none
//   filled_beat_grid    the model's beats with gaps filled and the ends extended
// and the steps of the regular grid, each usable alone: beat_period, walk_beat_grid, follow_beats,
// fit_beat_line, intervals_near, drum_offsets.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorn::structure {

struct BeatGrid {
  std::vector<double> times;         // seconds, increasing
  std::vector<std::uint8_t> filled;  // one per beat: 0 on evidence (a model beat, an activation peak), 1 predicted
};

struct LineFit {
  double slope = 0.0;      // seconds per grid step
  double intercept = 0.0;  // the fitted time of grid index 0
  double rms = 0.0;        // root mean square of the residuals, seconds
  double p95 = 0.0;        // 95th percentile of the absolute residuals, seconds
};

// What a walk along the beats reads.
struct BeatWalk {
  std::span<const double> beats;       // the model's beat times, increasing
  std::span<const float> beat_logits;  // one per 20 ms frame
  double music_start = 0.0;
  double music_end = 0.0;
  double period = 0.0;    // seconds
  bool adaptive = false;  // re-estimate the period from nearby intervals after many misses
};

// The analysis's beat grid: the regular grid over the sum of the drum signals (passed only when its largest
// absolute sample is above 0.001), else the filled grid.
[[nodiscard]] BeatGrid beat_grid_for(std::span<const double> beats, std::span<const float> beat_logits,
                                     double music_start, double music_end,
                                     std::span<const std::span<const float>> drum_signals);

// The regular grid, or none: with fewer than 16 beats, no period, or fewer than half the grid beats on evidence.
// `drum_sum` empty means no drums to align the straight grid with.
[[nodiscard]] std::optional<BeatGrid> regular_beat_grid(std::span<const double> beats,
                                                        std::span<const float> beat_logits, double music_start,
                                                        double music_end, std::span<const float> drum_sum);

// The beat period from a 1/24-octave histogram of the intervals between 0.2 and 2.0 s (each weighted by its
// length), halved when too slow or doubled when too fast if the intervals near that period carry at least a
// quarter of the weight; none with fewer than 8 intervals in range.
[[nodiscard]] std::optional<double> beat_period(std::span<const double> beats);

// The grid walked both ways from the first beat of the longest steady run of intervals.
[[nodiscard]] BeatGrid walk_beat_grid(const BeatWalk& walk);

// One side of a walk from `anchor`, in walking order (direction +1 forward, −1 backward); the anchor itself is
// not part of it.
[[nodiscard]] BeatGrid follow_beats(const BeatWalk& walk, double anchor, int direction);

// The least-squares line through the unfilled beats (grid index against time); none with fewer than 16.
[[nodiscard]] std::optional<LineFit> fit_beat_line(const BeatGrid& grid);

// The intervals d, in order, with |log2(d / target)| < tolerance.
[[nodiscard]] std::vector<double> intervals_near(std::span<const double> intervals, double target, double tolerance);

// For each grid time whose ±40 ms window lies inside the drum sum and holds an attack, the attack's time
// relative to the grid time (the start of the block before the sharpest millisecond rise).
[[nodiscard]] std::vector<double> drum_offsets(std::span<const double> times, std::span<const float> drum_sum);

// The model's beats with every gap of more than 1.6 local intervals filled evenly, then extended a median
// interval at a time to the music span's ends; three or fewer beats pass unchanged.
[[nodiscard]] BeatGrid filled_beat_grid(std::span<const double> beats, double music_start, double music_end);

}  // namespace vorn::structure
