/*
 * Finds bars crowded with drum hits by comparing each half bar with what is usual in the same
 * song. `drum_fills` drives the steps: the summed drum signals become an onset envelope,
 * `onset_threshold` and `onset_peaks` turn that into hit frames, and `half_bar_counts` and
 * `busy_threshold` give the counts and the limit they are held to. The drum group's envelope
 * separately rules out bars that are too quiet.
 */
#include "core/structure/drum_fills.hpp"

#include <algorithm>
#include <cmath>

#include "core/structure/band_filters.hpp"
#include "core/structure/bar_levels.hpp"
#include "core/structure/envelope.hpp"
#include "core/structure/numeric.hpp"
#include "core/structure/signal_sums.hpp"

namespace vorn::structure {
namespace {

// Below this many bars a song has too few half bars to say what is usual.
constexpr std::size_t kFewestBars = 8;
// The drums are followed above the kick's lowest rumble.
constexpr double kDrumHighPassHz = 80.0;
// A hit rises at least this much (dB per frame), or more when the song's hits are sharper.
constexpr double kLeastRiseDb = 3.0;
constexpr double kRisePercentile = 85.0;
constexpr std::size_t kPeakReach = 3;
// A fill's drums play no more than this far under their median bar level.
constexpr double kQuietBreakDb = 3.0;

// Peaks p with from <= p < to, frames compared as reals.
std::size_t peaks_between(std::span<const std::size_t> peaks, double from, double to) {
  std::size_t count = 0;
  for (const std::size_t p : peaks) {
    const auto frame = static_cast<double>(p);
    if (frame >= from && frame < to) ++count;
  }
  return count;
}

}  // namespace

double onset_threshold(std::span<const double> onsets) {
  std::vector<double> rises;
  for (const double o : onsets) {
    if (o > 0.0) rises.push_back(o);
  }
  const double high = percentile(rises, kRisePercentile);
  // Written this way round, a percentile that is not a number also gives the 3 dB minimum.
  return high > kLeastRiseDb ? high : kLeastRiseDb;
}

std::vector<std::size_t> onset_peaks(std::span<const double> onsets, double threshold) {
  std::vector<std::size_t> peaks;
  const std::size_t count = onsets.size();
  for (std::size_t i = 1; i + 1 < count; ++i) {
    if (!(onsets[i] >= threshold)) continue;
    const std::size_t from = i > kPeakReach ? i - kPeakReach : 0;
    const std::size_t to = std::min(count - 1, i + kPeakReach);
    bool highest = true;
    // Only a strictly larger neighbour disqualifies a frame: at threshold 3, the values 0, 5, 5, 0
    // give peaks at frames 1 and 2.
    for (std::size_t k = from; k <= to && highest; ++k) highest = !(onsets[k] > onsets[i]);
    if (highest) peaks.push_back(i);
  }
  return peaks;
}

std::vector<HalfBarCounts> half_bar_counts(std::span<const std::size_t> peaks, std::span<const double> bars) {
  std::vector<HalfBarCounts> counts;
  for (std::size_t b = 0; b + 1 < bars.size(); ++b) {
    const double start = bars[b] * kFramesPerSecond;
    // A bar from 10.0 to 12.0 s has its edges at frames 500, 550 and 600, so a hit at frame 550
    // belongs to the second half.
    const double middle = (bars[b] + bars[b + 1]) * 0.5 * kFramesPerSecond;
    const double end = bars[b + 1] * kFramesPerSecond;
    counts.push_back(HalfBarCounts{peaks_between(peaks, start, middle), peaks_between(peaks, middle, end)});
  }
  return counts;
}

double busy_threshold(std::span<const HalfBarCounts> counts) {
  std::vector<double> heard;
  for (const HalfBarCounts& c : counts) {
    // Empty halves stay out of the median; otherwise long passages without drums would pull the
    // limit down.
    if (c.first != 0) heard.push_back(static_cast<double>(c.first));
    if (c.second != 0) heard.push_back(static_cast<double>(c.second));
  }
  if (heard.empty()) return 2.6;
  // A median of 2 gives 4.2, so 5 hits make a half busy; a median of 1 gives 2.6, so 3 do.
  return std::max(percentile(heard, 50.0), 1.0) * 1.6 + 1.0;
}

std::vector<std::uint8_t> drum_fills(const DrumFillInputs& in) {
  const std::size_t bar_count = in.bars.size() < 2 ? 0 : in.bars.size() - 1;
  std::vector<std::uint8_t> fills(bar_count, 0);
  const auto drums_group = std::ranges::find(in.groups, "drums");
  const auto drums_index = static_cast<std::size_t>(drums_group - in.groups.begin());
  // When no group is called "drums" the index equals the number of groups, which lies past the
  // envelopes, one per group, and the song gets no fills.
  if (in.drum_signals.empty() || bar_count < kFewestBars || drums_index >= in.group_envelopes.size()) return fills;

  const std::vector<double> onsets = band_onset_envelope(sum_signals(in.drum_signals), kDrumHighPassHz, std::nullopt);
  const std::vector<std::size_t> peaks = onset_peaks(onsets, onset_threshold(onsets));
  const std::vector<HalfBarCounts> counts = half_bar_counts(peaks, in.bars);
  const double busy = busy_threshold(counts);

  const std::vector<double>& drums_envelope = in.group_envelopes[drums_index];
  std::vector<double> drum_levels;
  for (std::size_t b = 0; b < bar_count; ++b) drum_levels.push_back(bar_mean(in.bars, b, drums_envelope, in.frames));
  // The limit follows the song's own level: with a median of -20 dB, a bar at -24 dB is passed
  // over however many hits it has.
  const double level_floor = percentile(drum_levels, 50.0) - kQuietBreakDb;

  for (std::size_t b = 0; b < bar_count; ++b) {
    if (!(drum_levels[b] >= level_floor) || !(static_cast<double>(counts[b].second) >= busy)) continue;
    // The second half decides whether there is a mark at all: with a limit of 4.2, counts of 6 and
    // 2 give 0, 2 and 6 give 1, and 6 and 6 give 2.
    fills[b] = static_cast<double>(counts[b].first) >= busy ? 2 : 1;
  }
  return fills;
}

}  // namespace vorn::structure
