/*
 * Builds the bar lines from refined downbeats when the beat decision carries a grid, and from a
 * plain two-second ruler otherwise. `bar_lines` passes one beat grid and one set of downbeat
 * strengths through the meter, evidence and refinement steps, so their indices refer to the same
 * beats. Both routes end in the same check for at least one whole bar.
 */
#include "core/structure/bar_lines.hpp"

#include <cmath>

#include "core/structure/beat_grid.hpp"
#include "core/structure/envelope.hpp"
#include "core/structure/meter.hpp"

namespace vorn::structure {
namespace {

constexpr double kPlainBarSeconds = 2.0;
constexpr double kPickupBeats = 0.5;

}  // namespace

BarLines two_second_bars(MusicSpan music) {
  BarLines out;
  // Music from 1 s to 6 s gives ceil(3.5) = 4 lines, at 1, 3, 5 and 7 s; a span of zero length
  // gives a single line and so no bar.
  const double lines = std::ceil((kPlainBarSeconds + music.end - music.start) * 0.5);
  for (double i = 0.0; i < lines; i += 1.0) out.bars.push_back(music.start + kPlainBarSeconds * i);
  return out;
}

BarLines bars_of_downbeats(const RefinedDownbeats& refined, unsigned beats_per_bar, double beat_period,
                           MusicSpan music) {
  // A grid shorter than a bar can decode no downbeat at all; the song then has no bar phase to stand on.
  if (refined.downbeats.empty()) return two_second_bars(music);
  BarLines out;
  out.grid = true;
  for (const std::size_t d : refined.downbeats) out.bars.push_back(refined.times[d]);
  const double bar = static_cast<double>(beats_per_bar);
  const double last_bar = out.bars.size() == 1 ? beat_period * bar : out.bars.back() - out.bars[out.bars.size() - 2];
  out.bars.push_back(out.bars.back() + last_bar);
  out.beats = refined.times;
  std::vector<double> intervals;
  for (std::size_t i = 1; i < out.beats.size(); ++i) intervals.push_back(out.beats[i] - out.beats[i - 1]);
  out.tempo = 60.0 / percentile(intervals, 50.0);
  out.meter = beats_per_bar;
  // The last bar's length divided by its beats stands for one beat: a 2 s bar of four beats puts
  // the limit at 0.25 s.
  out.pickup = out.bars.front() - music.start > kPickupBeats * last_bar / bar;
  return out;
}

Result<BarLines> bar_lines(const BarStageInputs& in) {
  BarLines out;
  if (in.beats.grid) {
    const BeatGrid grid = beat_grid_for(in.beats.beats, in.beat_logits, in.music.start, in.music.end, in.drum_signals);
    const std::vector<double> strengths = downbeat_strengths(grid.times, in.downbeat_logits);
    const DownbeatCandidates candidates = meter_and_downbeats(grid.filled, strengths);
    const BarEvidence evidence = bar_line_evidence(grid.times, in.tonal_chroma, in.drum_signals, in.bass_signals);
    const RefinedDownbeats refined = refine_downbeats(grid, candidates, evidence, strengths);
    out = bars_of_downbeats(refined, candidates.beats_per_bar, in.beats.period, in.music);
  } else {
    out = two_second_bars(in.music);
  }
  // Downbeats yield at least two lines, counting the closing one, so this stops two-second bars
  // over a span without length.
  if (out.bars.size() < 2) {
    return std::unexpected(message_error(
        "Vorn found no bars in this track (it is too short, or nearly all silence): there is nothing to cut down."));
  }
  return out;
}

}  // namespace vorn::structure
