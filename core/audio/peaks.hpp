#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vorn::audio {

// The shape of a file's loudest moment, measured on 256-frame blocks of its first 1,048,576 frames.
struct Envelope {
  std::uint64_t attack_frames = 0;  // from the first block within 30 dB of the peak block to the peak block
  std::uint64_t decay_frames = 0;   // from the peak block to the first block 20 dB below it, else the end
  std::uint64_t tail_frames = 0;    // from the peak block to the first block 40 dB below it, else the end
  float sustain_db = 0;             // level 150 to 400 ms after the peak, dB relative to it (-60..0); 0 without a rate

  bool operator==(const Envelope&) const = default;
};

// The sample statistics of one file. Levels are linear, 1.0 being full scale.
struct AudioStats {
  float peak = 0;                          // largest absolute sample of any channel
  bool silent = true;                      // peak below 0.001
  std::uint64_t float_overs = 0;           // float sources: samples beyond ±1.0
  std::uint64_t clipped_runs = 0;          // integer sources: runs of 3+ samples at or beyond ±0.9999 in one channel
  bool identical_channels = false;         // two channels, bit-identical in every frame, not silent
  bool one_sided = false;                  // two channels, one below 0.001 while the other reaches 0.01
  std::uint64_t frames_read = 0;           // whole frames decoded
  float dc_offset = 0;                     // largest absolute channel mean
  std::uint64_t lead_silence_frames = 0;   // frames before the first audible one (all of them when none is)
  std::uint64_t trail_silence_frames = 0;  // frames after the last audible one (all of them when none is)
  float loudest_rms = 0;                   // RMS of the loudest 2048-frame stretch, on block boundaries
  std::optional<Envelope> envelope;        // absent when no block of the first 4096 has an RMS of 0.001

  bool operator==(const AudioStats&) const = default;
};

// The min/max outline for drawing a file: equal-length lists, one pair per point, rounded to 3 decimals.
struct Waveform {
  std::vector<float> mins;
  std::vector<float> maxs;

  bool operator==(const Waveform&) const = default;
};

// The accumulator of one file's statistics, fed every decoded block and finished once. Only `rate` is the
// caller's to set; the rest is the running state of the functions below, open for reading.
struct SampleStats {
  struct BlockEnergy {
    double energy = 0;
    std::uint64_t samples = 0;
  };
  static constexpr std::size_t kLoudestWindowBlocks = 8;

  std::optional<std::uint32_t> rate;  // the sample rate, needed only for the envelope's sustain level

  std::size_t channels = 1;
  bool is_float = false;
  bool stereo_same = false;  // starts true only for exactly two channels
  std::vector<float> channel_peak;
  std::vector<std::uint32_t> clip_run;  // counted up to 3 only: a longer run counts once and cannot wrap
  std::vector<double> channel_sum;
  std::uint64_t clipped_runs = 0;
  std::uint64_t float_overs = 0;
  std::uint64_t frames_read = 0;
  std::optional<std::uint64_t> first_audible;
  std::optional<std::uint64_t> last_audible;

  std::size_t block_frames = 0;
  double block_energy = 0;
  float block_min = 0;
  float block_max = 0;
  std::vector<float> block_mins;
  std::vector<float> block_maxs;
  std::array<BlockEnergy, kLoudestWindowBlocks> recent{};  // ring of the last finished blocks
  std::size_t recent_count = 0;
  std::size_t recent_next = 0;
  double loudest = 0;            // largest mean squared sample over any window of `recent`
  std::vector<float> block_rms;  // the first 4096 blocks only
};

// A new accumulator; a channel count of 0 is taken as 1. `is_float`: the source stores float samples, so
// overs are counted and clipped runs are not.
SampleStats sample_stats_new(std::size_t channels, bool is_float);

// Measures interleaved samples, whole frames only: a trailing partial frame is ignored. Not-finite samples
// count as 0.
void sample_stats_push(SampleStats& stats, std::span<const float> samples);

// Closes the current block (done by push after every 256th frame and by finish).
void sample_stats_block(SampleStats& stats);

// The outline of at most `points` points (at least 1; one per block for short files) and the statistics.
std::pair<Waveform, AudioStats> sample_stats_finish(SampleStats stats, std::size_t points);

}  // namespace vorn::audio
