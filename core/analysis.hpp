#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/fft.hpp"

namespace vorn {

// ---------------------------------------------------------------------------------------------------------------
// Loud passages: the file's mono signal cut into consecutive passages of a fixed length, of which the three
// loudest by RMS level are kept while the file is decoded. They are what the sound tagger listens to.

struct KeptPassage {
  double rms = 0;
  std::vector<float> samples;
};

// One passage handed on after the file ended: its RMS level and its mono samples at the file's own rate.
struct LoudPassage {
  float rms = 0;
  std::vector<float> samples;

  bool operator==(const LoudPassage&) const = default;
};

// At most three kept passages plus the one being filled live at any time.
struct PassageKeeper {
  static constexpr std::size_t kMaxKept = 3;

  std::vector<float> current;      // the passage being filled
  std::vector<KeptPassage> kept;   // in the order in which they were kept or replaced
  std::uint64_t passage_length = 0;
  double sum_squares = 0;          // of the samples in `current`
};

PassageKeeper passage_keeper_new(std::uint64_t passage_length);

// Appends one mono sample; a passage that reaches its length is closed.
void passage_keeper_push(PassageKeeper& keeper, float sample);

// Ends the passage being filled: it is kept when there is room, or when it is louder than the quietest kept one.
void close_passage(PassageKeeper& keeper);

// The kept passages within about 12 dB of the loudest (RMS at least a quarter of it), in kept order; nothing when
// every passage is silent. A short last passage counts only when it holds a quarter passage or nothing else was
// kept.
std::vector<LoudPassage> finish_passages(PassageKeeper keeper);

// ---------------------------------------------------------------------------------------------------------------
// Spectral analysis: listens to a file while it is decoded and keeps the streams the sound summary reads.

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
  std::uint64_t frame_size = 0;         // N
  std::uint64_t flatness_lo = 0;        // bins lo..hi enter the flatness
  std::uint64_t flatness_hi = 0;
  std::uint64_t min_lag = 0;            // pitch search range, in samples
  std::uint64_t max_lag = 0;
  std::uint64_t level_hop = 1;          // samples per 10 ms level frame
  std::uint64_t onset_frame_size = 0;   // M
  std::uint64_t onset_offset = 0;       // M div (2 × level_hop): centres onset values on the level grid

  // Spectral frames.
  std::vector<float> ring;
  std::uint64_t ring_written = 0;
  std::uint64_t since_frame = 0;
  std::vector<float> window;
  std::vector<float> window_autocorrelation;  // floored, so the pitch search may divide by it
  std::vector<float> band_weight;             // B-weighting power gain per bin 0..N/2
  std::vector<std::uint8_t> band_of_bin;      // 0..8, or kNoBand
  std::vector<std::complex<float>> spectrum;  // N
  std::vector<std::complex<float>> padded;    // 2N, for the autocorrelation
  std::vector<float> normalised_difference;   // pitch search work list, max_lag + 1 values
  std::shared_ptr<const FftPlan> forward;
  std::shared_ptr<const FftPlan> forward_padded;
  std::shared_ptr<const FftPlan> inverse_padded;
  std::vector<SpectralFrame> frames;

  // Level envelope: mean square per 10 ms, floored at 1e-10.
  double level_sum = 0;
  std::uint64_t level_count = 0;
  std::vector<float> level;

  // Onset envelope: log-magnitude spectral flux on the level grid.
  std::vector<float> onset_ring;
  std::uint64_t onset_written = 0;
  std::vector<float> onset_window;
  std::vector<std::complex<float>> onset_spectrum;
  std::vector<float> previous_log_spectrum;  // empty before the first onset frame
  std::vector<float> current_log_spectrum;
  std::shared_ptr<const FftPlan> onset_forward;
  std::uint64_t onset_frames = 0;
  std::vector<float> onset;

  // Two-channel files only.
  double mid_energy = 0;
  double side_energy = 0;

  PassageKeeper passages;
};

// Sample rate 0 is taken as 1. Never fails.
SpectralAnalysis spectral_analysis_new(std::uint32_t sample_rate);

// Feeds one block of interleaved samples (channels 0 taken as 1). A trailing partial frame is dropped, not carried
// over. Non-finite samples count as silence.
void spectral_analysis_push(SpectralAnalysis& analysis, std::span<const float> samples, std::uint64_t channels);

// ---------------------------------------------------------------------------------------------------------------
// Sound summary: how a file sounds, in a fixed set of numbers, plus its loud passages.

struct SoundSummary {
  std::uint64_t onset_count = 0;
  std::array<float, kOctaveBands> band_shares{};  // mean share of each octave band in the loud frames
  float flatness = 0;          // median flatness of the active frames
  float tonal_share = 0;       // active frames with periodicity above 0.75
  float median_pitch = 0;      // MIDI note number
  float pitch_spread = 0;      // semitones between the 10th and 90th percentile
  float glide_share = 0;       // tonal steps of 0.08 up to 1 semitone
  float steady_share = 0;      // tonal steps under 0.08 semitone
  float jump_share = 0;        // tonal steps of a semitone or more
  float onset_rate = 0;        // per second of the active span
  float attack_drop_db = 0;    // median fall of the level after an onset
  float pauses_per_minute = 0; // sound returning after 250 ms or more of inactivity
  float active_share = 0;      // of the 10 ms level frames
  float level_spread_db = 0;   // 97th percentile minus median of the active level frames
  float pitch_variety = 0;     // 0: every onset within one semitone of the same pitch
  float timbre_variation = 0;  // how much the octave balance changes from onset to onset
  float width = 0;             // stereo width, 0..1
  std::vector<LoudPassage> passages;  // in the keeper's order

  bool operator==(const SoundSummary&) const = default;
};

// Consumes the analysis and releases its buffers and plan references. Never fails: quiet, empty or very short
// input gives zeros.
SoundSummary spectral_analysis_finish(SpectralAnalysis analysis);

}  // namespace vorn
