#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace vorn::audio {

struct ResampleTables;

// Changes the sample rate of a stream of interleaved float frames, block by block: a windowed-sinc
// interpolator (Kaiser window, beta 10) whose kernel is tabulated once per rate pair and shared.
// Output frame n stands at input position n * from / to, with no delay.
class Resampler {
 public:
  // Whether coefficient rows are kept per phase (the normal case, when the table stays small) or
  // computed afresh for every output frame; both give the same samples.
  enum class PhaseTable { WhenSmall, Never };

  // A rate of 0 is taken as 1, and so is a channel count of 0.
  Resampler(std::uint32_t from_rate, std::uint32_t to_rate, std::uint64_t channels,
            PhaseTable phase_table = PhaseTable::WhenSmall);

  // Takes the whole frames of `samples` (a trailing partial frame is ignored) and appends every output
  // frame that is now ready to `out`, which is never cleared here. A sample that isn't a number (NaN or
  // an infinity) is taken as silence: summed over the kernel it would spoil every output frame whose
  // window holds it, a run of about 160 for one bad sample.
  void push(std::span<const float> samples, std::vector<float>& out);

  // With `flush` (once, at the end of the input) emits the rest of the stream, up to its full length,
  // treating inputs that never came as silence.
  void render(std::vector<float>& out, bool flush);

  std::uint64_t channels() const { return channels_; }
  std::uint64_t half_width() const { return half_width_; }
  std::uint64_t phases() const { return phases_; }
  bool has_phase_table() const { return tables_ != nullptr; }

 private:
  const float* row_for(std::uint64_t r, float& norm);
  void render_one(std::uint64_t n, std::vector<float>& out);
  bool render_group(std::uint64_t n, std::vector<float>& out);
  bool render_lanes(std::uint64_t n, std::size_t runs, std::vector<float>& out);
  // Whether this pair has the side-by-side tables, the one path that reads past a frame's own window.
  bool has_lanes() const;
  void trim();

  std::vector<std::vector<float>> histories_;
  std::vector<float> scratch_;
  // Coefficient rows for every phase, and the same rows laid out eight output frames side by side;
  // built once per rate pair and shared by every resampler of that pair.
  std::shared_ptr<const ResampleTables> tables_;
  std::shared_ptr<const std::vector<float>> kernel_;
  std::uint64_t channels_;
  std::uint64_t from_;
  std::uint64_t to_;
  std::uint64_t half_width_;
  std::uint64_t taps_;
  std::uint64_t dropped_ = 0;
  std::uint64_t pushed_ = 0;
  std::uint64_t produced_ = 0;
  std::uint64_t gcd_;
  std::uint64_t phases_;
  std::uint64_t history_start_ = 0;  // samples at the front of each history already given up
};

// The frames a whole stream of `input_frames` becomes: input * to / from, rounded half up.
std::uint64_t resampled_length(std::uint64_t input_frames, std::uint32_t from_rate, std::uint32_t to_rate);

// The shared kernel of a rate pair (tests and diagnostics).
std::shared_ptr<const std::vector<float>> resampler_kernel(std::uint32_t from_rate, std::uint32_t to_rate);
std::size_t resampler_kernel_cache_size();

}  // namespace vorn::audio
