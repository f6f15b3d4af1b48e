#pragma once

// The signal-quality measurement of one delivered file: one streaming pass over its decoded samples gives the
// file's `QualityFacts`, its integrated loudness and true peak, and the stretches where something went wrong
// (clipping, true-peak overs, short-term overs, out-of-phase stereo). Make a meter at the first decoded block,
// push every block, finish it once:
//
//   auto meter = quality_meter_new(channels, rate, is_float, limits);
//   quality_meter_push(meter, block);   // for every decoded block
//   QualityMeasurement measured = quality_meter_finish(std::move(meter));
//
// Samples that are not finite count as 0 for every reading. The measurement has no failure of its own: without a
// sample rate (or when the loudness meter refuses the channel count or rate) the loudness-based readings are
// absent and the sample statistics are still given.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/audio/loudness_meter.hpp"
#include "core/verdict/report.hpp"

namespace vorn::delivery {

struct QualityMeasurement {
  QualityFacts facts;
  std::optional<double> lufs;            // integrated loudness, rounded to 0.1
  std::optional<double> true_peak_dbtp;  // rounded to 0.1, never below the sample peak
  std::vector<Span> spans;               // ordered by start
};

// The running state of one file's measurement, owned by the call that measures it. Fields are the functions'
// own; a caller only makes, pushes and finishes.
struct QualityMeter {
  // One kind's spans and the worst value of each, in the kind's own unit.
  struct SpanList {
    std::vector<Span> spans;
    std::vector<double> worst;
  };

  SpanLimits limits;
  std::size_t channels = 1;
  double rate = 1;  // 1 stands in for an unknown rate
  bool is_float = false;
  float flat_top_corner = 0;        // how far a run's neighbours must lie from it below full scale (see count_flat_top)
  std::size_t block_frames = 1;     // 100 ms of frames for the loudness meter
  std::uint64_t window_frames = 1;  // one second of frames for each correlation reading
  std::optional<audio::LoudnessMeter> loudness;
  std::vector<float> waiting;  // samples short of a whole loudness block
  std::uint64_t blocks_done = 0;

  std::optional<double> lowest_window_correlation;
  std::optional<double> highest_short_term;
  std::optional<double> highest_momentary;
  std::optional<std::uint64_t> first_audible_frame;

  // A channel's runs at its own peak so far: when a louder sample comes the count starts again from it, so what is
  // left at the end are the runs flat at the channel's peak, at whatever level a gain left them.
  struct FlatTop {
    float peak = 0;
    float value = 0;                    // the sample the current run repeats: the peak or its negative
    std::uint32_t run = 0;              // counted up to 3 only, as `clip_run`
    std::uint64_t third_frame = 0;      // where the current run reached 3 samples
    std::optional<float> last;          // the channel's previous sample
    std::optional<float> entered_from;  // the sample before the current run
    std::uint64_t runs = 0;
    SpanList spans;
  };

  std::vector<std::uint32_t> clip_run;  // per channel, counted up to 3 only so that a long run can't wrap
  std::vector<FlatTop> flat_tops;       // per channel
  std::vector<double> channel_sum;
  std::vector<float> block_peaks;  // the sample peak of every 100 ms loudness block
  SpanList clipping, true_peak_over, short_term_over, out_of_phase;

  std::uint64_t frames = 0;
  std::uint64_t clipped_runs = 0;
  std::uint64_t float_overs = 0;
  float peak = 0;
  bool any_non_zero = false;
  bool still_identical = false;  // starts true for two channels only

  // The open correlation window and the whole file: sums of L², R² and L×R.
  struct Sums {
    double ll = 0, rr = 0, lr = 0;
  };
  Sums window;
  std::uint64_t window_count = 0;
  Sums file;
};

// `rate` is 0 when the file doesn't say; `is_float` when its samples are floating point (overs above full scale
// are then counted as such, never as clipping). Clipped runs are runs of 3 or more samples in a channel at full
// scale (integer files) or flat at the channel's own peak up to full scale, whatever its level, as a clipped file
// keeps them after a gain; a peak below -60 dBFS has none.
// `channel_mask` places the channels on speakers for the loudness reading, as `LoudnessMeter::create` takes it.
// `bit_depth`, when the file says, sets how far a corner must lie from a flat top: coarse steps (8-bit audio) make a
// smooth peak repeat its top sample and step off it by more than finer files do.
QualityMeter quality_meter_new(std::size_t channels, std::uint32_t rate, bool is_float, const SpanLimits& limits,
                               std::uint32_t channel_mask = 0, std::optional<std::uint16_t> bit_depth = std::nullopt);

// Interleaved samples of the meter's channel count, whole frames; an unfinished last frame is left out.
void quality_meter_push(QualityMeter& meter, std::span<const float> samples);

QualityMeasurement quality_meter_finish(QualityMeter&& meter);

}  // namespace vorn::delivery
