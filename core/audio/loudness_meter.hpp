#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/base/result.hpp"

namespace vorn::audio {

// Peak levels as linear amplitudes, 1.0 being full scale. The true peak is the largest value of the signal
// reconstructed between the samples, and never less than the sample peak.
struct PeakLevel {
  double sample = 0;
  double true_peak = 0;

  bool operator==(const PeakLevel&) const = default;
};

// The loudness of one stream after ITU-R BS.1770-4 and EBU R128: momentary (400 ms), short-term (3 s) and
// integrated (gated) loudness in LUFS, the loudness range of EBU Tech 3342 in LU, and sample and true peaks.
// Feed it every decoded block in order, then read it; readings may be taken after any block.
//
// Samples that are not finite count as 0 everywhere, and no reading is ever infinite or NaN: a loudness that
// can't be given (silence, or nothing above the gates yet) is absent.
//
// The true peak is read from the signal oversampled 8 times below 96 kHz and 4 times from there up (BS.1770-4
// asks for at least 4), through a 32-tap-per-phase Kaiser-windowed sinc, flat within 0.05 dB to 0.45 of the rate.
// The interpolator looks 16 samples ahead, so the points between the last 16 samples of a block are read with the
// next block; `peak` and `channel_peak` also read them as if silence followed.
class LoudnessMeter {
 public:
  // Refuses no channels, a rate of 0 and rates or channel counts the loudness filters can't be made for.
  // `channel_mask` is the speaker of each channel as a WAV's extensible format block gives it: a low-frequency
  // channel is then left out wherever it stands (in 2.1 it is the third). Without one (0) the first six channels
  // are taken as L, R, C, LFE, Ls, Rs.
  static Result<LoudnessMeter> create(std::size_t channels, std::uint32_t rate, std::uint32_t channel_mask = 0);

  LoudnessMeter(LoudnessMeter&&) noexcept;
  LoudnessMeter& operator=(LoudnessMeter&&) noexcept;
  ~LoudnessMeter();

  std::size_t channels() const;
  std::uint32_t rate() const;

  // Interleaved samples, whole frames; samples of an unfinished last frame are left out.
  void add(std::span<const float> interleaved);

  std::optional<double> momentary_lufs() const;
  std::optional<double> short_term_lufs() const;
  std::optional<double> integrated_lufs() const;
  std::optional<double> loudness_range_lu() const;

  // The loudest channel's peaks over the frames of the last `add`.
  PeakLevel last_peak() const;
  // One channel's peaks over every frame added so far.
  PeakLevel channel_peak(std::size_t channel) const;
  // The loudest channel's peaks over every frame added so far.
  PeakLevel peak() const;

 private:
  struct State;
  explicit LoudnessMeter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vorn::audio
