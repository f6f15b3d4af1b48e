#include "core/analysis/tempo.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <cstdint>
#include <vector>

#include "core/analysis/beats.hpp"

namespace vorn::analysis {

namespace {

// Onset route.
constexpr float kMinSeconds = 6.0f;
constexpr float kMinSpreadDb = 6.0f;
constexpr float kHighSpreadDb = 12.0f;
constexpr double kFastestBpm = 200.0;
constexpr double kSlowestBpm = 60.0;
constexpr double kPreferredBpm = 115.0;
constexpr double kPreferenceOctaves = 0.8;
constexpr float kOnsetCue = 2.0f;
constexpr double kPulseShare = 0.7;  // of the best score, for a lag to count as the pulse

// Beat route.
constexpr std::size_t kMinBeats = 8;
constexpr float kAgreement = 0.12f;  // an interval agrees within 12% of the typical one
constexpr std::size_t kMinFittedRun = 4;
constexpr float kLowestBpm = 30.0f;
constexpr float kHighestBpm = 300.0f;
constexpr float kBeatCue = 1.0f;

// Onsets last a hop or two while a beat period is rarely a whole number of hops, so a spiky envelope correlates
// badly at every whole lag near the true period and a lag that is a whole number of hops (often 3/2 or 3 beats)
// wins instead. A small triangle spreads each onset over five hops first.
constexpr std::array<double, 5> kOnsetSmoothing = {1.0, 2.0, 3.0, 2.0, 1.0};

// Tempos in this range may be called certain; elsewhere half or double the true tempo is too easily taken.
constexpr float kSureLow = 90.0f;
constexpr float kSureHigh = 135.0f;

// Halves go away from zero, in the estimate's own 32-bit width.
// The envelope (non-finite values as 0) smoothed by `kOnsetSmoothing`; at the ends the weights that fall
// outside are left out and the rest renormalised, so a constant envelope stays constant.
std::vector<double> smoothed(std::span<const float> envelope) {
  const std::int64_t n = static_cast<std::int64_t>(envelope.size());
  const std::int64_t half = static_cast<std::int64_t>(kOnsetSmoothing.size() / 2);
  std::vector<double> out(envelope.size());
  for (std::int64_t i = 0; i < n; ++i) {
    double sum = 0.0;
    double weight = 0.0;
    for (std::int64_t k = -half; k <= half; ++k) {
      if (i + k < 0 || i + k >= n) continue;
      const float x = envelope[static_cast<std::size_t>(i + k)];
      const double w = kOnsetSmoothing[static_cast<std::size_t>(k + half)];
      sum += w * (std::isfinite(x) ? x : 0.0f);
      weight += w;
    }
    out[static_cast<std::size_t>(i)] = sum / weight;
  }
  return out;
}

float one_decimal(float bpm) { return std::round(bpm * 10.0f) / 10.0f; }

}  // namespace

std::optional<TempoEstimate> tempo_from_onsets(std::span<const float> envelope, float frames_per_second,
                                               float spread_db) {
  const std::uint64_t n = envelope.size();
  const float min_frames = std::floor(kMinSeconds * frames_per_second);
  if (!(static_cast<float>(n) >= min_frames) || !(spread_db >= kMinSpreadDb)) return std::nullopt;

  std::vector<double> z = smoothed(envelope);
  double mean = 0.0;
  for (const double x : z) mean += x;
  mean /= static_cast<double>(n);
  double variance = 0.0;
  for (const double x : z) variance += (x - mean) * (x - mean);
  const double deviation = std::sqrt(variance / static_cast<double>(n));
  if (!(deviation >= 1e-6)) return std::nullopt;
  for (double& x : z) x = (x - mean) / deviation;

  const auto ac = [&](std::uint64_t lag) {
    if (lag >= n) return 0.0;
    double sum = 0.0;
    for (std::uint64_t j = 0; j + lag < n; ++j) sum += z[j] * z[j + lag];
    return sum / static_cast<double>(n - lag);
  };

  const double per_minute = 60.0 * static_cast<double>(frames_per_second);
  const auto longest = static_cast<std::uint64_t>(std::ceil(per_minute / kSlowestBpm));
  const auto shortest = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::floor(per_minute / kFastestBpm)));
  if (longest < shortest) return std::nullopt;

  const auto score = [&](std::uint64_t lag) {
    if (lag < shortest || lag > longest) return 0.0;
    return ac(lag) + 0.5 * ac(2 * lag) + 0.25 * ac(4 * lag);
  };

  // Every multiple of an eighth-note pulse scores about alike, so the preference for tempos near 115 alone would
  // take whichever multiple lies nearest it: one and a half beats (two thirds of the tempo) as readily as one.
  // Half or double the beat is a fair answer, two thirds never is, so the finest lag that scores nearly as well as
  // the best is taken for the pulse and the preference chooses only among it and its doublings.
  std::vector<double> scores(longest - shortest + 1);
  for (std::uint64_t lag = shortest; lag <= longest; ++lag) scores[lag - shortest] = score(lag);
  const auto scored = [&](std::uint64_t lag) { return scores[lag - shortest]; };
  const double top = *std::ranges::max_element(scores);
  if (!(top > 0.0)) return std::nullopt;
  std::uint64_t pulse = shortest;
  while (scored(pulse) < kPulseShare * top) ++pulse;
  while (pulse < longest && scored(pulse + 1) > scored(pulse)) ++pulse;

  std::uint64_t best = pulse;
  double best_weighted = -INFINITY;
  // The pulse is a whole lag within half a hop of the true one, so its m-th multiple lies within m/2 of m * pulse.
  for (std::uint64_t m = 1; m * pulse <= longest + m / 2; m *= 2) {
    const std::uint64_t from = std::max(shortest, m * pulse - m / 2);
    const std::uint64_t to = std::min(longest, m * pulse + m / 2);
    for (std::uint64_t lag = from; lag <= to; ++lag) {
      const double q = std::log2(per_minute / static_cast<double>(lag) / kPreferredBpm) / kPreferenceOctaves;
      const double weighted = scored(lag) * std::exp(-0.5 * q * q);
      if (weighted > best_weighted) {
        best_weighted = weighted;
        best = lag;
      }
    }
  }

  const double before = score(best - 1);
  const double at = score(best);
  const double after = score(best + 1);
  const double d = before - 2.0 * at + after;
  const double offset = std::abs(d) > 1e-9 ? std::clamp(0.5 * (before - after) / d, -0.5, 0.5) : 0.0;
  const auto tempo = static_cast<float>(per_minute / (static_cast<double>(best) + offset));
  const auto strength = static_cast<float>(ac(best));

  lexicon::Confidence confidence = lexicon::Confidence::Low;
  if (strength > 0.3f && spread_db > kHighSpreadDb && tempo >= kSureLow && tempo <= kSureHigh) {
    confidence = lexicon::Confidence::High;
  } else if (strength > 0.15f) {
    confidence = lexicon::Confidence::Medium;
  }
  return TempoEstimate{one_decimal(tempo), confidence, {kOnsetCue, strength, spread_db}};
}

std::optional<BeatSpacing> bpm_from_beat_times(std::span<const float> beat_times) {
  const std::size_t k = beat_times.size();
  if (k < kMinBeats) return std::nullopt;
  std::vector<float> intervals(k - 1);
  for (std::size_t i = 0; i + 1 < k; ++i) intervals[i] = beat_times[i + 1] - beat_times[i];

  std::vector<float> sorted = intervals;
  std::ranges::sort(sorted, [](float a, float b) { return std::strong_order(a, b) < 0; });
  float median = sorted[(k - 1) / 2];
  if (!(median > 0.0f)) return std::nullopt;
  float tolerance = kAgreement * median;

  std::vector<float> kept;
  for (const float interval : sorted) {
    if (std::abs(interval - median) <= tolerance) kept.push_back(interval);
  }
  if (!kept.empty()) {
    median = kept[kept.size() / 2];
    tolerance = kAgreement * median;
  }

  const auto agrees = [&](float interval) { return std::abs(interval - median) <= tolerance; };
  std::size_t agreeing = 0;
  std::size_t run_start = 0;
  std::size_t run_length = 0;
  for (std::size_t i = 0; i < intervals.size();) {
    if (!agrees(intervals[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < intervals.size() && agrees(intervals[end])) ++end;
    agreeing += end - i;
    if (end - i > run_length) {
      run_start = i;
      run_length = end - i;
    }
    i = end;
  }
  const auto consistency = static_cast<float>(agreeing) / static_cast<float>(k - 1);

  float period = median;
  if (run_length >= kMinFittedRun) {
    // Least-squares slope of the run's beat times against their index: steadier than any one interval.
    const auto h = static_cast<double>(run_length);
    double mean_time = 0.0;
    for (std::size_t i = 0; i <= run_length; ++i) mean_time += beat_times[run_start + i];
    mean_time /= h + 1.0;
    double covariance = 0.0;
    double spread = 0.0;
    for (std::size_t i = 0; i <= run_length; ++i) {
      const double centred = static_cast<double>(i) - h / 2.0;
      covariance += (beat_times[run_start + i] - mean_time) * centred;
      spread += centred * centred;
    }
    if (covariance > 0.0 && spread > 0.0) period = static_cast<float>(covariance / spread);
  }
  return BeatSpacing{60.0f / period, consistency};
}

std::optional<TempoEstimate> tempo_from_beat_activations(std::span<const float> beat_logits) {
  const std::vector<float> beats = pick_beats(beat_logits);
  const auto spacing = bpm_from_beat_times(beats);
  if (!spacing) return std::nullopt;
  const float bpm = spacing->bpm;
  if (!(bpm >= kLowestBpm && bpm <= kHighestBpm)) return std::nullopt;

  lexicon::Confidence confidence = lexicon::Confidence::Low;
  if (spacing->consistency >= 0.85f && bpm >= kSureLow && bpm <= kSureHigh) {
    confidence = lexicon::Confidence::High;
  } else if (spacing->consistency >= 0.6f) {
    confidence = lexicon::Confidence::Medium;
  }
  return TempoEstimate{one_decimal(bpm), confidence, {kBeatCue, spacing->consistency}};
}

}  // namespace vorn::analysis
