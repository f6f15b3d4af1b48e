#include "core/check/quality.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/audio/finite.hpp"

namespace vorn::delivery {

namespace {

constexpr float kClipLevel = 0.9999f;         // an integer sample this close to full scale is clipped
constexpr std::uint32_t kClipRunSamples = 3;  // ...when this many follow one another in a channel
constexpr double kClipSpanSecs = 0.01;        // the mark a clipped run leaves
constexpr float kAudible = 0.001f;            // -60 dBFS: below it a file counts as silent
// How far the samples either side of a run below full scale must lie from it to make a corner: three steps of 16-bit
// audio. Clean tones quantised to 16 or 24 bits, from 20 Hz and down to -50 dBFS, never reach it.
constexpr float kFlatTopCorner = 3.0f / 32768.0f;
// In files coarser than 16 bits the steps are large beside a tone's own curve: a clean tone's top can leave its run
// three steps down, and with the usual dither (which moves each sample up to a step and a half) four. A corner there
// must lie further off than that.
constexpr float kCoarseCornerSteps = 5.0f;
constexpr float kChannelsDiffer = 0.0001f;  // left and right further apart than this are not one signal
constexpr double kWindowGateRms = 0.00316;  // -50 dBFS: quieter windows give no correlation reading
constexpr double kSpanJoinSecs = 0.5;       // a problem this close to the last one extends its span
constexpr std::size_t kMaxSpansPerKind = 200;
constexpr double kLimitEpsilon = 1e-9;
constexpr double kShortTermSettleSecs = 3.0;    // the short-term window is full only from here
constexpr double kSilentDb = 1e-12;             // the floor under a level taken in dB
constexpr std::size_t kLimitingMinBlocks = 50;  // about 5 s of 100 ms blocks before limiting is judged
constexpr std::size_t kLimitingMinLoudBlocks = 30;
constexpr double kLoudBlock = 0.25118864;      // -12 dB under the file's peak
constexpr double kNearPeakBlock = 0.94406086;  // -0.5 dB under the file's peak
constexpr double kLimitedShare = 0.4;
constexpr double kLimitedPlrDb = 9.0;

// Half away from zero. Dividing by the whole number of steps per unit gives the double nearest the rounded value
// (-20.4, where multiplying by 0.1 would give -20.400000000000002); adding 0 turns a rounded -0 into 0, so that no
// text reads "-0.0".
double round_to(double x, double per_unit) { return std::round(x * per_unit) / per_unit + 0.0; }
double tenth(double x) { return round_to(x, 10.0); }
double hundredth(double x) { return round_to(x, 100.0); }

double level_db(double linear) { return 20.0 * std::log10(std::max(linear, kSilentDb)); }

using audio::finite_or_zero;

bool worse(SpanKind kind, double candidate, double current) {
  switch (kind) {
    case SpanKind::TruePeakOver:
    case SpanKind::ShortTermOver: return candidate > current;
    case SpanKind::OutOfPhase: return candidate < current;
    default: return false;  // clipping is always "full scale"
  }
}

std::string worst_text(SpanKind kind, double value) {
  switch (kind) {
    case SpanKind::TruePeakOver: return fmt::format("{:.1f} dBTP", tenth(value));
    case SpanKind::ShortTermOver: return fmt::format("{:.1f} LUFS", tenth(value));
    case SpanKind::OutOfPhase: return fmt::format("correlation {:+.2f}", hundredth(value));
    default: return "full scale";
  }
}

void record_span(QualityMeter::SpanList& list, SpanKind kind, std::pair<double, double> when, double worst) {
  const auto [start, end] = when;
  if (!list.spans.empty() && start - list.spans.back().end_secs <= kSpanJoinSecs) {
    Span& last = list.spans.back();
    last.end_secs = std::max(last.end_secs, end);
    if (worse(kind, worst, list.worst.back())) {
      list.worst.back() = worst;
      last.worst = worst_text(kind, worst);
    }
    return;
  }
  if (list.spans.size() >= kMaxSpansPerKind) return;
  list.spans.push_back(Span{kind, start, end, worst_text(kind, worst)});
  list.worst.push_back(worst);
}

void close_correlation_window(QualityMeter& m) {
  const double n = static_cast<double>(std::max<std::uint64_t>(m.window_count, 1));
  const QualityMeter::Sums w = m.window;
  m.file.ll += w.ll;
  m.file.rr += w.rr;
  m.file.lr += w.lr;
  m.window = {};
  m.window_count = 0;
  if (!(w.ll > 0 && w.rr > 0)) return;
  if (std::sqrt(std::max(w.ll, w.rr) / n) < kWindowGateRms) return;
  const double c = w.lr / std::sqrt(w.ll * w.rr);
  if (!m.lowest_window_correlation || c < *m.lowest_window_correlation) m.lowest_window_correlation = c;
  if (m.limits.correlation_on && c < m.limits.correlation_limit) {
    const double end = static_cast<double>(m.frames) / m.rate;
    record_span(m.out_of_phase, SpanKind::OutOfPhase, {end - n / m.rate, end}, c);
  }
}

// One block of at most 100 ms, read by the loudness meter right after it is added.
void measure_loudness_block(QualityMeter& m, std::span<const float> block) {
  audio::LoudnessMeter& meter = *m.loudness;
  meter.add(block);
  const std::size_t frames = block.size() / m.channels;
  const double end = static_cast<double>(m.blocks_done * m.block_frames + frames) / m.rate;
  const double start = end - 0.1;
  ++m.blocks_done;

  const double p = meter.last_peak().true_peak;
  const std::optional<double> short_term = meter.short_term_lufs();
  const std::optional<double> momentary = meter.momentary_lufs();
  if (short_term && (!m.highest_short_term || *short_term > *m.highest_short_term)) m.highest_short_term = short_term;
  if (momentary && (!m.highest_momentary || *momentary > *m.highest_momentary)) m.highest_momentary = momentary;

  if (m.limits.true_peak_on && p > 0) {
    const double level = level_db(p);
    if (level > m.limits.true_peak_threshold_dbtp + kLimitEpsilon) {
      record_span(m.true_peak_over, SpanKind::TruePeakOver, {start, end}, level);
    }
  }
  if (m.limits.short_term_on && short_term && end >= kShortTermSettleSecs &&
      *short_term > m.limits.short_term_limit_lufs + kLimitEpsilon) {
    record_span(m.short_term_over, SpanKind::ShortTermOver, {start, end}, *short_term);
  }

  float block_peak = 0;
  for (const float x : block) block_peak = std::max(block_peak, std::fabs(finite_or_zero(x)));
  m.block_peaks.push_back(block_peak);
}

void feed_loudness(QualityMeter& m, std::span<const float> samples) {
  const std::size_t block = m.block_frames * m.channels;
  if (!m.waiting.empty()) {
    const std::size_t take = std::min(block - m.waiting.size(), samples.size());
    m.waiting.insert(m.waiting.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take));
    samples = samples.subspan(take);
    if (m.waiting.size() < block) return;
    measure_loudness_block(m, m.waiting);
    m.waiting.clear();
  }
  while (samples.size() >= block) {
    measure_loudness_block(m, samples.first(block));
    samples = samples.subspan(block);
  }
  m.waiting.assign(samples.begin(), samples.end());
}

// Only the runs at the channel's loudest level so far are kept: a louder sample drops them and starts again. A run
// is of one value: samples that swing between the peak and its negative are a wave, not a flat top. Below full scale
// a run counts only with a corner on both sides: a smooth peak quantised to the file's steps also repeats its top
// sample, but it leaves and enters the run a step or two away, where a cut-off wave comes in and goes out steeply.
// A cut-off wave climbs into its ceiling and falls from it on the ceiling's own side of zero; a square or pulse wave
// jumps onto its flat top from the other side, and is no clipping at all.
void count_flat_top(QualityMeter& m, std::size_t channel, float x) {
  QualityMeter::FlatTop& top = m.flat_tops[channel];
  const auto corner = [&top, &m](float neighbour) {
    const bool same_side = (neighbour > 0) == (top.value > 0) && std::fabs(neighbour) < std::fabs(top.value);
    return same_side && std::fabs(neighbour - top.value) > m.flat_top_corner;
  };
  if (top.run > 0 && x == top.value) {
    if (top.run < kClipRunSamples && ++top.run == kClipRunSamples) top.third_frame = m.frames;
    top.last = x;
    return;
  }
  if (top.run >= kClipRunSamples && top.entered_from && corner(*top.entered_from) && corner(x)) {
    ++top.runs;
    const double t = static_cast<double>(top.third_frame) / m.rate;
    record_span(top.spans, SpanKind::Clipping, {t, t + kClipSpanSecs}, 0);
  }
  top.run = 0;
  const float a = std::fabs(x);
  if (a > top.peak) {
    top.peak = a;
    top.runs = 0;
    top.spans = {};
  }
  if (a == top.peak && a != 0) {
    top.value = x;
    top.run = 1;
    top.entered_from = top.last;
  }
  top.last = x;
}

void count_sample(QualityMeter& m, std::size_t channel, float x) {
  if (x != 0) {
    m.any_non_zero = true;
    m.channel_sum[channel] += x;
  }
  const float a = std::fabs(x);
  m.peak = std::max(m.peak, a);
  count_flat_top(m, channel, x);
  if (m.is_float) {
    if (a > 1.0f) ++m.float_overs;
    return;
  }
  std::uint32_t& run = m.clip_run[channel];
  if (a < kClipLevel) {
    run = 0;
    return;
  }
  if (run >= kClipRunSamples) return;
  if (++run == kClipRunSamples) {
    ++m.clipped_runs;
    const double t = static_cast<double>(m.frames) / m.rate;
    record_span(m.clipping, SpanKind::Clipping, {t, t + kClipSpanSecs}, 0);
  }
}

// Adds the runs flat at each channel's peak to the clipped runs, with their spans in time order among the others.
// An integer channel that reaches full scale has had them counted as clipping already; a float channel beyond full
// scale has overs, which lose nothing yet.
void add_flat_tops(QualityMeter& m) {
  std::vector<Span> spans = std::move(m.clipping.spans);
  for (const QualityMeter::FlatTop& top : m.flat_tops) {
    const bool counted_apart = m.is_float ? top.peak > 1.0f : top.peak >= kClipLevel;
    if (top.runs == 0 || top.peak < kAudible || counted_apart) continue;
    m.clipped_runs += top.runs;
    const std::string worst = fmt::format("{:.1f} dBFS", tenth(level_db(top.peak)));
    for (Span span : top.spans.spans) {
      span.worst = worst;
      spans.push_back(std::move(span));
    }
  }
  std::stable_sort(spans.begin(), spans.end(),
                   [](const Span& a, const Span& b) { return a.start_secs < b.start_secs; });
  QualityMeter::SpanList joined;
  for (const Span& span : spans) {
    const std::size_t before = joined.spans.size();
    record_span(joined, SpanKind::Clipping, {span.start_secs, span.end_secs}, 0);
    if (joined.spans.size() > before) joined.spans.back().worst = span.worst;
  }
  m.clipping = std::move(joined);
}

bool looks_limited(const QualityMeter& m, double plr) {
  if (m.block_peaks.size() < kLimitingMinBlocks || !(m.peak > 0)) return false;
  const double peak = m.peak;
  std::size_t loud = 0;
  std::size_t near_peak = 0;
  for (const float block : m.block_peaks) {
    if (block < peak * kLoudBlock) continue;
    ++loud;
    if (block >= peak * kNearPeakBlock) ++near_peak;
  }
  if (loud < kLimitingMinLoudBlocks) return false;
  const double share = static_cast<double>(near_peak) / static_cast<double>(loud);
  return plr < kLimitedPlrDb && share >= kLimitedShare;
}

}  // namespace

QualityMeter quality_meter_new(std::size_t channels, std::uint32_t rate, bool is_float, const SpanLimits& limits,
                               std::uint32_t channel_mask, std::optional<std::uint16_t> bit_depth) {
  QualityMeter m;
  m.limits = limits;
  m.channels = std::max<std::size_t>(channels, 1);
  m.rate = std::max(static_cast<double>(rate), 1.0);
  m.is_float = is_float;
  m.flat_top_corner = kFlatTopCorner;
  if (!is_float && bit_depth && *bit_depth >= 1 && *bit_depth < 16) {
    m.flat_top_corner = std::max(kFlatTopCorner, kCoarseCornerSteps / static_cast<float>(1u << (*bit_depth - 1)));
  }
  m.block_frames = std::max<std::size_t>(rate / 10, 1);
  m.window_frames = std::max<std::uint64_t>(rate, 1);
  if (rate != 0) {
    if (auto made = audio::LoudnessMeter::create(m.channels, rate, channel_mask)) m.loudness.emplace(std::move(*made));
  }
  m.clip_run.assign(m.channels, 0);
  m.flat_tops.assign(m.channels, {});
  m.channel_sum.assign(m.channels, 0.0);
  m.still_identical = m.channels == 2;
  return m;
}

void quality_meter_push(QualityMeter& m, std::span<const float> samples) {
  samples = samples.first(samples.size() / m.channels * m.channels);
  for (std::size_t at = 0; at < samples.size(); at += m.channels) {
    bool audible = false;
    for (std::size_t c = 0; c < m.channels; ++c) {
      const float x = finite_or_zero(samples[at + c]);
      count_sample(m, c, x);
      audible = audible || std::fabs(x) >= kAudible;
    }
    if (audible && !m.first_audible_frame) m.first_audible_frame = m.frames;
    ++m.frames;
    if (m.channels == 2) {
      const float left = finite_or_zero(samples[at]);
      const float right = finite_or_zero(samples[at + 1]);
      if (m.still_identical && std::fabs(left - right) > kChannelsDiffer) m.still_identical = false;
      const double l = left;
      const double r = right;
      m.window.ll += l * l;
      m.window.rr += r * r;
      m.window.lr += l * r;
      if (++m.window_count == m.window_frames) close_correlation_window(m);
    }
  }
  if (m.loudness) feed_loudness(m, samples);
}

QualityMeasurement quality_meter_finish(QualityMeter&& m) {
  if (m.loudness && !m.waiting.empty()) {
    const std::vector<float> last = std::move(m.waiting);
    m.waiting.clear();
    measure_loudness_block(m, last);
  }
  if (m.channels == 2 && m.window_count > 0) close_correlation_window(m);
  add_flat_tops(m);

  QualityMeasurement out;
  QualityFacts& f = out.facts;
  if (m.peak > 0) f.sample_peak_dbfs = tenth(level_db(m.peak));
  f.silent = m.peak < kAudible;
  f.blank = !m.any_non_zero;
  f.clipped_runs = m.clipped_runs;
  f.float_overs = m.float_overs;
  const double frames = static_cast<double>(std::max<std::uint64_t>(m.frames, 1));
  for (const double sum : m.channel_sum) f.dc_offset_pct = std::max(f.dc_offset_pct, std::fabs(sum / frames) * 100.0);
  if (m.channels == 2) {
    f.dual_mono = m.still_identical && m.peak >= kAudible && m.frames > 0;
    if (m.file.ll > 0 && m.file.rr > 0) f.correlation = hundredth(m.file.lr / std::sqrt(m.file.ll * m.file.rr));
    if (m.lowest_window_correlation) f.min_window_correlation = hundredth(*m.lowest_window_correlation);
  }
  if (m.highest_short_term) f.short_term_max_lufs = tenth(*m.highest_short_term);
  if (m.highest_momentary) f.momentary_max_lufs = tenth(*m.highest_momentary);
  if (m.first_audible_frame) f.first_sound_secs = static_cast<double>(*m.first_audible_frame) / m.rate;

  if (m.loudness) {
    if (auto lufs = m.loudness->integrated_lufs()) out.lufs = tenth(*lufs);
    if (const double p = m.loudness->peak().true_peak; p > 0) out.true_peak_dbtp = tenth(level_db(p));
    if (auto range = m.loudness->loudness_range_lu(); out.lufs && range) f.loudness_range_lu = tenth(*range);
  }
  if (out.lufs && out.true_peak_dbtp) {
    const double plr = *out.true_peak_dbtp - *out.lufs;
    f.plr_db = tenth(plr);
    f.looks_limited = looks_limited(m, plr);
  }

  for (QualityMeter::SpanList* list : {&m.clipping, &m.true_peak_over, &m.short_term_over, &m.out_of_phase}) {
    out.spans.insert(out.spans.end(), std::make_move_iterator(list->spans.begin()),
                     std::make_move_iterator(list->spans.end()));
  }
  std::stable_sort(out.spans.begin(), out.spans.end(),
                   [](const Span& a, const Span& b) { return a.start_secs < b.start_secs; });
  return out;
}

}  // namespace vorn::delivery
