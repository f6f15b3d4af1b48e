/*
 * Turns detected beat times into a continuous grid in which each entry is marked as heard (0) or
 * filled in (1). `beat_grid_for` first tries `regular_beat_grid`, which estimates a period, walks
 * outward from an anchor beat in both directions and, if the result is nearly a straight line,
 * replaces it by that line and aligns it to the drums. A looser result is walked again with the
 * period allowed to jump. When no regular grid comes out, `filled_beat_grid` keeps the detected
 * beats and fills the gaps between them. Beats must be in ascending order, since the searches are
 * binary.
 */
#include "core/structure/beat_grid.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/structure/analysis_mix.hpp"
#include "core/structure/envelope.hpp"
#include "core/structure/millisecond_peaks.hpp"
#include "core/structure/numeric.hpp"
#include "core/structure/signal_sums.hpp"

namespace vorn::structure {
namespace {

constexpr std::size_t kBeatsNeeded = 16;
constexpr double kShortestInterval = 0.2;
constexpr double kLongestInterval = 2.0;
constexpr std::size_t kIntervalsNeeded = 8;
// 79 bins of 1/24 octave from 0.2 s reach up to about 1.96 s, slightly below the longest interval
// accepted.
constexpr int kHistogramBins = 79;
constexpr double kBinsPerOctave = 24.0;
// Within 8 %, as a log2 ratio and as a natural-log ratio.
constexpr double kNearLog2 = 0.11103131238874395;
constexpr double kNearLn = 0.0769610411361284;

// Snapping a walk onto what the model heard, in periods ahead of the current beat.
constexpr double kTightFrom = 0.82;
constexpr double kTightTo = 1.18;
constexpr double kWideFrom = 0.3;
constexpr double kWideTo = 1.7;
constexpr double kPeakReach = 0.15;
constexpr float kPeakLogit = -2.0f;
constexpr double kKeepPeriod = 0.85;
constexpr double kBeyondSpan = 0.25;
constexpr std::size_t kMissWindow = 8;
// Compared with >, so five misses among the last eight steps are needed, not four.
constexpr std::size_t kMissesToReestimate = 4;
constexpr int kMostReestimates = 16;
constexpr double kReestimateReach = 6.0;
// Also compared with >: at least six folded intervals must remain before the period is replaced.
constexpr std::size_t kReestimateIntervals = 5;

constexpr double kTightRms = 0.012;
constexpr double kTightP95 = 0.025;
constexpr double kDrumReach = 0.04;
constexpr double kDrumSpread = 0.01;
constexpr double kAttackLead = 0.003;  // millisecond_peaks gives the attack 3 ms early; the grid wants it back

constexpr double kFillGap = 1.6;

double median(std::span<const double> values) { return percentile(values, 50.0); }

double histogram_edge(int k) { return std::log2(kShortestInterval) + static_cast<double>(k) / kBinsPerOctave; }

// The histogram bin of a log2 interval within the edges: e(k) ≤ x < e(k+1), the top edge in the last bin.
int histogram_bin(double x) {
  // Rounding in the product can put a value next to an edge one bin off, so the two loops then
  // settle it against the same edges `histogram_edge` returns.
  int k = std::clamp(static_cast<int>(std::floor((x - histogram_edge(0)) * kBinsPerOctave)), 0, kHistogramBins - 1);
  while (k > 0 && x < histogram_edge(k)) --k;
  while (k < kHistogramBins - 1 && x >= histogram_edge(k + 1)) ++k;
  return k;
}

double sum_of(std::span<const double> values) {
  double sum = 0.0;
  for (const double v : values) sum += v;
  return sum;
}

// A period too slow or too fast for a beat moves to half or twice itself when the intervals there carry at
// least a quarter of the weight of those near the period itself.
double octave_checked(std::span<const double> intervals, double period) {
  // Weights are summed seconds, not counts. For a period of 1 s backed by 20 s of intervals, the
  // half period needs 5 s: twelve intervals of 0.5 s (6 s) move it, nine (4.5 s) do not. The
  // result is the median of the intervals found there, not the exact half or double.
  const auto moved_to = [&](double target) {
    const std::vector<double> there = intervals_near(intervals, target, kNearLog2);
    const double weight_there = sum_of(there);
    const double weight_here = 0.25 * sum_of(intervals_near(intervals, period, kNearLog2));
    // With nothing there, there is no median to move to.
    return weight_there > 0.0 && weight_there >= weight_here ? median(there) : period;
  };
  // The limits are beats longer than 0.8 s and shorter than 0.25 s; a period moves by one octave
  // at most.
  if (4.0 * period > 3.2) return moved_to(period / 2.0);
  if (4.0 * period < 1.0) return moved_to(period * 2.0);
  return period;
}

// The first beat strictly after `t` (direction +1) or the last strictly before it (−1).
std::optional<double> next_beat(std::span<const double> beats, double t, int direction) {
  if (direction > 0) {
    const auto it = std::upper_bound(beats.begin(), beats.end(), t);
    if (it == beats.end()) return std::nullopt;
    return *it;
  }
  const auto it = std::lower_bound(beats.begin(), beats.end(), t);
  if (it == beats.begin()) return std::nullopt;
  return *(it - 1);
}

// The beats strictly between the two times, lo < hi.
std::span<const double> beats_between(std::span<const double> beats, double lo, double hi) {
  const auto first = std::upper_bound(beats.begin(), beats.end(), lo);
  // Starting this search at `first` keeps the range valid even when no beat lies between the
  // times.
  const auto last = std::lower_bound(first, beats.end(), hi);
  return {first, last};
}

// The period re-estimated from the intervals around `at`, each folded into the octave around the current period.
double local_period(std::span<const double> beats, double at, double period) {
  const double top = period * std::numbers::sqrt2;
  const double bottom = period / std::numbers::sqrt2;
  std::vector<double> kept;
  for (std::size_t i = 0; i + 1 < beats.size(); ++i) {
    if (std::abs((beats[i] + beats[i + 1]) / 2.0 - at) > kReestimateReach) continue;
    double d = beats[i + 1] - beats[i];
    // Two passes bring in intervals spanning two or four beats. Around 0.5 s the octave runs from
    // about 0.354 to 0.707 s: 2 s folds to 1 s and then 0.5 s, while 3 s ends at 0.75 s and is
    // dropped.
    for (int pass = 0; pass < 2; ++pass) {
      if (d >= top) d /= 2.0;
      if (d < bottom) d *= 2.0;
    }
    if (d >= bottom && d < top) kept.push_back(d);
  }
  return kept.size() > kReestimateIntervals ? median(kept) : period;
}

// The activation peak near a predicted beat, as a time: the first largest logit within ±0.15 period that stands
// above −2 and above its neighbours, away from the window's edges.
std::optional<double> activation_peak(std::span<const float> logits, double predicted, double period) {
  // Signed, because `count - 2` goes below zero for very short activations; the window is then
  // empty and there is no peak.
  const auto count = static_cast<std::int64_t>(logits.size());
  std::int64_t lo = nearest_index((predicted - kPeakReach * period) * kFramesPerSecond);
  if (lo < 2) lo = 1;
  const std::int64_t hi = std::min(nearest_index((predicted + kPeakReach * period) * kFramesPerSecond), count - 2);
  if (lo >= hi) return std::nullopt;
  std::int64_t j = lo;
  for (std::int64_t f = lo + 1; f <= hi; ++f) {
    if (logits[static_cast<std::size_t>(f)] > logits[static_cast<std::size_t>(j)]) j = f;
  }
  // A maximum on the window's edge may be just the slope of a peak outside it. Being strictly
  // inside also guarantees that both neighbours read below exist.
  if (!(lo < j && j < hi)) return std::nullopt;
  const float y = logits[static_cast<std::size_t>(j)];
  if (!(y > kPeakLogit) || y < logits[static_cast<std::size_t>(j - 1)] || y < logits[static_cast<std::size_t>(j + 1)])
    return std::nullopt;
  return static_cast<double>(j) / kFramesPerSecond;
}

}  // namespace

std::vector<double> intervals_near(std::span<const double> intervals, double target, double tolerance) {
  std::vector<double> out;
  for (const double d : intervals) {
    // The log ratio treats too long and too short alike. A zero interval gives an infinite
    // distance and a negative one NaN, so neither passes.
    if (std::abs(std::log2(d / target)) < tolerance) out.push_back(d);
  }
  return out;
}

std::optional<double> beat_period(std::span<const double> beats) {
  std::vector<double> intervals;
  for (std::size_t i = 0; i + 1 < beats.size(); ++i) {
    const double d = beats[i + 1] - beats[i];
    if (d > kShortestInterval && d < kLongestInterval) intervals.push_back(d);
  }
  if (intervals.size() < kIntervalsNeeded) return std::nullopt;

  // Each interval weighs its own length, so that a period's bin is not won by many short stray intervals.
  std::vector<double> histogram(kHistogramBins, 0.0);
  const double bottom = histogram_edge(0);
  const double top = histogram_edge(kHistogramBins);
  for (const double d : intervals) {
    const double x = std::log2(d);
    // Intervals between the top edge and 2 s go into no bin, yet they counted towards the eight
    // needed and can still join the median below.
    if (x < bottom || x > top) continue;
    histogram[static_cast<std::size_t>(histogram_bin(x))] += d;
  }
  const auto h = [&histogram](int k) {
    return k < 0 || k >= kHistogramBins ? 0.0 : histogram[static_cast<std::size_t>(k)];
  };
  int best = 0;
  double best_value = -1.0;
  for (int k = 0; k < kHistogramBins; ++k) {
    // The neighbours' quarters keep a period that straddles a bin edge from losing to a smaller
    // cluster inside one bin. On equal values the shorter period stays.
    const double smoothed = 0.25 * h(k - 1) + 0.5 * h(k) + 0.25 * h(k + 1);
    if (smoothed > best_value) {
      best_value = smoothed;
      best = k;
    }
  }
  const double centre = (histogram_edge(best) + histogram_edge(best + 1)) / 2.0;
  std::vector<double> near;
  for (const double d : intervals) {
    if (std::abs(std::log2(d) - centre) < kNearLog2) near.push_back(d);
  }
  // Happens when every interval lies above the top edge: the histogram is empty, bin 0 wins with
  // zero, and nothing lies near 0.2 s.
  if (near.empty()) return std::nullopt;
  // The median of the raw intervals is finer than the winning bin, which is about 3 % wide.
  return octave_checked(intervals, median(near));
}

// Walks from the anchor one period at a time and returns the beats in walking order, so times
// descend for direction -1; the anchor itself is left out. Each step takes a detected beat close
// to the prediction, else an activation peak, else the prediction itself marked as filled. Only
// detected beats in the tight window adjust the period gradually; an adaptive walk can also
// replace it outright.
BeatGrid follow_beats(const BeatWalk& walk, double anchor, int direction) {
  BeatGrid out;
  const double s = direction > 0 ? 1.0 : -1.0;
  double a = anchor;
  double p = walk.period;
  // A period that is not positive and finite would give steps that do not lead out of the music
  // span, and the loop ends only by leaving it.
  if (!(p > 0.0) || !std::isfinite(p)) return out;
  std::vector<std::uint8_t> misses;
  // Gets one entry per step, like `misses`, and the two are cleared together, so an index into one
  // is valid in the other.
  std::vector<std::size_t> sizes_before;  // per step, how many beats the walk had before it
  int reestimates = 0;
  const auto append = [&out](double t, std::uint8_t filled) {
    out.times.push_back(t);
    out.filled.push_back(filled);
  };
  for (;;) {
    // The cap on re-estimates also bounds how often beats can be taken back and walked again.
    if (walk.adaptive && misses.size() >= kMissWindow && reestimates < kMostReestimates) {
      const auto window = misses.end() - kMissWindow;
      const auto missed = std::count(window, misses.end(), std::uint8_t{1});
      if (static_cast<std::size_t>(missed) > kMissesToReestimate) {
        const double e = local_period(walk.beats, a, p);
        // At a change of tempo the beats walked at the old period since the first miss fall between the real
        // ones: they are taken back and walked again at the new period from the last beat before them.
        if (std::abs(std::log(e / p)) >= kNearLn) {
          // The search covers the last eight steps, but the index counts from the start of
          // `misses`, as `sizes_before` requires. If no beat is left after the resize, the walk
          // resumes at the anchor.
          const std::size_t first_miss = static_cast<std::size_t>(std::find(window, misses.end(), 1) - misses.begin());
          out.times.resize(sizes_before[first_miss]);
          out.filled.resize(sizes_before[first_miss]);
          a = out.times.empty() ? anchor : out.times.back();
        }
        // Runs after a possible step back, so it looks onward from the restored position. Landing
        // on a real beat less than 1.5 new periods away gives the new period a correct phase;
        // otherwise the walk goes on from `a`.
        if (const auto beat = next_beat(walk.beats, a, direction)) {
          const double step = std::abs(*beat - a);
          if (step > 1e-6 && step < 1.5 * e) {
            append(*beat, 0);
            a = *beat;
          }
        }
        // Old misses were judged against the old period; keeping them would trigger another
        // re-estimate at once.
        misses.clear();
        sizes_before.clear();
        ++reestimates;
        p = e;
      }
    }
    sizes_before.push_back(out.times.size());

    const double predicted = a + s * p;
    // The grid may overshoot the music by a quarter period: with a period of 0.5 s and an end at
    // 100 s, a prediction at 100.1 s is kept and one at 100.2 s ends the walk. Backwards it also
    // stops before time zero.
    if (direction > 0 && predicted > walk.music_end + kBeyondSpan * p) break;
    if (direction < 0 && (predicted < 0.0 || predicted < walk.music_start - kBeyondSpan * p)) break;

    const double tight_a = a + s * kTightFrom * p;
    const double tight_b = a + s * kTightTo * p;
    // Walking backwards the far limit is the smaller time, hence the min and max.
    const std::span<const double> tight =
        beats_between(walk.beats, std::min(tight_a, tight_b), std::max(tight_a, tight_b));
    if (!tight.empty()) {
      double t = tight.front();  // ascending, so the earliest of equally near ones stays
      for (const double b : tight) {
        if (std::abs(b - predicted) < std::abs(t - predicted)) t = b;
      }
      // The beat keeps its own time, but its effect on the period is limited to 10 % × 0.15 = 1.5
      // % per step. With p = 0.5 s and a beat 0.57 s away, 0.55 s is used and p becomes 0.5075 s.
      const double observed = std::clamp(std::abs(t - a), 0.9 * p, 1.1 * p);
      append(t, 0);
      misses.push_back(0);
      p = kKeepPeriod * p + (1.0 - kKeepPeriod) * observed;
      a = t;
      continue;
    }

    const double wide_a = a + s * kWideFrom * p;
    const double wide_b = a + s * kWideTo * p;
    // A miss means beats were detected nearby but not where the period puts them. With no beats in
    // the wide window the step counts as 0, so a quiet break does not set off a re-estimate.
    misses.push_back(beats_between(walk.beats, std::min(wide_a, wide_b), std::max(wide_a, wide_b)).empty() ? 0 : 1);
    if (const auto peak = activation_peak(walk.beat_logits, predicted, p)) {
      // A peak in the activation counts as heard, although the detector gave no beat there; the
      // period stays unchanged.
      append(*peak, 0);
    } else {
      append(predicted, 1);
    }
    a = out.times.back();
  }
  return out;
}

BeatGrid walk_beat_grid(const BeatWalk& walk) {
  const std::span<const double> b = walk.beats;
  if (b.empty()) return {};
  // The anchor: the first beat of the longest run of intervals within 8 % of the period.
  std::size_t anchor = 0;
  std::size_t best_run = 0;
  std::size_t run = 0;
  for (std::size_t i = 0; i + 1 < b.size(); ++i) {
    if (std::abs(std::log((b[i + 1] - b[i]) / walk.period)) < kNearLn) {
      ++run;
      if (run > best_run) {
        best_run = run;
        // The run covers intervals i + 1 - run to i, and an interval starts at the beat of the
        // same index: a run of 3 ending at interval 7 starts at beat 5. Of equally long runs the
        // earliest wins, and without any run the first beat is the anchor.
        anchor = i + 1 - run;
      }
    } else {
      run = 0;
    }
  }
  const BeatGrid forward = follow_beats(walk, b[anchor], +1);
  const BeatGrid backward = follow_beats(walk, b[anchor], -1);
  BeatGrid grid;
  // The backward walk is in descending time, so it is reversed before the anchor and the forward
  // walk follow.
  grid.times.assign(backward.times.rbegin(), backward.times.rend());
  grid.filled.assign(backward.filled.rbegin(), backward.filled.rend());
  grid.times.push_back(b[anchor]);
  grid.filled.push_back(0);
  grid.times.insert(grid.times.end(), forward.times.begin(), forward.times.end());
  grid.filled.insert(grid.filled.end(), forward.filled.begin(), forward.filled.end());
  return grid;
}

std::optional<LineFit> fit_beat_line(const BeatGrid& grid) {
  std::vector<double> xs;
  std::vector<double> ys;
  for (std::size_t i = 0; i < grid.times.size() && i < grid.filled.size(); ++i) {
    // Filled beats are left out of the fit but keep their place in the count, so x is the true
    // beat number across a gap and the slope remains the time of one beat.
    if (grid.filled[i] != 0) continue;
    xs.push_back(static_cast<double>(i));
    ys.push_back(grid.times[i]);
  }
  if (xs.size() < kBeatsNeeded) return std::nullopt;
  const auto count = static_cast<double>(xs.size());
  const double mean_x = sum_of(xs) / count;
  const double mean_y = sum_of(ys) / count;
  double sxy = 0.0;
  double sxx = 0.0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    sxy += (xs[i] - mean_x) * (ys[i] - mean_y);
    sxx += (xs[i] - mean_x) * (xs[i] - mean_x);
  }
  LineFit fit;
  // The 16 or more indices are all different, so `sxx` is above zero.
  fit.slope = sxy / sxx;
  fit.intercept = mean_y - fit.slope * mean_x;
  double squares = 0.0;
  std::vector<double> residuals;
  residuals.reserve(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double r = ys[i] - (fit.slope * xs[i] + fit.intercept);
    squares += r * r;
    residuals.push_back(std::abs(r));
  }
  fit.rms = std::sqrt(squares / count);
  fit.p95 = percentile(residuals, 95.0);
  return fit;
}

std::vector<double> drum_offsets(std::span<const double> times, std::span<const float> drum_sum) {
  const auto sample_at = [](double t) {
    const double x = t * static_cast<double>(kAnalysisRate);
    // NaN becomes 0 at both ends of the window, which makes it empty and skips that beat. The
    // clamp keeps the cast inside the range of a 64-bit integer, outside of which it would be
    // undefined.
    if (std::isnan(x)) return std::int64_t{0};
    return static_cast<std::int64_t>(std::clamp(x, -9.2e18, 9.2e18));
  };
  std::vector<double> out;
  const auto length = static_cast<std::int64_t>(drum_sum.size());
  for (const double c : times) {
    const std::int64_t start = sample_at(c - kDrumReach);
    const std::int64_t stop = sample_at(c + kDrumReach);
    // A window reaching past either end of the signal is skipped rather than shortened.
    if (start < 0 || start >= stop || stop > length) continue;
    const double v =
        millisecond_peaks(drum_sum.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(stop - start)),
                          start, kAnalysisRate, c);
    // A result of exactly zero is not counted as an offset, so it cannot help reach the number of
    // offsets the caller asks for.
    if (v != 0.0) out.push_back(v + kAttackLead);
  }
  return out;
}

std::optional<BeatGrid> regular_beat_grid(std::span<const double> beats, std::span<const float> beat_logits,
                                          double music_start, double music_end, std::span<const float> drum_sum) {
  if (beats.size() < kBeatsNeeded) return std::nullopt;
  const std::optional<double> period = beat_period(beats);
  if (!period) return std::nullopt;
  BeatWalk walk{.beats = beats,
                .beat_logits = beat_logits,
                .music_start = music_start,
                .music_end = music_end,
                .period = *period,
                .adaptive = false};
  // The first walk cannot jump to another period, which makes the line fit a test of whether one
  // steady tempo explains the song.
  BeatGrid grid = walk_beat_grid(walk);
  const std::optional<LineFit> fit = fit_beat_line(grid);
  const bool tight = fit && fit->rms < kTightRms && fit->p95 < kTightP95;
  if (!tight) {
    walk.adaptive = true;
    grid = walk_beat_grid(walk);
  }
  const auto unfilled = static_cast<double>(std::count(grid.filled.begin(), grid.filled.end(), std::uint8_t{0}));
  // At least half of the grid must be heard, whichever walk made it; otherwise the caller falls
  // back to filling gaps.
  if (unfilled / static_cast<double>(std::max<std::size_t>(grid.times.size(), 1)) < 0.5) return std::nullopt;
  // A grid that follows a changing tempo keeps its walked times; the line and the drum shift below
  // apply to the steady case, where `fit` is known to hold a value.
  if (!tight) return grid;

  for (std::size_t i = 0; i < grid.times.size(); ++i)
    grid.times[i] = static_cast<double>(i) * fit->slope + fit->intercept;
  if (!drum_sum.empty()) {
    const std::vector<double> offsets = drum_offsets(grid.times, drum_sum);
    // A grid of 200 beats needs 60 offsets, while one of 40 needs 16 because the fixed minimum is
    // higher than its 30 %.
    const double needed = std::max(0.3 * static_cast<double>(grid.times.size()), static_cast<double>(kBeatsNeeded));
    if (static_cast<double>(offsets.size()) >= needed &&
        percentile(offsets, 75.0) - percentile(offsets, 25.0) <= kDrumSpread) {
      // The offsets' middle half must agree within 10 ms. One median shift for all beats then
      // changes the phase and leaves the spacing as fitted.
      const double shift = percentile(offsets, 50.0);
      for (double& t : grid.times) t += shift;
    }
  }
  return grid;
}

BeatGrid filled_beat_grid(std::span<const double> b, double music_start, double music_end) {
  const std::size_t n = b.size();
  BeatGrid grid;
  // Three beats or fewer are returned as they are, with neither gaps nor ends filled.
  if (n <= 3) {
    grid.times.assign(b.begin(), b.end());
    grid.filled.assign(n, 0);
    return grid;
  }
  std::vector<double> d;
  for (std::size_t i = 0; i + 1 < n; ++i) d.push_back(b[i + 1] - b[i]);
  const std::span<const double> intervals = d;
  grid.times.push_back(b[0]);
  grid.filled.push_back(0);
  for (std::size_t j = 1; j < n; ++j) {
    // Interval j - 1 is the gap being judged; the median takes it with up to eight intervals on
    // each side, fewer near the ends.
    const std::size_t from = j >= 9 ? j - 9 : 0;
    const std::size_t to = std::min(j + 8, n - 1);
    const double local = median(intervals.subspan(from, to - from));
    const double gap = b[j] - b[j - 1];
    const double k = std::nearbyint(gap / local);
    if (gap > kFillGap * local && k >= 2.0) {
      for (double i = 1.0; i < k; i += 1.0) {
        // The gap is split evenly instead of stepping by the local median, so the last part ends
        // on the real beat: a gap of 1.5 s at a median of 0.5 s gets beats at 0.5 and 1.0 s.
        grid.times.push_back(b[j - 1] + i * gap / k);
        grid.filled.push_back(1);
      }
    }
    grid.times.push_back(b[j]);
    grid.filled.push_back(0);
  }

  const std::size_t ends = std::min<std::size_t>(n - 1, 8);
  const double head = median(intervals.first(ends));
  std::vector<double> before;
  // A step of zero would keep the loop from advancing; the tail has the same guard.
  if (head > 0.0) {
    for (double t = grid.times.front() - head; t >= music_start - kBeyondSpan * head && t >= 0.0; t -= head)
      before.push_back(t);
  }
  // `before` was collected going back in time, so it goes in reversed, with one filled flag per
  // beat.
  grid.times.insert(grid.times.begin(), before.rbegin(), before.rend());
  grid.filled.insert(grid.filled.begin(), before.size(), 1);
  const double tail = median(intervals.last(ends));
  if (tail > 0.0) {
    for (double t = grid.times.back() + tail; t <= music_end + kBeyondSpan * tail; t += tail) {
      grid.times.push_back(t);
      grid.filled.push_back(1);
    }
  }
  return grid;
}

BeatGrid beat_grid_for(std::span<const double> beats, std::span<const float> beat_logits, double music_start,
                       double music_end, std::span<const std::span<const float>> drum_signals) {
  const std::vector<float> drum_sum = sum_signals(drum_signals);
  float peak = 0.0f;
  for (const float x : drum_sum) peak = std::max(peak, std::abs(x));
  // Drums that peak at 0.001 or less are passed on as an empty signal, which makes
  // `regular_beat_grid` leave out the drum shift.
  const std::span<const float> drums = peak > 0.001f ? std::span<const float>(drum_sum) : std::span<const float>();
  // The fallback is reached with fewer than 16 beats, without a clear period, or when under half
  // of the walked grid was heard.
  if (auto grid = regular_beat_grid(beats, beat_logits, music_start, music_end, drums)) return std::move(*grid);
  return filled_beat_grid(beats, music_start, music_end);
}

}  // namespace vorn::structure
