#include "core/cutdown/render_measures.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/cutdown/frames.hpp"
#include "core/structure/envelope.hpp"
#include "core/structure/millisecond_peaks.hpp"

namespace vorn::cutdown {
namespace {

// Half the window either side of a bar line in which a drum hit is looked for.
constexpr double kDrumWindowSeconds = 0.04;
// A cut falls this long before the millisecond in which a drum hit begins.
constexpr double kAttackLeadSeconds = 0.003;
// A hit's attack begins where it first sounds at this share of the way up to its peak ...
constexpr double kAttackShareOfPeak = 0.25;
// ... its peak being the loudest millisecond in the ten from its steepest rise on.
constexpr std::size_t kHitPeakBlocks = 10;
// A hit begins after this many milliseconds in a row below that share; shorter dips lie inside a hit.
constexpr std::size_t kQuietBeforeHitBlocks = 3;
// The fall in dB over the length of the end-fade curve.
constexpr double kEndFadeFallDb = 48.0;
constexpr double kActivityBlockSeconds = 0.02;
constexpr double kSilentBlockDb = -100.0;
constexpr double kActivityBelowLoudDb = 30.0;
constexpr double kLowestActivityDb = -60.0;
// A cut quieter than this has nothing to ring.
constexpr double kRingingFloorDb = -70.0;
constexpr double kHeldWithinDb = 3.0;
// The lead is still sounding at a cut within this much of its usual active level.
constexpr double kLeadWithinDb = 20.0;
constexpr double kLeadQuiet = -120.0;
// A carried tail must be this much louder than the incoming material to be heard over it.
constexpr double kTailOverIncomingDb = 6.0;

std::int64_t clamp_frame(std::int64_t frame, std::size_t len) {
  return std::clamp<std::int64_t>(frame, 0, static_cast<std::int64_t>(len));
}

double mono_at(const StereoFrame& frame) {
  return (static_cast<double>(frame.left) + static_cast<double>(frame.right)) * 0.5;
}

// The mean square of the mono frames [lo, hi), with the mono value taken in 64-bit floats.
double mono_mean_square(std::span<const StereoFrame> stem, std::int64_t lo, std::int64_t hi) {
  double sum = 0.0;
  for (std::int64_t i = lo; i < hi; ++i) {
    const double m = mono_at(stem[static_cast<std::size_t>(i)]);
    sum += m * m;
  }
  return sum / static_cast<double>(hi - lo);
}

// The RMS level with its floor inside the root, as the ringing test measures it.
double rms_level_db(double mean_square) { return 20.0 * std::log10(std::sqrt(mean_square + 1e-12) + 1e-9); }
// The RMS level without it, as the tail test measures it: silence reads -180 dB.
double plain_rms_level_db(double mean_square) { return 20.0 * std::log10(std::sqrt(mean_square) + 1e-9); }
double power_level_db(double mean_square) { return 10.0 * std::log10(mean_square + 1e-12); }

}  // namespace

std::optional<double> drum_attack_start(std::span<const std::span<const StereoFrame>> drum_stems, std::uint32_t rate,
                                        double seconds) {
  if (drum_stems.empty() || rate == 0) return std::nullopt;
  // Here the window's start may be negative (a time near the track's start), which finds nothing.
  const auto edge = [rate](double t) -> std::int64_t {
    const double frames = std::trunc(t * static_cast<double>(rate));
    if (std::isnan(frames)) return 0;
    return static_cast<std::int64_t>(std::clamp(frames, -9.2e18, 9.2e18));
  };
  const std::int64_t a = edge(seconds - kDrumWindowSeconds);
  const std::int64_t b = edge(seconds + kDrumWindowSeconds);
  if (a < 0 || a >= b || drum_stems.front().size() < static_cast<std::uint64_t>(b)) return std::nullopt;

  std::vector<float> sum(static_cast<std::size_t>(b - a), 0.0f);
  for (const auto stem : drum_stems) {
    const auto first = static_cast<std::size_t>(a);
    const std::size_t end = std::min(stem.size(), static_cast<std::size_t>(b));
    for (std::size_t i = first; i < end; ++i) sum[i - first] += (stem[i].left + stem[i].right) * 0.5f;
  }
  const double sharpest = structure::millisecond_peaks(sum, a, rate, seconds);
  if (sharpest == 0.0) return std::nullopt;

  // The steepest millisecond rise is not where a hit begins: a crash swelling over a kick, or a kick whose
  // click comes a few milliseconds into its thump, rises most steeply well inside the attack. From the
  // millisecond before that rise, step back over the milliseconds that already sound at a quarter of the way
  // from the quietest millisecond before the rise up to the hit's peak, and over dips of fewer than three
  // milliseconds between them; the hit begins in the millisecond before the first of them.
  const auto block = std::max<std::size_t>(rate / 1000, 1);
  std::vector<double> peaks(sum.size() / block);
  for (std::size_t k = 0; k < peaks.size(); ++k) {
    for (const float x : std::span<const float>(sum).subspan(k * block, block)) {
      peaks[k] = std::max(peaks[k], std::fabs(static_cast<double>(x)));
    }
  }
  const auto before_rise = static_cast<std::size_t>(
      std::llround(((sharpest + seconds + kAttackLeadSeconds) * static_cast<double>(rate) - static_cast<double>(a)) /
                   static_cast<double>(block)));
  if (before_rise + 1 >= peaks.size()) return std::nullopt;
  const auto quietest_at = static_cast<std::size_t>(
      std::min_element(peaks.begin(), peaks.begin() + static_cast<std::ptrdiff_t>(before_rise) + 1) - peaks.begin());
  const double quietest = peaks[quietest_at];
  const auto peak_end = std::min(peaks.size(), before_rise + 1 + kHitPeakBlocks);
  const double peak = *std::max_element(peaks.begin() + static_cast<std::ptrdiff_t>(before_rise) + 1,
                                        peaks.begin() + static_cast<std::ptrdiff_t>(peak_end));
  const double sounding = quietest + (peak - quietest) * kAttackShareOfPeak;
  // A kick's low cycles and a cymbal's beating leave single milliseconds inside one hit below `sounding`, and the
  // steepest rise may be a cycle well into the hit: only a run of quiet milliseconds is the gap before a hit. The
  // walk goes no further back than the quietest millisecond, which is quiet, so `first_loud` ≥ 1.
  std::size_t first_loud = before_rise + 1;
  std::size_t quiet_run = 0;
  for (std::size_t k = before_rise + 1; k-- > quietest_at && quiet_run < kQuietBeforeHitBlocks;) {
    if (peaks[k] >= sounding) {
      first_loud = k;
      quiet_run = 0;
    } else {
      ++quiet_run;
    }
  }
  return static_cast<double>(a + static_cast<std::int64_t>((first_loud - 1) * block)) / static_cast<double>(rate);
}

double drum_onset_offset(std::span<const std::span<const StereoFrame>> drum_stems, std::uint32_t rate, double seconds) {
  const auto attack = drum_attack_start(drum_stems, rate, seconds);
  return attack ? *attack - seconds - kAttackLeadSeconds : 0.0;
}

std::vector<double> block_power_db(std::span<const float> mono, std::size_t block) {
  std::vector<double> levels;
  if (block == 0) return levels;
  const std::size_t blocks = mono.size() / block;
  levels.reserve(blocks);
  for (std::size_t b = 0; b < blocks; ++b) {
    double sum = 0.0;
    for (const float x : mono.subspan(b * block, block)) sum += static_cast<double>(x) * static_cast<double>(x);
    levels.push_back(10.0 * std::log10(sum / static_cast<double>(block) + 1e-12));
  }
  return levels;
}

double activity_threshold_db(std::span<const float> mono, std::uint32_t rate) {
  const auto levels = block_power_db(mono, static_cast<std::size_t>(trunc_frames(kActivityBlockSeconds, rate)));
  std::vector<double> kept;
  std::copy_if(levels.begin(), levels.end(), std::back_inserter(kept), [](double l) { return l > kSilentBlockDb; });
  if (kept.empty()) return kLowestActivityDb;
  return std::max(structure::percentile(kept, 95.0) - kActivityBelowLoudDb, kLowestActivityDb);
}

double end_fade_gain(std::size_t i, std::size_t n) {
  const double x = static_cast<double>(i) / static_cast<double>(std::max<std::size_t>(n, 1));
  return std::cos(std::numbers::pi / 2.0 * x) * std::pow(10.0, -kEndFadeFallDb / 20.0 * x);
}

void end_fade(std::span<float> gains, std::size_t first, std::size_t end) {
  end = std::min(end, gains.size());
  if (first >= end) return;
  const std::size_t n = end - first;
  for (std::size_t i = 0; i < n; ++i) {
    gains[first + i] = static_cast<float>(static_cast<double>(gains[first + i]) * end_fade_gain(i, n));
  }
}

std::vector<float> mono_mixdown(std::span<const StereoFrame> frames) {
  std::vector<float> mono(frames.size());
  std::transform(frames.begin(), frames.end(), mono.begin(),
                 [](const StereoFrame& f) { return (f.left + f.right) * 0.5f; });
  return mono;
}

std::span<const float> LazyMonoMixdown::samples() {
  if (!mono_) mono_ = mono_mixdown(frames_);
  return *mono_;
}

double ringing_tail_at_cut(std::span<const StereoFrame> stem, std::uint32_t rate, double cut_seconds) {
  if (rate == 0) return 0.0;
  const std::size_t len = stem.size();
  const std::int64_t p = clamp_frame(trunc_frames(cut_seconds, rate), len);
  const std::int64_t w0 = std::max<std::int64_t>(p - trunc_frames(0.02, rate), 0);
  const std::int64_t w1 = std::min<std::int64_t>(p + trunc_frames(0.6, rate), static_cast<std::int64_t>(len));
  if (w0 >= p) return 0.0;
  const double before = rms_level_db(mono_mean_square(stem, w0, p));
  if (before < kRingingFloorDb) return 0.0;

  const std::int64_t block = std::max<std::int64_t>(std::int64_t{rate} * 5 / 1000, 1);
  const std::int64_t blocks = (w1 - p) / block;
  const auto level_of = [&](std::int64_t j) {
    return rms_level_db(mono_mean_square(stem, p + j * block, p + (j + 1) * block));
  };
  // The block that starts 50 ms after the cut.
  const auto held_block =
      static_cast<std::int64_t>(std::trunc(0.05 * static_cast<double>(rate) / static_cast<double>(block)));
  if (blocks > held_block && level_of(held_block) > before - kHeldWithinDb) return 0.0;
  for (std::int64_t j = 0; j < blocks; ++j) {
    if (level_of(j) > before + kHeldWithinDb) return static_cast<double>(j * block) / static_cast<double>(rate);
  }
  return static_cast<double>(w1 - p) / static_cast<double>(rate);
}

bool tail_outweighs_incoming(std::span<const StereoFrame> stem, std::uint32_t rate, std::int64_t incoming_start,
                             std::int64_t outgoing_end, double tail_seconds) {
  const std::int64_t n = trunc_frames(tail_seconds, rate);
  if (n < 1) return false;
  const auto len = static_cast<std::int64_t>(stem.size());
  const auto level = [&](std::int64_t from, double empty_db) {
    // A stretch from before the first frame is measured from there; one past the end is empty.
    const std::int64_t lo = std::clamp<std::int64_t>(from, 0, len);
    const std::int64_t hi = std::clamp<std::int64_t>(saturating_add(from, n), 0, len);
    return lo < hi ? plain_rms_level_db(mono_mean_square(stem, lo, hi)) : empty_db;
  };
  const double incoming = level(incoming_start, -150.0);
  const double tail = level(outgoing_end, -150.0) - kTailOverIncomingDb;
  return !(tail < incoming);
}

bool lead_sounding_at_cut(std::span<const float> lead_mono, std::uint32_t rate, double threshold_db,
                          double cut_seconds) {
  const std::size_t len = lead_mono.size();
  const std::int64_t lo = trunc_frames(cut_seconds - 2.0, rate);
  const std::int64_t hi = std::min<std::int64_t>(trunc_frames(cut_seconds + 2.0, rate), static_cast<std::int64_t>(len));
  const std::int64_t block = trunc_frames(kActivityBlockSeconds, rate);
  if (hi <= lo || block == 0) return false;
  const std::int64_t blocks = (hi - lo) / block;
  if (blocks < 3) return false;

  const auto levels = block_power_db(lead_mono.subspan(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo)),
                                     static_cast<std::size_t>(block));
  std::vector<double> kept;
  std::copy_if(levels.begin(), levels.end(), std::back_inserter(kept), [&](double l) { return l > threshold_db; });
  const double usual = static_cast<double>(kept.size()) >= 0.1 * static_cast<double>(blocks)
                           ? structure::percentile(kept, 90.0)
                           : kLeadQuiet;
  const double reference = usual - kLeadWithinDb;

  const std::int64_t p = clamp_frame(trunc_frames(cut_seconds, rate), len);
  const std::int64_t q = clamp_frame(std::max<std::int64_t>(p - block, 0), len);
  double at_cut = kLeadQuiet;
  if (q < p) {
    double sum = 0.0;
    for (std::int64_t i = q; i < p; ++i) {
      const double x = lead_mono[static_cast<std::size_t>(i)];
      sum += x * x;
    }
    at_cut = power_level_db(sum / static_cast<double>(p - q));
  }
  return reference < at_cut && threshold_db < at_cut;
}

}  // namespace vorn::cutdown
