/*
 * Sums the stems, measures where the mix is loud enough to count as music, and judges whether the
 * beats heard there can carry a grid. The functions share no state; their order follows from what
 * they take, as the music span of `mix_levels` limits the beats in `decide_beat_grid`. Unusable
 * input comes back as an error, while doubtful beats only leave `grid` false. The two chroma
 * functions pick their stems through one helper, so both describe the same signal.
 */
#include "core/structure/analysis_mix.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/structure/envelope.hpp"
#include "core/structure/numeric.hpp"
#include "core/structure/signal_sums.hpp"

namespace vorn::structure {
namespace {

constexpr double kShortestSeconds = 2.0;
// 40 ms at 22,050 samples a second, twice the 20 ms frame step, so neighbouring windows overlap by
// half.
constexpr std::size_t kMixWindow = 882;
// Leaves the loudest 0.5 % of frames above the level, about 45 of 9,000, so a single click doesn't
// set it.
constexpr double kLoudPercentile = 99.5;
constexpr double kSilentBelowDb = -80.0;
// Relative to the track's own loud level: at -12 dB, frames above -62 dB count as music.
constexpr double kMusicWithinDb = 50.0;

// What a trusted grid needs of the beats.
constexpr std::size_t kGridBeats = 16;
constexpr double kConfidentProbability = 0.5;
constexpr std::size_t kSteadyAfterIntervals = 4;
// With a local median of 0.50 s, this is a deviation of 0.04 s.
constexpr double kSteadyDeviation = 0.08;
constexpr double kCoveredShare = 0.4;
// How far outside the music span a picked beat may lie: about the model's own timing slack. A beat further out is
// one the model heard in the silence before or after the music (a bounced stem's digital silence), and a grid
// anchored on it puts bar lines where nothing plays.
constexpr double kBeatOutsideMusic = 0.07;

}  // namespace

// NaN and out-of-range values are answered before the cast, because converting them to an integer
// is undefined behaviour. Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
std::int64_t nearest_index(double x) {
  if (std::isnan(x)) return 0;
  constexpr double kTop = 9.2233720368547748e18;  // 2^63: the first double beyond the signed range
  if (x >= kTop) return std::numeric_limits<std::int64_t>::max();
  if (x <= -kTop) return std::numeric_limits<std::int64_t>::min();
  // nearbyint rounds in the current mode, to nearest with halves to even unless someone changed it.
  return static_cast<std::int64_t>(std::nearbyint(x));
}

Result<AnalysisMix> analysis_mix(std::span<const std::span<const float>> signals) {
  AnalysisMix mix;
  mix.samples = sum_signals(signals);
  mix.duration = static_cast<double>(mix.samples.size()) / static_cast<double>(kAnalysisRate);
  // A mix without samples has duration 0 and is refused here too.
  if (mix.duration < kShortestSeconds) {
    return std::unexpected(message_error("This track is under two seconds long: there is nothing to cut down."));
  }
  return mix;
}

Result<MixLevels> mix_levels(std::span<const float> mix) {
  MixLevels levels;
  levels.envelope = rms_db_envelope(mix, kMixWindow);
  levels.loud_db = percentile(levels.envelope, kLoudPercentile);
  // NaN is tested by name because every `<` comparison with it is false, which would let it pass
  // as loud.
  if (std::isnan(levels.loud_db) || levels.loud_db < kSilentBelowDb) {
    return std::unexpected(message_error("These stems are silent: there is nothing to cut down."));
  }
  const double floor_db = levels.loud_db - kMusicWithinDb;
  const auto loud = [floor_db](double db) { return db > floor_db; };
  const auto first = std::find_if(levels.envelope.begin(), levels.envelope.end(), loud);
  const auto last = std::find_if(levels.envelope.rbegin(), levels.envelope.rend(), loud);
  // The loud level never exceeds the envelope's largest value, so some frame is loud; an envelope holding NaN
  // can still leave none, and then the span is empty at 0.
  if (first != levels.envelope.end()) {
    levels.music.start = static_cast<double>(first - levels.envelope.begin()) / kFramesPerSecond;
    // Turns the reverse iterator back into a forward index. With 100 frames and frame 97 the last
    // loud one, `last` is 2 steps from `rbegin`, so 100 - 2 - 1 = 97 and the end is 1.94 s.
    levels.music.end = static_cast<double>(levels.envelope.rend() - last - 1) / kFramesPerSecond;
  }
  return levels;
}

std::vector<std::span<const float>> signals_of_role(std::span<const std::string> roles,
                                                    std::span<const std::span<const float>> signals,
                                                    std::string_view role) {
  std::vector<std::span<const float>> out;
  const std::size_t count = std::min(roles.size(), signals.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (roles[i] == role) out.push_back(signals[i]);
  }
  return out;
}

Result<BeatListening> listen_for_beats(const analysis::BeatModel* model, std::span<const float> mix,
                                       const std::optional<analysis::BeatActivations>& given) {
  // Refused even when activations are given, since the spectrogram below needs the model's front
  // end.
  if (model == nullptr) return std::unexpected(invalid_audio("the beat model isn't available"));
  BeatListening out;
  out.spectrogram = analysis::beat_spectrogram(model->front_end(), mix);
  const std::size_t frames = out.spectrogram.size() / analysis::kBeatBands;
  // The lengths must match exactly, because beat times are later turned into indexes of this
  // sequence; one value too few and the model runs instead.
  if (given && given->beat.size() == frames) {
    out.activations = *given;
    return out;
  }
  auto activations = analysis::beat_activations(*model, out.spectrogram);
  if (!activations) return std::unexpected(invalid_audio("beat model: " + core_error_message(activations.error())));
  out.activations = std::move(*activations);
  return out;
}

namespace {

// Reads the probability at the frame nearest each beat: 1.234 s is frame 61.7, so 62. The clamp
// keeps a beat at the very end within the logits. Taking the median lets a minority of weak beats
// pass.
bool beats_are_confident(std::span<const double> beats, std::span<const float> beat_logits) {
  if (beats.empty() || beat_logits.empty()) return false;
  std::vector<double> probabilities;
  probabilities.reserve(beats.size());
  const auto last = static_cast<std::int64_t>(beat_logits.size()) - 1;
  for (const double t : beats) {
    const std::int64_t j = std::clamp<std::int64_t>(nearest_index(t * kFramesPerSecond), 0, last);
    probabilities.push_back(logit_probability(beat_logits[static_cast<std::size_t>(j)]));
  }
  return percentile(probabilities, 50.0) >= kConfidentProbability;
}

// Compares each interval with the median of itself and up to four neighbours on either side, so a
// slow tempo drift still counts as steady while uneven spacing doesn't.
bool intervals_are_steady(std::span<const double> intervals) {
  const std::size_t n = intervals.size();
  if (n <= kSteadyAfterIntervals) return false;
  std::vector<double> deviations;
  deviations.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The test comes before the subtraction because `i - 4` would wrap round for an unsigned `i`
    // below 4. At the ends the window just gets shorter: for i = 0 it holds intervals 0 to 4.
    const std::size_t from = i >= 4 ? i - 4 : 0;
    const std::size_t to = std::min(i + 5, n);
    const double local = percentile(intervals.subspan(from, to - from), 50.0);
    deviations.push_back(std::abs(intervals[i] - local) / local);
  }
  const double typical = percentile(deviations, 50.0);
  return typical <= kSteadyDeviation;  // false for NaN
}

}  // namespace

BeatDecision decide_beat_grid(std::span<const float> beat_logits, MusicSpan music) {
  BeatDecision out;
  for (const float picked : analysis::pick_beats(beat_logits)) {
    const auto t = static_cast<double>(picked);
    if (t >= music.start - kBeatOutsideMusic && t <= music.end + kBeatOutsideMusic) out.beats.push_back(t);
  }
  std::vector<double> intervals;
  if (out.beats.size() < 2) {
    // Gives the median something to work on when there are no intervals. It can't earn a grid, as
    // one interval is too few to be steady.
    intervals.push_back(1.0);
  } else {
    for (std::size_t i = 0; i + 1 < out.beats.size(); ++i) intervals.push_back(out.beats[i + 1] - out.beats[i]);
  }
  out.period = percentile(intervals, 50.0);
  // Forty beats 0.5 s apart cover 20 s, which is a third of a 60 s span and too little. The lower
  // limit on the span avoids dividing by zero when it is empty.
  const double covered = static_cast<double>(out.beats.size()) * out.period / std::max(music.end - music.start, 1e-6);
  // All four conditions must hold. The beats and period are returned either way, so callers must
  // check `grid` before relying on them.
  out.grid = beats_are_confident(out.beats, beat_logits) && intervals_are_steady(intervals) &&
             covered >= kCoveredShare && out.beats.size() >= kGridBeats;
  return out;
}

namespace {

std::vector<std::span<const float>> tonal_signals(std::span<const std::string> roles,
                                                  std::span<const std::span<const float>> signals) {
  std::vector<std::span<const float>> tonal;
  const std::size_t count = std::min(roles.size(), signals.size());
  for (std::size_t i = 0; i < count; ++i) {
    // Everything not named here counts as tonal, bass included.
    if (roles[i] != "fx" && roles[i] != "drums") tonal.push_back(signals[i]);
  }
  return tonal;
}

}  // namespace

ChromaFrames tonal_chroma(std::span<const std::string> roles, std::span<const std::span<const float>> signals,
                          std::span<const float> mix) {
  const std::vector<std::span<const float>> tonal = tonal_signals(roles, signals);
  if (tonal.empty()) return chroma_frames(mix, false);
  return chroma_frames(sum_signals(tonal), false);
}

ChromaFrames tonal_harmony(std::span<const std::string> roles, std::span<const std::span<const float>> signals,
                           std::span<const float> mix) {
  const std::vector<std::span<const float>> tonal = tonal_signals(roles, signals);
  // Falls back to the whole mix under the same condition as `tonal_chroma`; changing one without
  // the other would split keys and similarity across different signals.
  if (tonal.empty()) return harmony_frames(mix);
  return harmony_frames(sum_signals(tonal));
}

}  // namespace vorn::structure
