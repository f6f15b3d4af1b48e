#pragma once

// Spectral analysis: listens to a file while it is decoded and keeps the streams the sound summary reads.

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/analysis/passages.hpp"
#include "core/audio/fft.hpp"

namespace vorn::analysis {

inline constexpr std::size_t kOctaveBands = 9;  // 30–60 Hz up to 8–16 kHz

// One spectral frame of about 85 ms (50 % overlap).
struct SpectralFrame {
  float power = 0;                                // Σ |X_k|² over bins 0..N/2
  std::array<float, kOctaveBands> band_energy{};  // B-weighted power per octave band
  float flatness = 0;                             // geometric over arithmetic mean of the power, 60 Hz to 10 kHz
  float periodicity = 0;                          // 0 (noise or silence) to 1 (perfectly periodic)
  float pitch_hz = 0;                             // 0 when the frame is too quiet

  bool operator==(const SpectralFrame&) const = default;
};

// The running state of one file's analysis. Made by `spectral_analysis_new`, fed by `spectral_analysis_push` and
// consumed by `spectral_analysis_finish`; the fields are open for reading, not for the caller to set.
struct SpectralAnalysis {
  static constexpr std::size_t kMaxFrames = 6000;
  static constexpr std::size_t kMaxLevelFrames = 60000;
  static constexpr std::uint8_t kNoBand = 255;

  // Settings derived from the sample rate.
  float rate = 1;
  std::uint64_t frame_size = 0;   // N
  std::uint64_t flatness_lo = 0;  // bins lo..hi enter the flatness
  std::uint64_t flatness_hi = 0;
  std::uint64_t min_lag = 0;  // pitch search range, in samples
  std::uint64_t max_lag = 0;
  std::uint64_t level_hop = 1;         // samples per 10 ms level frame
  std::uint64_t onset_frame_size = 0;  // M
  std::uint64_t onset_offset = 0;      // M div (2 × level_hop): centres onset values on the level grid

  // Spectral frames.
  std::vector<float> ring;
  std::uint64_t ring_written = 0;
  std::uint64_t ring_at = 0;  // ring_written mod N: where the next sample goes
  std::uint64_t since_frame = 0;
  std::vector<float> window;
  std::vector<float> window_autocorrelation;  // floored, so the pitch search may divide by it
  std::vector<float> band_weight;             // B-weighting power gain per bin 0..N/2
  std::vector<std::uint8_t> band_of_bin;      // 0..8, or kNoBand
  // The windowed frame zero-padded to 2N, then its autocorrelation. Its spectrum's even bins 0, 2 .. N are the
  // frame's own N-point spectrum, so one transform serves both the spectrum and the pitch search.
  std::vector<float> padded;
  std::vector<std::complex<float>> padded_spectrum;  // N + 1 bins
  std::vector<float> normalised_difference;          // pitch search work list, max_lag + 1 values
  std::shared_ptr<const audio::RealFftPlan> forward_padded;
  std::shared_ptr<const audio::RealFftPlan> inverse_padded;
  std::vector<SpectralFrame> frames;

  // Level envelope: mean square per 10 ms, floored at 1e-10.
  double level_sum = 0;
  std::uint64_t level_count = 0;
  std::vector<float> level;

  // Onset envelope: log-magnitude spectral flux on the level grid.
  std::vector<float> onset_ring;
  std::uint64_t onset_written = 0;
  std::uint64_t onset_at = 0;   // onset_written mod M
  std::uint64_t onset_due = 0;  // samples still to come before the next onset frame
  std::vector<float> onset_window;
  std::vector<float> onset_frame;                   // M windowed samples
  std::vector<std::complex<float>> onset_spectrum;  // M/2 + 1 bins
  std::vector<float> previous_log_spectrum;         // empty before the first onset frame
  std::vector<float> current_log_spectrum;
  std::shared_ptr<const audio::RealFftPlan> onset_forward;
  std::uint64_t onset_frames = 0;
  std::vector<float> onset;

  // Two-channel files only.
  double mid_energy = 0;
  double side_energy = 0;

  PassageKeeper passages;

  std::vector<float> mono;  // the current block's mono mix
};

// Sample rate 0 is taken as 1. Never fails.
SpectralAnalysis spectral_analysis_new(std::uint32_t sample_rate);

// Feeds one block of interleaved samples (channels 0 taken as 1). A trailing partial frame is dropped, not carried
// over. Non-finite samples count as silence.
void spectral_analysis_push(SpectralAnalysis& analysis, std::span<const float> samples, std::uint64_t channels);

// `spectral_analysis_push` in two parts that change no field in common, for a caller that runs each on a thread
// of its own; each must see every block, in order.
//   frames:     the spectral frames and their pitch, the mid and side energies, the passages, and `mono`;
//   envelopes:  the level and onset envelopes, from the block's mono mix as `mix_to_mono` makes it.
void spectral_analysis_push_frames(SpectralAnalysis& analysis, std::span<const float> samples, std::uint64_t channels);
void spectral_analysis_push_envelopes(SpectralAnalysis& analysis, std::span<const float> mono);

}  // namespace vorn::analysis
