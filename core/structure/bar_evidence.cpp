/*
 * Turns the grid's beat times into per-beat numbers with two measures: the highest point of an
 * onset envelope close to the beat, and the cosine distance between the mean chroma on its two
 * sides. bar_line_evidence applies the distance to the tonal chroma and the bass, and the peak
 * search to two bands of the drums. Drums and bass are summed before their level is judged, so the
 * silence threshold applies to the group's mix and not to single stems. Results keep the order and
 * length of the beat times.
 */
#include "core/structure/bar_evidence.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/structure/analysis_mix.hpp"
#include "core/structure/band_filters.hpp"
#include "core/structure/numeric.hpp"
#include "core/structure/signal_sums.hpp"

namespace vorn::structure {
namespace {

constexpr std::size_t kOnsetRadius = 2;  // ±40 ms
constexpr double kLowBandTop = 120.0;
constexpr double kHighBandBottom = 1500.0;
constexpr double kHighBandTop = 5000.0;
constexpr double kLookBeyondEnds = 0.5;  // seconds before the first beat and after the last
constexpr float kSilentPeak = 0.001f;

// x truncated toward zero as a signed index: NaN gives 0, values beyond the integer range saturate.
std::int64_t truncated_index(double x) {
  if (std::isnan(x)) return 0;
  // The largest double below 2^63, so whatever passes both tests fits the signed cast, which would
  // be undefined outside the range.
  constexpr double kTop = 9.2233720368547748e18;
  if (x >= kTop) return std::numeric_limits<std::int64_t>::max();
  if (x <= -kTop) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

// The range [from, to) must be non-empty and lie within the chroma frames; the caller clamps and
// tests it first, as nothing is checked here.
std::array<double, 12> mean_frame(const ChromaFrames& chroma, std::int64_t from, std::int64_t to) {
  std::array<double, 12> mean{};
  for (std::int64_t f = from; f < to; ++f) {
    const auto& frame = chroma.frames[static_cast<std::size_t>(f)];
    for (std::size_t k = 0; k < 12; ++k) mean[k] += frame[k];
  }
  for (double& v : mean) v /= static_cast<double>(to - from);
  return mean;
}

bool sounds(std::span<const float> mix) {
  float peak = 0.0f;
  // With peak as the first argument, a NaN sample loses the comparison and is passed over; the
  // other way round it would replace the peak.
  for (const float x : mix) peak = std::max(peak, std::abs(x));
  return peak > kSilentPeak;
}

}  // namespace

std::vector<double> peak_near_beats(std::span<const double> envelope, std::span<const double> times,
                                    std::size_t radius) {
  std::vector<double> out;
  out.reserve(times.size());
  const auto n = static_cast<std::int64_t>(envelope.size());
  // Capping the radius at the envelope's length keeps i + r + 1 from overflowing for a huge radius
  // without changing which frames are reached.
  const auto r = static_cast<std::int64_t>(std::min<std::size_t>(radius, static_cast<std::size_t>(n)));
  for (const double t : times) {
    const std::int64_t i = nearest_index(t * kFramesPerSecond);
    if (i < 0 || i >= n) {
      out.push_back(0.0);
      continue;
    }
    // Starting at minus infinity instead of 0 lets a window of negative values report its true
    // maximum.
    double best = -std::numeric_limits<double>::infinity();
    // A beat at 1.0 s sits at frame 50 and with radius 2 reads frames 48 to 52; in an envelope of
    // 51 frames it stops at 50.
    const std::int64_t last = std::min(i + r + 1, n) - 1;
    for (std::int64_t f = std::max<std::int64_t>(i - r, 0); f <= last; ++f) {
      const double v = envelope[static_cast<std::size_t>(f)];
      if (v > best) best = v;  // NaN never wins
    }
    out.push_back(best);
  }
  return out;
}

std::vector<double> chroma_change_at_beats(std::span<const double> times, const ChromaFrames& chroma) {
  std::vector<double> out;
  out.reserve(times.size());
  const auto frames = static_cast<std::int64_t>(chroma.frames.size());
  const double rate = chroma.frame_rate;
  // The upper limit is frames and not frames - 1 because the results also serve as exclusive ends;
  // a window wholly past the data collapses to an empty one.
  const auto clamp = [frames](std::int64_t x) { return std::clamp<std::int64_t>(x, 0, frames); };
  for (std::size_t k = 0; k < times.size(); ++k) {
    const double previous = k > 0 ? times[k - 1] : times[0] - kLookBeyondEnds;
    const double next = k + 1 < times.size() ? times[k + 1] : times[k] + kLookBeyondEnds;
    // With beats at 1.0, 1.5 and 2.0 s and 10 frames a second, the middle beat gets p = 10, c = 15
    // and q = 20, so frames 10 to 14 are compared with 15 to 19.
    const std::int64_t p = truncated_index(previous * rate);
    const std::int64_t c = truncated_index(times[k] * rate);
    const std::int64_t q = truncated_index(next * rate);
    // p + 1 and c + 1 cannot overflow in practice: frame numbers of real times are far from the integer range.
    const std::int64_t before_from = clamp(p);
    // The p + 1 grants one frame to beats so close together that both fall in the same frame.
    const std::int64_t before_to = clamp(std::max(c, p + 1));
    const std::int64_t after_from = clamp(c);
    const std::int64_t after_to = clamp(std::max(q, c + 1));
    // A first beat at 0 s ends up here: its earlier window would run from frame -5 to 0 and is
    // empty once clamped.
    if (before_from >= before_to || after_from >= after_to) {
      out.push_back(0.0);
      continue;
    }
    const std::array<double, 12> a = mean_frame(chroma, before_from, before_to);
    const std::array<double, 12> b = mean_frame(chroma, after_from, after_to);
    double dot = 0.0;
    double aa = 0.0;
    double bb = 0.0;
    for (std::size_t i = 0; i < 12; ++i) {
      dot += a[i] * b[i];
      aa += a[i] * a[i];
      bb += b[i] * b[i];
    }
    // A window of zeros makes the dot product 0 and the value 1, so silence on either side reads
    // as a full change; the small constant prevents 0/0 there. Equal directions give a value near
    // 0.
    const double value = 1.0 - dot / (std::sqrt(aa) * std::sqrt(bb) + 1e-9);
    out.push_back(std::isfinite(value) ? value : 0.0);
  }
  return out;
}

BarEvidence bar_line_evidence(std::span<const double> times, const ChromaFrames& tonal_chroma,
                              std::span<const std::span<const float>> drum_signals,
                              std::span<const std::span<const float>> bass_signals) {
  BarEvidence out;
  out.tonal_change = chroma_change_at_beats(times, tonal_chroma);
  if (!drum_signals.empty()) {
    const std::vector<float> drums = sum_signals(drum_signals);
    // Leaving both lists unset for a silent mix differs from drums that sound but never rise near
    // a beat, which give lists of zeros.
    if (sounds(drums)) {
      // The absent low cut-off selects a low-pass, whereas the two cut-offs of the next call
      // select a band-pass over the same summed signal.
      out.low_onsets = peak_near_beats(band_onset_envelope(drums, std::nullopt, kLowBandTop), times, kOnsetRadius);
      out.high_onsets = peak_near_beats(band_onset_envelope(drums, kHighBandBottom, kHighBandTop), times, kOnsetRadius);
    }
  }
  if (!bass_signals.empty()) {
    const std::vector<float> bass = sum_signals(bass_signals);
    if (sounds(bass)) out.bass_change = chroma_change_at_beats(times, chroma_frames(bass, false));
  }
  return out;
}

}  // namespace vorn::structure
