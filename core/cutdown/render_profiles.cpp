#include "core/cutdown/render_profiles.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "core/cutdown/spectral_shape.hpp"
#include "core/structure/chroma_frames.hpp"
#include "core/structure/envelope.hpp"
#include "core/structure/numeric.hpp"
#include "core/structure/resample.hpp"
#include "core/structure/stem_roles.hpp"

namespace vorn::cutdown {
namespace {

using structure::ActivityMask;
using structure::StemAudio;
using structure::StemAudioSet;
using structure::StereoFrame;
using structure::StructureMap;

// The 20 ms level envelope every decision here is read on: a window of two hops.
constexpr std::size_t kEnvelopeWindow = 882;
// A stem or the vocal counts as playing in a bar when active in at least this share of its frames.
constexpr double kActiveShare = 0.5;
// Too few bars, or too few playing or silent bars, say nothing reliable about a stem.
constexpr std::size_t kFewestBars = 4;
// A lead line: the vocal in under 30 % of the bar, one clear pitch class, and the stem above the rest of the band.
constexpr double kVocalRestShare = 0.3;
constexpr double kLeadPeakedness = 0.6;
constexpr double kLeadOverRestDb = 0.0;
// A vocal-like stem: in at least 60 % of the vocal bars, at most 15 % of the others, shaped like the vocal.
constexpr double kWithVocalShare = 0.6;
constexpr double kWithoutVocalShare = 0.15;
constexpr double kVocalShapeCorrelation = 0.8;
// The bars compared by shape are bounded: each is one transform of a whole bar of stereo audio.
constexpr std::size_t kMostShapeBars = 24;
constexpr std::size_t kFewestShapePairs = 7;
constexpr double kSilentLevelDb = -120.0;

bool role_is(const StemAudio& stem, std::initializer_list<std::string_view> roles) {
  return std::find(roles.begin(), roles.end(), stem.role) != roles.end();
}

// A non-negative whole count from a time on a grid: NaN and negative values give 0.
std::size_t grid_index(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::size_t>::max())) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(value);
}

struct FrameRange {
  std::size_t start = 0;
  std::size_t end = 0;
};

// Bar b on a grid of `rate` frames a second, at least one frame long before clamping to `frames`.
FrameRange bar_frames(const std::vector<double>& bars, std::size_t b, double rate, std::size_t frames) {
  const std::size_t start = grid_index(std::trunc(bars[b] * rate));
  const std::size_t end = std::max(grid_index(std::trunc(bars[b + 1] * rate)), start + 1);
  return {std::min(start, frames), std::min(end, frames)};
}

// The mean of the flags of bar b; NaN when the bar has no frames on the mask.
double active_share(const ActivityMask& mask, const std::vector<double>& bars, std::size_t b) {
  const FrameRange range = bar_frames(bars, b, structure::kFramesPerSecond, mask.size());
  if (range.end <= range.start) return std::numeric_limits<double>::quiet_NaN();
  std::size_t on = 0;
  for (std::size_t i = range.start; i < range.end; ++i) on += mask[i] != 0 ? 1 : 0;
  return static_cast<double>(on) / static_cast<double>(range.end - range.start);
}

// The level of bar b as mean power over its envelope frames; -120 dB for a bar with none.
double bar_level_db(const std::vector<double>& envelope, const std::vector<double>& bars, std::size_t b) {
  const FrameRange range = bar_frames(bars, b, structure::kFramesPerSecond, envelope.size());
  double mean = 0.0;
  if (range.end > range.start) {
    double sum = 0.0;
    for (std::size_t i = range.start; i < range.end; ++i) sum += std::pow(10.0, envelope[i] / 10.0);
    mean = sum / static_cast<double>(range.end - range.start);
  }
  return 10.0 * std::log10(mean + 1e-12);
}

// How much one pitch class stands out of a chroma frame: 1 for a single class, 1/12 for all alike.
double peakedness(const std::array<double, 12>& chroma) {
  double largest = 0.0;
  double sum = 0.0;
  for (const double value : chroma) {
    if (!std::isnan(value)) largest = std::max(largest, value);
    sum += value;
  }
  return static_cast<double>(static_cast<float>(largest)) / (static_cast<double>(static_cast<float>(sum)) + 1e-12);
}

// The median peakedness of bar b's chroma frames; 0 when the bar runs past the last frame.
double bar_peakedness(const std::vector<double>& peaks, const std::vector<double>& bars, std::size_t b, double rate) {
  const std::size_t start = grid_index(std::trunc(bars[b] * rate));
  const std::size_t end = std::max(grid_index(std::trunc(bars[b + 1] * rate)), start + 1);
  if (end > peaks.size()) return 0.0;
  return structure::percentile(std::span(peaks).subspan(start, end - start), 50.0);
}

std::vector<bool> playing_bars(const ActivityMask& mask, const std::vector<double>& bars, std::size_t count) {
  std::vector<bool> playing(count);
  for (std::size_t b = 0; b < count; ++b) playing[b] = active_share(mask, bars, b) >= kActiveShare;
  return playing;
}

// The flags with every set flag that has no set neighbour cleared.
std::vector<bool> runs_of_two_or_more(const std::vector<bool>& flags) {
  std::vector<bool> kept(flags.size());
  for (std::size_t b = 0; b < flags.size(); ++b) {
    const bool before = b > 0 && flags[b - 1];
    const bool after = b + 1 < flags.size() && flags[b + 1];
    kept[b] = flags[b] && (before || after);
  }
  return kept;
}

// The bars in which a lead-line candidate carries the tune while the vocal rests; none when it doesn't.
std::optional<std::vector<bool>> lead_line_bars(const StructureMap& map, std::span<const MonoSignal> signals,
                                                std::size_t candidate, std::span<const std::size_t> accompaniment,
                                                const std::vector<double>& vocal_share) {
  const std::size_t count = vocal_share.size();
  const std::span<const float> own = signal_of(signals[candidate]);
  const auto envelope = structure::rms_db_envelope(own, kEnvelopeWindow);
  const auto mask = structure::active_mask(envelope);

  std::vector<std::size_t> others;
  for (const std::size_t index : accompaniment) {
    if (index != candidate) others.push_back(index);
  }
  std::optional<std::vector<double>> rest_envelope;
  if (!others.empty()) rest_envelope = structure::rms_db_envelope(sum_stem_signals(signals, others), kEnvelopeWindow);

  const auto chroma = structure::chroma_frames(own, true);
  std::vector<double> peaks;
  peaks.reserve(chroma.frames.size());
  for (const auto& frame : chroma.frames) peaks.push_back(peakedness(frame));

  std::size_t active = 0;
  std::vector<bool> lead(count);
  for (std::size_t b = 0; b < count; ++b) {
    const bool playing = active_share(mask, map.bars, b) >= kActiveShare;
    if (!playing) continue;
    ++active;
    const double rest_db = rest_envelope ? bar_level_db(*rest_envelope, map.bars, b) : kSilentLevelDb;
    const double over_rest = bar_level_db(envelope, map.bars, b) - rest_db;
    lead[b] = vocal_share[b] < kVocalRestShare &&
              bar_peakedness(peaks, map.bars, b, chroma.frame_rate) >= kLeadPeakedness && over_rest >= kLeadOverRestDb;
  }
  if (active < kFewestBars) return std::nullopt;
  auto kept = runs_of_two_or_more(lead);
  const auto lead_count = static_cast<std::size_t>(std::count(kept.begin(), kept.end(), true));
  if (lead_count == 0 || static_cast<double>(lead_count) > 0.5 * static_cast<double>(active)) return std::nullopt;
  return kept;
}

// A sample position from a time in seconds: truncated, NaN at 0, saturating at the ends of the range.
std::int64_t sample_at(double seconds, std::uint32_t rate) {
  const double position = std::trunc(seconds * static_cast<double>(rate));
  if (std::isnan(position)) return 0;
  if (position >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
  if (position < -0x1p63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(position);
}

// Pearson's correlation of two shapes over the bands both can read; none with fewer than 7 such bands.
std::optional<double> shape_correlation(const std::vector<double>& stem, const std::vector<double>& vocal) {
  std::vector<std::pair<double, double>> pairs;
  for (std::size_t i = 0; i < std::min(stem.size(), vocal.size()); ++i) {
    if (!std::isnan(stem[i]) && !std::isnan(vocal[i])) pairs.emplace_back(stem[i], vocal[i]);
  }
  if (pairs.size() < kFewestShapePairs) return std::nullopt;
  double mean_x = 0.0;
  double mean_y = 0.0;
  for (const auto& [x, y] : pairs) {
    mean_x += x;
    mean_y += y;
  }
  mean_x /= static_cast<double>(pairs.size());
  mean_y /= static_cast<double>(pairs.size());
  double cross = 0.0;
  double xx = 0.0;
  double yy = 0.0;
  for (const auto& [x, y] : pairs) {
    cross += (x - mean_x) * (y - mean_y);
    xx += (x - mean_x) * (x - mean_x);
    yy += (y - mean_y) * (y - mean_y);
  }
  return cross / std::sqrt(xx * yy);
}

std::vector<StereoFrame> vocal_stereo_sum(const StemAudioSet& set, std::span<const std::size_t> vocals) {
  std::vector<StereoFrame> sum = set.stems[vocals.front()].audio;
  for (const std::size_t index : vocals.subspan(1)) {
    const auto& audio = set.stems[index].audio;
    for (std::size_t i = 0; i < std::min(sum.size(), audio.size()); ++i) {
      sum[i].left += audio[i].left;
      sum[i].right += audio[i].right;
    }
  }
  return sum;
}

std::string lead_line_sentence(std::size_t bars) {
  return fmt::format("plays a lead line in {} bars (while the vocal rests): out of the Underscore there", bars);
}

std::string vocal_like_sentence(double shape) {
  return fmt::format(
      "plays only while the vocal sings and sounds like it (shape {:.2f}): a vocal return or double, out of "
      "Instrumental and Underscore",
      shape);
}

}  // namespace

std::span<const float> signal_of(const MonoSignal& signal) {
  if (const auto* borrowed = std::get_if<std::span<const float>>(&signal)) return *borrowed;
  return std::get<std::vector<float>>(signal);
}

std::vector<MonoSignal> stem_mono_signals(const StemAudioSet& set) {
  std::vector<MonoSignal> signals(set.stems.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, set.stems.size(), 1),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i < range.end(); ++i) {
                        const StemAudio& stem = set.stems[i];
                        if (!stem.signal.empty()) {
                          signals[i] = std::span<const float>(stem.signal);
                          continue;
                        }
                        std::vector<float> mono;
                        mono.reserve(stem.audio.size());
                        for (const StereoFrame& frame : stem.audio) mono.push_back((frame.left + frame.right) * 0.5f);
                        if (!mono.empty() && set.rate != structure::kAnalysisRate) {
                          mono = structure::resample_mono(mono, structure::kAnalysisRate, set.rate);
                        }
                        signals[i] = std::move(mono);
                      }
                    });
  return signals;
}

std::vector<float> sum_stem_signals(std::span<const MonoSignal> signals, std::span<const std::size_t> indices) {
  std::vector<float> sum;
  bool started = false;
  for (const std::size_t index : indices) {
    const std::span<const float> signal = signal_of(signals[index]);
    if (!started) {
      if (signal.empty()) continue;
      sum.assign(signal.begin(), signal.end());
      started = true;
      continue;
    }
    for (std::size_t i = 0; i < std::min(sum.size(), signal.size()); ++i) sum[i] += signal[i];
  }
  return sum;
}

std::vector<std::size_t> accompaniment_stem_indices(const StemAudioSet& set) {
  using namespace structure;
  std::vector<std::size_t> indices;
  for (std::size_t i = 0; i < set.stems.size(); ++i) {
    if (!role_is(set.stems[i], {kRoleFx, kRoleBass, kRoleDrums, kRoleVocal})) indices.push_back(i);
  }
  return indices;
}

double active_share_in_bars(std::size_t bars, const std::vector<bool>& vocal_bars, const std::vector<bool>& stem,
                            bool vocal) {
  std::size_t considered = 0;
  std::size_t on = 0;
  for (std::size_t b = 0; b < std::min({bars, vocal_bars.size(), stem.size()}); ++b) {
    if (vocal_bars[b] != vocal) continue;
    ++considered;
    on += stem[b] ? 1 : 0;
  }
  if (considered == 0) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(on) / static_cast<double>(considered);
}

structure::Roles stem_render_profiles(const StructureMap& map, const StemAudioSet& set,
                                      const SpectralShapeMeasure& shape) {
  using namespace structure;
  Roles roles;
  const std::size_t count = bar_count(map);
  if (count < kFewestBars) return roles;

  const auto signals = stem_mono_signals(set);

  std::vector<std::size_t> vocals;
  for (std::size_t i = 0; i < set.stems.size(); ++i) {
    if (set.stems[i].role == kRoleVocal) vocals.push_back(i);
  }
  std::vector<double> vocal_share(count, 0.0);
  if (!vocals.empty()) {
    const auto mask = active_mask(rms_db_envelope(sum_stem_signals(signals, vocals), kEnvelopeWindow));
    for (std::size_t b = 0; b < count; ++b) vocal_share[b] = active_share(mask, map.bars, b);
  }

  const auto accompaniment = accompaniment_stem_indices(set);
  for (std::size_t i = 0; i < set.stems.size(); ++i) {
    if (!role_is(set.stems[i], {kRoleKeys, kRolePads, kRoleOther, kRoleGuitar})) continue;
    auto bars = lead_line_bars(map, signals, i, accompaniment, vocal_share);
    if (!bars) continue;
    const auto lead_count = static_cast<std::size_t>(std::count(bars->begin(), bars->end(), true));
    roles.why.push_back({set.stems[i].name, lead_line_sentence(lead_count)});
    roles.lead_bars.push_back({i, std::move(*bars)});
  }

  if (vocals.empty()) return roles;
  std::vector<bool> vocal_bars(count);
  for (std::size_t b = 0; b < count; ++b) vocal_bars[b] = vocal_share[b] >= kActiveShare;
  const auto vocal_count = static_cast<std::size_t>(std::count(vocal_bars.begin(), vocal_bars.end(), true));
  const auto vocal_sum = vocal_stereo_sum(set, vocals);
  // Each bar's vocal shape, measured the first time a stem needs it; none inside when it can't be measured.
  std::vector<std::optional<std::optional<std::vector<double>>>> vocal_shapes(count);

  for (std::size_t i = 0; i < set.stems.size(); ++i) {
    const StemAudio& stem = set.stems[i];
    if (role_is(stem, {kRoleBass, kRoleVocal, kRoleDrums})) continue;
    const auto playing =
        playing_bars(active_mask(rms_db_envelope(signal_of(signals[i]), kEnvelopeWindow)), map.bars, count);
    const auto playing_count = static_cast<std::size_t>(std::count(playing.begin(), playing.end(), true));
    if (vocal_count < kFewestBars || playing_count < kFewestBars || count - vocal_count < kFewestBars) continue;
    const double with_vocal = active_share_in_bars(count, vocal_bars, playing, true);
    const double without_vocal = active_share_in_bars(count, vocal_bars, playing, false);

    std::vector<double> correlations;
    std::size_t shared = 0;
    for (std::size_t b = 0; b < count && shared < kMostShapeBars; ++b) {
      if (!playing[b] || !vocal_bars[b]) continue;
      ++shared;
      const std::int64_t start = sample_at(map.bars[b], set.rate);
      const std::int64_t end = sample_at(map.bars[b + 1], set.rate);
      const auto own = shape(stem.audio, set.rate, start, end);
      if (!vocal_shapes[b]) vocal_shapes[b] = shape(vocal_sum, set.rate, start, end);
      if (!own || !*vocal_shapes[b]) continue;
      if (const auto r = shape_correlation(*own, **vocal_shapes[b])) correlations.push_back(*r);
    }
    if (correlations.empty()) continue;
    const double likeness = percentile(correlations, 50.0);
    if (with_vocal >= kWithVocalShare && without_vocal <= kWithoutVocalShare && likeness >= kVocalShapeCorrelation) {
      roles.vocal_like.push_back(i);
      roles.why.push_back({stem.name, vocal_like_sentence(likeness)});
    }
  }
  return roles;
}

SpectralShapeMeasure spectral_shape_measure() {
  auto scratch = std::make_shared<ShapeScratch>();
  return [scratch](std::span<const structure::StereoFrame> frames, std::uint32_t rate, std::int64_t start,
                   std::int64_t end) -> std::optional<std::vector<double>> {
    const auto shape = spectral_shape(*scratch, frames, rate, start, end);
    if (!shape) return std::nullopt;
    return std::vector<double>(shape->begin(), shape->end());
  };
}

NewShapeMeasure spectral_shape_measures() {
  return [] { return spectral_shape_measure(); };
}

}  // namespace vorn::cutdown
