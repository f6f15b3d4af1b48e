#include "core/cutdown/join_checks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/cutdown/frames.hpp"
#include "core/cutdown/spectral_shape.hpp"
#include "core/structure/numeric.hpp"

namespace vorn::cutdown {
namespace {

// A join clicks when its sharpest step is more than half again as sharp as the source's, plus this much.
constexpr double kClickRatio = 1.5;
constexpr double kClickMargin = 1e-4;
// The loudness step may differ by this many LU from the step the source has at one of the two points.
constexpr double kLevelWithinLu = 1.0;
// The tone change may exceed the source's by this many dB.
constexpr double kToneWithinDb = 1.5;

// The largest step between neighbouring frames, either channel, over the pairs that both lie in [lo, hi) of the
// signal; steps that are not numbers are skipped.
double sharpness(std::span<const StereoFrame> x, std::int64_t lo, std::int64_t hi) {
  lo = std::max<std::int64_t>(lo, 0);
  hi = std::min<std::int64_t>(hi, static_cast<std::int64_t>(x.size()));
  double sharpest = 0.0;
  for (std::int64_t i = lo; i + 1 < hi; ++i) {
    const auto& a = x[static_cast<std::size_t>(i)];
    const auto& b = x[static_cast<std::size_t>(i + 1)];
    const double left = std::fabs(static_cast<double>(b.left) - static_cast<double>(a.left));
    const double right = std::fabs(static_cast<double>(b.right) - static_cast<double>(a.right));
    if (left > sharpest) sharpest = left;
    if (right > sharpest) sharpest = right;
  }
  return sharpest;
}

// The loudness of frames [lo, hi) cut to the signal.
double loudness_over(std::span<const StereoFrame> x, std::uint32_t rate, std::int64_t lo, std::int64_t hi) {
  const auto size = static_cast<std::int64_t>(x.size());
  lo = std::clamp<std::int64_t>(lo, 0, size);
  hi = std::clamp<std::int64_t>(hi, lo, size);
  return block_loudness(x.subspan(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo)), rate);
}

// Loudness after minus before a frame, over `reach` frames each side.
double loudness_step(std::span<const StereoFrame> x, std::uint32_t rate, std::int64_t at, std::int64_t reach) {
  return loudness_over(x, rate, at, saturating_add(at, reach)) -
         loudness_over(x, rate, std::max<std::int64_t>(saturating_add(at, -reach), 0), at);
}

bool too_sharp(double click, double source_click) { return click > kClickRatio * source_click + kClickMargin; }

}  // namespace

std::vector<JoinCheck> check_joins(std::span<const StereoFrame> edit, std::span<const StereoFrame> source,
                                   std::uint32_t rate, std::span<const JoinPosition> joins) {
  const double fs = static_cast<double>(rate);
  const auto w = static_cast<std::int64_t>(std::trunc(0.015 * fs));
  const auto h = static_cast<std::int64_t>(std::trunc(0.5 * fs));
  const auto reach = static_cast<std::int64_t>(std::trunc(1.5 * fs));
  const auto a = static_cast<std::int64_t>(edit.size());
  const auto c = static_cast<std::int64_t>(source.size());
  ShapeScratch scratch;

  std::vector<JoinCheck> checks;
  checks.reserve(joins.size());
  for (const JoinPosition& join : joins) {
    const std::int64_t m = std::max<std::int64_t>(round_frames(join.at, rate), 0);
    const std::int64_t o = std::max<std::int64_t>(round_frames(join.out_src, rate), 0);
    const std::int64_t u = std::max<std::int64_t>(round_frames(join.in_src, rate), 0);

    double edit_click = saturating_add(m, w) <= a ? sharpness(edit, std::max<std::int64_t>(m - w, 1), m + w) : 0.0;
    // The source as the edit plays it: up to half a second before the out point and on from the in point,
    // each with 15 ms beyond.
    const double before_out = o > h ? sharpness(source, o - h, std::min(saturating_add(o, w), c)) : 0.0;
    const double after_in =
        sharpness(source, std::max<std::int64_t>(saturating_add(u, -w), 1), std::min(saturating_add(u, h), c));
    const double source_click = std::max(before_out, after_in);
    bool clicks = too_sharp(edit_click, source_click);
    for (const double shifted : join.shifted_at) {
      const std::int64_t b = round_frames(shifted, rate);
      if (!(w < b && b < a - w)) continue;
      const double step = sharpness(edit, b - w, std::min(b + w, a));
      if (too_sharp(step, source_click)) clicks = true;
      if (step > edit_click) edit_click = step;
    }

    const double edit_step = loudness_step(edit, rate, m, reach);
    const double out_step = loudness_step(source, rate, o, reach);
    const double in_step = loudness_step(source, rate, u, reach);
    const double from_in = std::fabs(edit_step - in_step);
    const double from_out = std::fabs(edit_step - out_step);
    const double mismatch = std::isnan(from_in) ? from_out : std::min(from_in, from_out);

    const double edit_tone = tone_change_at(edit, rate, join.at, scratch);
    const double in_tone = tone_change_at(source, rate, join.in_src, scratch);
    const double out_tone = tone_change_at(source, rate, join.out_src, scratch);
    const double source_tone = std::isnan(in_tone) ? out_tone : std::max(in_tone, out_tone);

    checks.push_back(JoinCheck{
        .time = structure::round_to(join.at, 3),
        .edit_click = structure::round_to(edit_click, 4),
        .source_click = structure::round_to(source_click, 4),
        .edit_step = structure::round_to(edit_step, 2),
        .out_step = structure::round_to(out_step, 2),
        .in_step = structure::round_to(in_step, 2),
        .mismatch = structure::round_to(mismatch, 2),
        .edit_tone = structure::round_to(edit_tone, 2),
        .source_tone = structure::round_to(source_tone, 2),
        .tail = join.tail,
        .clicks = clicks,
        .level_ok = mismatch <= kLevelWithinLu,
        .tone_ok = edit_tone - source_tone <= kToneWithinDb,
        .lead_sounding = join.lead_sounding,
    });
  }
  return checks;
}

}  // namespace vorn::cutdown
