#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vorn::audio {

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
  // frame that is now ready to `out`, which is never cleared here.
  void push(std::span<const float> samples, std::vector<float>& out);

  // With `flush` (once, at the end of the input) emits the rest of the stream, up to its full length,
  // treating inputs that never came as silence.
  void render(std::vector<float>& out, bool flush);

  std::uint64_t channels() const { return channels_; }
  std::uint64_t half_width() const { return half_width_; }
  std::uint64_t phases() const { return phases_; }
  bool has_phase_table() const { return !table_.empty(); }

 private:
  void compute_row(double frac, float* row, float& norm) const;
  const float* row_for(std::uint64_t r, float& norm);
  void render_one(std::uint64_t n, std::vector<float>& out);
  bool render_group(std::uint64_t n, std::vector<float>& out);
  bool render_wide_group(std::uint64_t n, std::vector<float>& out);
  const float* wide_block_for(std::uint64_t phase, const float*& norms);
  void trim();

  std::vector<std::vector<float>> histories_;
  std::vector<float> scratch_;
  std::vector<float> table_;
  std::vector<float> norms_;
  std::vector<bool> ready_;
  // The phase table again, eight consecutive output frames side by side: block p holds, tap by tap,
  // the coefficients of the eight phases that follow phase p, so eight frames run as one vector.
  std::vector<float> wide_table_;
  std::vector<float> wide_norms_;
  std::vector<bool> wide_ready_;
  bool wide_ = false;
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
