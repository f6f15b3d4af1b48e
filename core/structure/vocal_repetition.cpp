/*
 * Sums the vocal stems into one signal, turns each bar of it into a vector of numbers and counts
 * the separate places whose vectors match it. The order matters: the vectors are standardised over
 * the sung bars and only then scaled to unit length, since both the threshold and the matching
 * read their dot products as similarities. The threshold is taken from the song's own bar pairs,
 * then compared with 4-bar means along the diagonals of the bar-by-bar similarity table. Nothing
 * is kept between calls; the helpers pass their results on by value or through an output argument.
 */
#include "core/structure/vocal_repetition.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/structure/chroma_frames.hpp"
#include "core/structure/numeric.hpp"
#include "core/structure/signal_sums.hpp"

namespace vorn::structure {
namespace {

constexpr std::size_t kPitchClasses = 12;
constexpr std::size_t kCepstral = 12;
// With 12 chroma and 12 cepstral values in each quarter, a bar's vector has room for 4 * 24 = 96
// values.
constexpr std::size_t kQuarters = 4;
// A bar is sung when the vocal plays in this share of its frames: more than a group needs to count as active.
constexpr double kSungShare = 0.4;
// Songs of this many bars or fewer are too short to repeat anything.
constexpr std::size_t kFewestBars = 12;
// Repeats are 4-bar stretches at least 4 bars apart.
constexpr std::size_t kStretch = 4;
// Standardising needs this many sung bars; the threshold needs more than this many pairs.
constexpr std::size_t kFewestSungBars = 5;
constexpr std::size_t kFewestPairs = 20;
// Dot products of unit vectors don't rise above 1 beyond rounding, so a threshold of 1.1 lets no
// stretch match.
constexpr double kUnreachable = 1.1;
constexpr double kLowestThreshold = 0.5;
// Matched bars this many apart or more are separate places.
constexpr std::size_t kSeparatePlaces = 3;

// The negated test sends NaN to 0 along with negative values. Huge values stop at half the index
// range, so that a caller can still add 1 without wrapping round.
std::size_t floor_index(double x) {
  if (!(x > 0.0)) return 0;
  if (x >= 0x1p63) return std::numeric_limits<std::size_t>::max() / 2;
  return static_cast<std::size_t>(x);
}

// Needs at least one bar line, as the count is one less than their number.
std::vector<std::uint8_t> sung_bars(std::span<const double> bars, std::size_t frames,
                                    std::span<const std::uint8_t> mask) {
  const std::size_t count = bars.size() - 1;
  std::vector<std::uint8_t> sung(count, 0);
  for (std::size_t b = 0; b < count; ++b) {
    const std::size_t s = frame_at(bars[b], frames);
    // A bar whose two lines fall in the same frame still covers one frame.
    const std::size_t e = std::max(frame_at(bars[b + 1], frames), s + 1);
    const std::size_t first = std::min(s, mask.size());
    const std::size_t end = std::min(e, mask.size());
    // Bars beyond the mask's end stay unsung, so an empty mask leaves every bar unsung.
    if (end <= first) continue;
    const auto set = static_cast<double>(std::count_if(mask.begin() + static_cast<std::ptrdiff_t>(first),
                                                       mask.begin() + static_cast<std::ptrdiff_t>(end),
                                                       [](std::uint8_t f) { return f != 0; }));
    sung[b] = set / static_cast<double>(end - first) >= kSungShare ? 1 : 0;
  }
  return sung;
}

// The 12 chroma means of frames [i0, i1) of the quarter from t0 to t1, less their smallest, at unit length.
void append_quarter_chroma(const ChromaFrames& chroma, double t0, double t1, std::vector<double>& out) {
  const std::size_t count = chroma.frames.size();
  const std::size_t a = floor_index(chroma.frame_rate * t0);
  const std::size_t b = std::max(floor_index(chroma.frame_rate * t1), a + 1);
  // A quarter that starts after the last chroma frame takes that last frame. With no frames at all
  // the means stay NaN.
  const std::size_t first = count == 0 ? 0 : std::min(a, count - 1);
  const std::size_t end = std::min(b, count);
  std::vector<double> means(kPitchClasses, std::nan(""));
  if (end > first) {
    std::fill(means.begin(), means.end(), 0.0);
    for (std::size_t f = first; f < end; ++f) {
      for (std::size_t k = 0; k < kPitchClasses; ++k) means[k] += chroma.frames[f][k];
    }
    for (double& v : means) v /= static_cast<double>(end - first);
  }
  double smallest = std::numeric_limits<double>::infinity();
  for (const double v : means) {
    if (v < smallest) smallest = v;
  }
  for (double& v : means) v -= smallest;
  const std::vector<double> unit = normalised(means);
  out.insert(out.end(), unit.begin(), unit.end());
}

// Values go in quarter by quarter, chroma before cepstrum, so two bars match only when similar
// sounds come at the same point of the bar.
std::vector<double> bar_vector(std::span<const double> bars, std::size_t b, const ChromaFrames& chroma,
                               std::span<const float> spectrogram, std::size_t frames, const CosineBasis& basis) {
  std::vector<double> v;
  v.reserve(kQuarters * (kPitchClasses + kCepstral));
  const double d = bars[b + 1] - bars[b];
  for (std::size_t q = 0; q < kQuarters; ++q) {
    // For a bar from 10 s to 12 s, quarter 1 runs from 10.5 s to 11 s. Each quarter ends exactly
    // where the next begins, as both come from the same formula.
    const double t0 = (static_cast<double>(q) * d) * 0.25 + bars[b];
    const double t1 = (static_cast<double>(q + 1) * d) * 0.25 + bars[b];
    append_quarter_chroma(chroma, t0, t1, v);
    const std::size_t start = frame_at(t0, frames);
    const std::size_t end = std::max(frame_at(t1, frames), start + 1);
    const std::vector<double> cepstral =
        band_projection({spectrogram, analysis::kBeatBands}, basis, kCepstral, start, end);
    v.insert(v.end(), cepstral.begin(), cepstral.end());
  }
  return v;
}

double dot(const std::vector<double>& x, const std::vector<double>& y) {
  const std::size_t n = std::min(x.size(), y.size());
  double sum = 0.0;
  for (std::size_t k = 0; k < n; ++k) sum += x[k] * y[k];
  return sum;
}

}  // namespace

// Takes two passes per dimension, mean first, then squared deviations divided by the full count:
// flagged values 1 and 3 give (2, 1). A vector shorter than the first counts as 0 in the
// dimensions it lacks.
std::vector<std::pair<double, double>> dimension_stats(std::span<const std::vector<double>> vectors,
                                                       std::span<const std::uint8_t> flags) {
  if (vectors.empty()) return {};
  const std::size_t dims = vectors.front().size();
  const double nan = std::nan("");
  std::vector<std::pair<double, double>> stats(dims, {nan, nan});
  std::size_t count = 0;
  for (std::size_t b = 0; b < vectors.size() && b < flags.size(); ++b) count += flags[b] != 0 ? 1 : 0;
  if (count == 0) return stats;
  for (std::size_t k = 0; k < dims; ++k) {
    double sum = 0.0;
    for (std::size_t b = 0; b < vectors.size() && b < flags.size(); ++b) {
      if (flags[b] != 0) sum += k < vectors[b].size() ? vectors[b][k] : 0.0;
    }
    const double mean = sum / static_cast<double>(count);
    double squares = 0.0;
    for (std::size_t b = 0; b < vectors.size() && b < flags.size(); ++b) {
      if (flags[b] == 0) continue;
      const double x = k < vectors[b].size() ? vectors[b][k] : 0.0;
      squares += (x - mean) * (x - mean);
    }
    stats[k] = {mean, std::sqrt(squares / static_cast<double>(count))};
  }
  return stats;
}

std::vector<std::uint32_t> vocal_repetition(const VocalRepetitionInputs& in) {
  const std::size_t count = in.bars.size() < 2 ? 0 : in.bars.size() - 1;
  std::vector<std::uint32_t> reps(count, 0);
  const std::vector<std::span<const float>> vocals = [&] {
    std::vector<std::span<const float>> out;
    for (std::size_t s = 0; s < in.roles.size() && s < in.signals.size(); ++s) {
      if (in.roles[s] == "vocal") out.push_back(in.signals[s]);
    }
    return out;
  }();
  // From here on there are at least 12 bars, which the helpers' indexing of the bar lines relies
  // on.
  if (vocals.empty() || count < kFewestBars) return reps;

  const std::vector<float> mix = sum_signals(vocals);
  const ChromaFrames chroma = chroma_frames(mix, false);
  const std::vector<float> spectrogram = analysis::beat_spectrogram(in.front_end, mix);

  const auto vocal_group = std::find(in.groups.begin(), in.groups.end(), "vocal");
  const std::size_t group =
      vocal_group == in.groups.end() ? 0 : static_cast<std::size_t>(vocal_group - in.groups.begin());
  const std::span<const std::uint8_t> mask = group < in.group_masks.size()
                                                 ? std::span<const std::uint8_t>(in.group_masks[group])
                                                 : std::span<const std::uint8_t>();
  const std::vector<std::uint8_t> sung = sung_bars(in.bars, in.frames, mask);

  std::vector<std::vector<double>> vectors;
  vectors.reserve(count);
  for (std::size_t b = 0; b < count; ++b) {
    vectors.push_back(bar_vector(in.bars, b, chroma, spectrogram, in.frames, in.basis));
  }
  // The statistics come from sung bars alone, yet are applied to all vectors, which keeps every
  // bar on one scale.
  if (static_cast<std::size_t>(std::count(sung.begin(), sung.end(), 1)) >= kFewestSungBars) {
    const std::vector<std::pair<double, double>> stats = dimension_stats(vectors, sung);
    for (std::vector<double>& v : vectors) {
      for (std::size_t k = 0; k < v.size() && k < stats.size(); ++k) {
        // The small term avoids a division by zero where a dimension is the same in all sung bars.
        v[k] = (v[k] - stats[k].first) / (stats[k].second + 1e-6);
      }
    }
  }
  for (std::vector<double>& v : vectors) v = normalised(v);

  std::vector<double> pairs;
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = i + kStretch; j < count; ++j) {
      // Ten sung bars in a row give 21 such pairs, enough for a threshold; nine give only 15.
      if (sung[i] == 0 || sung[j] == 0) continue;
      const double s = dot(vectors[i], vectors[j]);
      if (s != 0.0) pairs.push_back(s);
    }
  }
  double theta = kUnreachable;
  if (pairs.size() > kFewestPairs) {
    const double p90 = percentile(pairs, 90.0);
    // NaN is tested first because std::max would return it here, and no mean would then reach the
    // threshold. A percentile of 0.3 gives 0.5, one of 0.72 stays.
    theta = std::isnan(p90) ? kLowestThreshold : std::max(p90, kLowestThreshold);
  }

  std::vector<std::uint8_t> repeats(count * count, 0);
  std::vector<double> diag(count, 0.0);
  // The later stretch must fit in the song: with 12 bars the distances run from 4 to 8.
  for (std::size_t distance = kStretch; distance + kStretch <= count; ++distance) {
    for (std::size_t t = 0; t + distance < count; ++t) {
      // A pair with an unsung bar scores 0 and pulls its stretch down: 0.9, 0.9, 0.9 and 0 average
      // 0.675. Entries left over from a shorter distance lie past the last one read below.
      diag[t] = sung[t] != 0 && sung[t + distance] != 0 ? dot(vectors[t], vectors[t + distance]) : 0.0;
    }
    for (std::size_t t = 0; t + distance + kStretch <= count; ++t) {
      const double mean = 0.25 * diag[t] + 0.25 * diag[t + 1] + 0.25 * diag[t + 2] + 0.25 * diag[t + 3];
      // Written as a negation so that a NaN mean is passed over too.
      if (!(mean >= theta)) continue;
      for (std::size_t k = 0; k < kStretch; ++k) {
        // Both directions are set, keeping the table symmetric: with t = 2 and distance = 8, bars
        // 2 to 5 are paired with bars 10 to 13. All four pairs are marked, even one that scores
        // below the threshold itself.
        repeats[(t + k) * count + t + distance + k] = 1;
        repeats[(t + distance + k) * count + t + k] = 1;
      }
    }
  }

  for (std::size_t b = 0; b < count; ++b) {
    std::size_t places = 0;
    std::size_t previous = 0;
    for (std::size_t j = 0; j < count; ++j) {
      if (repeats[b * count + j] == 0) continue;
      // The first match has no predecessor, so it opens a place whatever its index. Gaps are
      // measured from the latest match: 4, 5, 6 and 20 make two places, while 12, 14 and 16 make
      // one.
      if (places == 0 || j - previous >= kSeparatePlaces) ++places;
      previous = j;
    }
    reps[b] = static_cast<std::uint32_t>(places);
  }
  return reps;
}

}  // namespace vorn::structure
