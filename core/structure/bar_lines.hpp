#pragma once

// The bar lines of a song, the list every later stage measures by, with its beats, tempo, meter and pickup. With
// a trusted beat grid the bar lines are the refined downbeats and one line that closes the last bar; without one
// (or when the grid gives no downbeat at all) the song is cut into two-second bars from where its music starts,
// and has no beats, tempo or meter.
//
//   bar_lines           the whole bar stage: grid, meter, evidence, refinement and bar lines, or two-second bars
//   bars_of_downbeats   the bar lines, beats, tempo and pickup of refined downbeats
//   two_second_bars     bars of two seconds over the music span

#include <optional>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/structure/analysis_mix.hpp"
#include "core/structure/chroma_frames.hpp"
#include "core/structure/downbeats.hpp"

namespace vorn::structure {

struct BarLines {
  bool grid = false;              // the bars stand on a beat grid; false for two-second bars
  std::vector<double> bars;       // seconds, increasing: one more line than bars, the last closing the last bar
  std::vector<double> beats;      // seconds; empty without a grid
  std::optional<double> tempo;    // beats per minute: 60 / the median beat interval; none without a grid
  std::optional<unsigned> meter;  // beats per bar, 3 or 4; none without a grid
  bool pickup = false;            // the first bar line lies more than half a beat after the music starts
};

// What the bar stage reads from the stages before it.
struct BarStageInputs {
  const BeatDecision& beats;
  std::span<const float> beat_logits;
  std::span<const float> downbeat_logits;
  MusicSpan music;
  const ChromaFrames& tonal_chroma;
  std::span<const std::span<const float>> drum_signals;
  std::span<const std::span<const float>> bass_signals;
};

// The bar stage. With a trusted grid: the beat grid, its downbeat strengths, the meter and downbeat candidates,
// the bar-line evidence and the refined downbeats make the bar lines; without one, two-second bars. Fewer than two
// bar lines stop the analysis with "Vorn found no bars in this track (it is too short, or nearly all silence):
// there is nothing to cut down.".
[[nodiscard]] Result<BarLines> bar_lines(const BarStageInputs& inputs);

// The bar lines at the refined downbeats, closed one bar on (the length of the bar before, or `beat_period` ×
// `beats_per_bar` after a single downbeat), with the refined beats, their tempo, the meter and the pickup. No
// downbeats give the two-second bars of the music span instead.
[[nodiscard]] BarLines bars_of_downbeats(const RefinedDownbeats& refined, unsigned beats_per_bar, double beat_period,
                                         MusicSpan music);

// Bar lines every two seconds from the music's start, the last at or after its end.
[[nodiscard]] BarLines two_second_bars(MusicSpan music);

}  // namespace vorn::structure
