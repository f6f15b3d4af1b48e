/*
 * Turns a stream of decoded samples into a drawable min/max outline and a set of loudness,
 * clipping and silence figures. Samples are gathered into 256-frame blocks whose totals sit in the
 * shared accumulator; closing a block stores its extremes, updates the loudest-window figure and
 * may store an RMS level. Mono and stereo take a faster path than other channel counts, under the
 * same measuring rules. The accumulator has to be created first, then fed in file order, then
 * finished, because frame positions, clip runs and open blocks carry over from one push to the
 * next.
 */
#include "core/audio/peaks.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace vorn::audio {

namespace {

constexpr std::size_t kBlockFrames = 256;
constexpr float kAudible = 0.001f;     // a sample at least this loud makes its frame audible
constexpr float kClipLevel = 0.9999f;  // integer sources: at or beyond this a sample is taken as clipped
constexpr std::uint32_t kClipRunLength = 3;
constexpr float kOneSidedLoud = 0.01f;  // the other channel of a one-sided file reaches at least this
// 4096 blocks of 256 frames are 1,048,576 frames, about 21.8 seconds at 48,000 Hz. This bounds the
// RMS list only; the min and max lists grow with the file.
constexpr std::size_t kEnvelopeBlocks = 4096;

// Envelope thresholds relative to the peak block: -30 dB starts the attack, -20 dB ends the decay, -40 dB the tail.
constexpr float kAttackStart = 0.0316f;
constexpr float kDecayEnd = 0.1f;
constexpr float kTailEnd = 0.01f;
// The sustain is measured from 150 ms to 400 ms after the peak: rate × seconds ÷ 256 blocks.
constexpr std::uint64_t kSustainFromCentis = 15;
constexpr std::uint64_t kSustainToCentis = 40;
// Dividing rate × hundredths of a second by this gives whole blocks, rounded down: at 48,000 Hz,
// 15 gives 28 blocks and 40 gives 75.
constexpr std::uint64_t kCentisPerBlockSecond = 100 * kBlockFrames;
constexpr float kFloorDb = -60.0f;
// Has to stay the linear equal of kFloorDb; it also keeps a zero ratio away from the logarithm.
constexpr float kFloorRatio = 0.001f;  // -60 dB

// A float file may hold samples far beyond full scale; past about 3.4e35 the scaled value overflows to
// infinity, and such a value is a whole number already.
float round_to_thousandths(float v) {
  const float scaled = v * 1000.0f;
  return std::isfinite(scaled) ? std::round(scaled) / 1000.0f : v;
}

Waveform outline(const std::vector<float>& block_mins, const std::vector<float>& block_maxs, std::size_t points) {
  const std::size_t blocks = block_mins.size();
  points = std::max<std::size_t>(points, 1);
  // Rounded up, so the outline never exceeds `points` but may fall short of it: 10 blocks at 4
  // points give chunks of 3, 3, 3 and 1, while 5 blocks give 2, 2 and 1. The minimum of 1 matters
  // for an empty file, where a chunk of 0 would be a division by zero below.
  const std::size_t chunk = std::max<std::size_t>((blocks + points - 1) / points, 1);
  Waveform waveform;
  waveform.mins.reserve((blocks + chunk - 1) / chunk);
  waveform.maxs.reserve((blocks + chunk - 1) / chunk);
  for (std::size_t start = 0; start < blocks; start += chunk) {
    const std::size_t end = std::min(start + chunk, blocks);
    // Both start from 0 and a NaN never wins a comparison.
    float lo = 0;
    float hi = 0;
    for (std::size_t b = start; b < end; ++b) {
      if (block_mins[b] < lo) {
        lo = block_mins[b];
      }
      if (block_maxs[b] > hi) {
        hi = block_maxs[b];
      }
    }
    waveform.mins.push_back(round_to_thousandths(lo));
    waveform.maxs.push_back(round_to_thousandths(hi));
  }
  return waveform;
}

// Blocks from `from` to the first one below `threshold`; the rest of the list when none falls below.
std::uint64_t blocks_until_below(const std::vector<float>& levels, std::size_t from, float threshold) {
  for (std::size_t i = from; i < levels.size(); ++i) {
    if (levels[i] < threshold) {
      return i - from;
    }
  }
  return levels.size() - from;
}

float sustain_db(const std::vector<float>& levels, std::size_t peak_index, float peak, std::uint32_t rate) {
  const std::uint64_t from = peak_index + std::uint64_t{rate} * kSustainFromCentis / kCentisPerBlockSecond;
  // A list that ends inside the window shortens it, and the average then covers the blocks that
  // are left.
  const std::uint64_t to = std::min<std::uint64_t>(
      peak_index + std::uint64_t{rate} * kSustainToCentis / kCentisPerBlockSecond, levels.size());
  // Happens when the list ends before the window starts, or when the rate is so low that both
  // offsets round to the same block.
  if (from >= to) {
    return kFloorDb;
  }
  double sum_squares = 0;
  for (std::uint64_t i = from; i < to; ++i) {
    sum_squares += static_cast<double>(levels[i]) * levels[i];
  }
  // Squares are averaged, not levels, so this is the RMS over the window. A tenth of the peak
  // comes out as -20 dB.
  const double ratio = std::sqrt(sum_squares / static_cast<double>(to - from)) / peak;
  return std::max(static_cast<float>(20.0 * std::log10(std::max(ratio, double{kFloorRatio}))), kFloorDb);
}

std::optional<Envelope> envelope(const std::vector<float>& levels, std::optional<std::uint32_t> rate) {
  if (levels.empty()) {
    return std::nullopt;
  }
  std::size_t peak_index = 0;
  for (std::size_t i = 1; i < levels.size(); ++i) {
    // Strictly greater, so the first of several equally loud blocks is the peak.
    if (levels[i] > levels[peak_index]) {
      peak_index = i;
    }
  }
  const float peak = levels[peak_index];
  // Written as a negation so that a NaN peak is refused too.
  if (!(peak >= kAudible)) {
    return std::nullopt;
  }
  // Searches from the start of the list, not backwards from the peak, so an early sound counts as
  // the attack's start even if quiet follows it. The peak block itself meets the condition, so the
  // result is never past it and the subtraction below can't wrap.
  const auto attack_start =
      std::find_if(levels.begin(), levels.end(), [&](float v) { return v >= kAttackStart * peak; });
  Envelope result;
  const auto attack_index = static_cast<std::size_t>(attack_start - levels.begin());
  result.attack_frames = std::uint64_t{peak_index - attack_index} * kBlockFrames;
  // The peak block is never below its own threshold, so decay and tail are at least one block, 256
  // frames.
  result.decay_frames = blocks_until_below(levels, peak_index, kDecayEnd * peak) * kBlockFrames;
  result.tail_frames = blocks_until_below(levels, peak_index, kTailEnd * peak) * kBlockFrames;
  result.sustain_db = rate ? sustain_db(levels, peak_index, peak, *rate) : 0.0f;
  return result;
}

}  // namespace

SampleStats sample_stats_new(std::size_t channels, bool is_float) {
  SampleStats stats;
  // Pushing divides by the channel count, so it must not be 0. The per-channel lists below are
  // sized from it and indexed unchecked, so it must not change afterwards.
  stats.channels = std::max<std::size_t>(channels, 1);
  stats.is_float = is_float;
  stats.stereo_same = stats.channels == 2;
  stats.channel_peak.assign(stats.channels, 0.0f);
  stats.clip_run.assign(stats.channels, 0);
  stats.channel_sum.assign(stats.channels, 0.0);
  return stats;
}

namespace {

// Frames of one or two channels up to the end of the current block at most. The running sums stay in registers,
// the sums added to in the same order as frame by frame; the loop is latency-bound on the energy's one chain of
// additions, which the rest keeps clear of.
template <std::size_t Channels>
void push_within_block(SampleStats& stats, const float* samples, std::size_t frames) {
  // The caller must not pass more frames than the open block has room for: the block is closed on
  // an exact match at the end. The measurements mirror push_frame_by_frame, so a changed rule
  // belongs in both.
  std::array<double, Channels> sum;
  std::array<float, Channels> peak;
  std::array<std::uint32_t, Channels> clip_run;
  for (std::size_t c = 0; c < Channels; ++c) {
    sum[c] = stats.channel_sum[c];
    peak[c] = stats.channel_peak[c];
    clip_run[c] = stats.clip_run[c];
  }
  double energy = stats.block_energy;
  float lo = stats.block_min;
  float hi = stats.block_max;
  bool same = stats.stereo_same;
  std::uint64_t overs = 0;
  std::uint64_t clipped = 0;
  // Positions within this call; they become file positions once the loop is done.
  std::optional<std::size_t> first;
  std::optional<std::size_t> last;
  const bool is_float = stats.is_float;
  for (std::size_t f = 0; f < frames; ++f) {
    const float* frame = samples + f * Channels;
    if constexpr (Channels == 2) {
      // Compared as stored: a NaN or -0.0 on one side only makes the channels differ.
      same = same && std::bit_cast<std::uint32_t>(frame[0]) == std::bit_cast<std::uint32_t>(frame[1]);
    }
    bool audible = false;
#pragma GCC unroll 2
    for (std::size_t c = 0; c < Channels; ++c) {
      // Without this, a single NaN would stay in the channel's sum and the block's energy for
      // good.
      const float x = std::isfinite(frame[c]) ? frame[c] : 0.0f;
      const float level = std::fabs(x);
      sum[c] += x;
      // Widened before squaring, since the square of a very large float would overflow to infinity
      // in single precision.
      energy += static_cast<double>(x) * x;
      peak[c] = std::max(peak[c], level);
      if (is_float) {
        overs += level > 1.0f ? 1 : 0;
      } else if (level >= kClipLevel) {
        // The run stops at 3, so a long one is counted once: levels 1, 1, 1, 1, 0.5, 1, 1, 1 give
        // two runs. It is kept per channel and carries over block and push boundaries.
        if (clip_run[c] < kClipRunLength && ++clip_run[c] == kClipRunLength) ++clipped;
      } else {
        clip_run[c] = 0;
      }
      lo = std::min(lo, x);
      hi = std::max(hi, x);
      audible = audible || level >= kAudible;
    }
    if (audible) {
      if (!first) first = f;
      last = f;
    }
  }
  for (std::size_t c = 0; c < Channels; ++c) {
    stats.channel_sum[c] = sum[c];
    stats.channel_peak[c] = peak[c];
    stats.clip_run[c] = clip_run[c];
  }
  stats.block_energy = energy;
  stats.block_min = lo;
  stats.block_max = hi;
  stats.stereo_same = same;
  stats.float_overs += overs;
  stats.clipped_runs += clipped;
  // Has to come before frames_read advances: with 512 frames already read, a local index of 10 is
  // frame 522. The first position is set once, the last one is overwritten.
  if (first && !stats.first_audible) stats.first_audible = stats.frames_read + *first;
  if (last) stats.last_audible = stats.frames_read + *last;
  stats.frames_read += frames;
  stats.block_frames += frames;
  // Closing reads the energy, extremes and frame count from `stats`, so the locals must be written
  // back by now.
  if (stats.block_frames == kBlockFrames) sample_stats_block(stats);
}

void push_frame_by_frame(SampleStats& stats, std::span<const float> samples) {
  const std::size_t channels = stats.channels;
  const std::size_t frames = samples.size() / channels;
  for (std::size_t f = 0; f < frames; ++f) {
    const float* frame = samples.data() + f * channels;
    bool audible = false;
    for (std::size_t c = 0; c < channels; ++c) {
      const float x = std::isfinite(frame[c]) ? frame[c] : 0.0f;
      const float level = std::fabs(x);
      stats.channel_sum[c] += x;
      stats.block_energy += static_cast<double>(x) * x;
      stats.channel_peak[c] = std::max(stats.channel_peak[c], level);
      if (stats.is_float) {
        if (level > 1.0f) {
          ++stats.float_overs;
        }
      } else if (level >= kClipLevel) {
        if (stats.clip_run[c] < kClipRunLength && ++stats.clip_run[c] == kClipRunLength) {
          ++stats.clipped_runs;
        }
      } else {
        stats.clip_run[c] = 0;
      }
      stats.block_min = std::min(stats.block_min, x);
      stats.block_max = std::max(stats.block_max, x);
      audible = audible || level >= kAudible;
    }
    if (audible) {
      if (!stats.first_audible) {
        // frames_read is still this frame's own index here, as it is raised only after the frame
        // is measured.
        stats.first_audible = stats.frames_read;
      }
      stats.last_audible = stats.frames_read;
    }
    ++stats.frames_read;
    if (++stats.block_frames == kBlockFrames) {
      sample_stats_block(stats);
    }
  }
}

template <std::size_t Channels>
void push_in_blocks(SampleStats& stats, std::span<const float> samples) {
  // Leftover samples are dropped, not kept for the next push, so a caller that splits a frame
  // between two pushes shifts the channels of what follows.
  const std::size_t frames = samples.size() / Channels;
  for (std::size_t done = 0; done < frames;) {
    // Fills the open block first: with 200 frames in it, a push of 1000 is taken as 56, 256, 256,
    // 256 and 176. A full block is reset at once, so there is always room for at least one frame
    // and the loop advances.
    const std::size_t take = std::min(frames - done, kBlockFrames - stats.block_frames);
    push_within_block<Channels>(stats, samples.data() + done * Channels, take);
    done += take;
  }
}

}  // namespace

void sample_stats_push(SampleStats& stats, std::span<const float> samples) {
  switch (stats.channels) {
    case 1: push_in_blocks<1>(stats, samples); break;
    case 2: push_in_blocks<2>(stats, samples); break;
    default: push_frame_by_frame(stats, samples); break;
  }
}

void sample_stats_block(SampleStats& stats) {
  // Lets finish call this unconditionally: a file ending exactly on a block boundary gains no
  // empty block, and the RMS below never divides by 0.
  if (stats.block_frames == 0) {
    return;
  }
  stats.block_mins.push_back(stats.block_min);
  stats.block_maxs.push_back(stats.block_max);

  const std::uint64_t samples = std::uint64_t{stats.channels} * stats.block_frames;
  // Once the ring is full this replaces the oldest block.
  stats.recent[stats.recent_next] = {stats.block_energy, samples};
  stats.recent_next = (stats.recent_next + 1) % stats.recent.size();
  stats.recent_count = std::min(stats.recent_count + 1, stats.recent.size());
  double window_energy = 0;
  std::uint64_t window_samples = 0;
  // Added up afresh for each block, so no rounding error builds up. Until eight blocks are in, the
  // mean covers those present, and a short last block weighs by its own sample count.
  for (std::size_t i = 0; i < stats.recent_count; ++i) {
    window_energy += stats.recent[i].energy;
    window_samples += stats.recent[i].samples;
  }
  if (window_samples > 0) {
    const double mean = window_energy / static_cast<double>(window_samples);
    if (mean > stats.loudest) {  // a NaN mean leaves it unchanged
      stats.loudest = mean;
    }
  }

  if (stats.block_rms.size() < kEnvelopeBlocks) {
    stats.block_rms.push_back(static_cast<float>(std::sqrt(stats.block_energy / static_cast<double>(samples))));
  }

  // Extremes restart from 0, so a block's minimum is never above 0 and its maximum never below.
  stats.block_energy = 0;
  stats.block_min = 0;
  stats.block_max = 0;
  stats.block_frames = 0;
}

std::pair<Waveform, AudioStats> sample_stats_finish(SampleStats stats, std::size_t points) {
  // The last, partly filled block must be closed before the lists and the loudest window are read.
  sample_stats_block(stats);

  AudioStats result;
  for (const float peak : stats.channel_peak) {
    if (peak > result.peak) {
      result.peak = peak;
    }
  }
  // Settled before identical_channels, which leaves out two channels that are merely both silent.
  result.silent = result.peak < kAudible;
  result.float_overs = stats.float_overs;
  result.clipped_runs = stats.clipped_runs;
  result.identical_channels = stats.frames_read > 0 && stats.stereo_same && !result.silent;
  if (stats.channels == 2) {
    // Levels between the two limits decide nothing: peaks of 0.0005 and 0.005 are not one-sided,
    // 0.0005 and 0.02 are.
    const auto one_sided = [](float quiet, float loud) { return quiet < kAudible && loud >= kOneSidedLoud; };
    result.one_sided = one_sided(stats.channel_peak[0], stats.channel_peak[1]) ||
                       one_sided(stats.channel_peak[1], stats.channel_peak[0]);
  }
  result.frames_read = stats.frames_read;
  const double frames = static_cast<double>(std::max<std::uint64_t>(stats.frames_read, 1));
  for (const double sum : stats.channel_sum) {
    // The absolute value is taken per channel, so offsets of +0.1 and -0.1 give 0.1 and don't
    // cancel out.
    result.dc_offset = std::max(result.dc_offset, static_cast<float>(std::fabs(sum / frames)));
  }
  result.lead_silence_frames = stats.first_audible.value_or(stats.frames_read);
  // The last index is one less than the count: of 1000 frames with the last audible one at 899,
  // 100 are trailing silence.
  result.trail_silence_frames = stats.last_audible ? stats.frames_read - 1 - *stats.last_audible : stats.frames_read;
  // `loudest` is a mean square, so the root is taken once here.
  result.loudest_rms = static_cast<float>(std::sqrt(stats.loudest));
  result.envelope = envelope(stats.block_rms, stats.rate);

  return {outline(stats.block_mins, stats.block_maxs, points), std::move(result)};
}

}  // namespace vorn::audio
