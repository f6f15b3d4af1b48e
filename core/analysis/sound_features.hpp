#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/analysis/chroma.hpp"
#include "core/analysis/features.hpp"
#include "core/analysis/high_ring.hpp"
#include "core/analysis/low_pitch.hpp"
#include "core/analysis/spectral.hpp"
#include "core/audio/fft.hpp"
#include "core/audio/resample.hpp"

namespace vorn::analysis {

// Listens to one file while the decoding pass reads it and describes its sound afterwards: tempo, key, spectral
// profile, what the sound tagger heard, the instrument group, the onset and beat strips, chroma and tone.
// Everything is gathered in the one pass; the work per file is bounded whatever its length.

inline constexpr std::size_t kFeatureFftSize = 4096;
inline constexpr std::size_t kToneBands = 16;
inline constexpr std::uint8_t kNoToneBand = 255;

// How the beat model may listen to a file; chosen per file by the scan.
enum class BeatMode : std::uint8_t {
  Always = 0,   // whenever the file has six seconds of sound
  IfDrums = 1,  // only when the sound is heard as drums with some punch
  Never = 2,
  Loop = 3,  // files of 1.5 s to 60 s, looped to 24 s first
};

// The tone band of each of the 2048 lower FFT bins at one sample rate: 16 logarithmically equal bands from
// 30 Hz to 16 kHz, or kNoToneBand. Computed once per rate and shared.
using ToneBandTable = std::array<std::uint8_t, kFeatureFftSize / 2>;
std::shared_ptr<const ToneBandTable> tone_band_table(std::uint32_t sample_rate);

// The state of one file's listening. Made by `sound_features_new`, fed by `sound_features_push` and consumed by
// `sound_features_finish`; the fields are open for reading, not for the caller to set.
struct SoundFeatureAccumulator {
  static constexpr std::size_t kMaxHops = 48'000;  // 480 s of the 10 ms energy envelope
  static constexpr std::uint64_t kMaxSpectra = 5000;
  static constexpr std::uint64_t kBeatLimit = 2'646'000;  // 120 s at 22050 Hz

  SpectralAnalysis analysis;
  std::vector<float> mono;         // the levels part's mono mix of the current block
  std::vector<float> chroma_mono;  // the same mix, made again by the chroma part when the parts run apart
  std::vector<float> onset_strength;
  std::vector<float> log_energy;
  std::vector<float> window;
  std::vector<float> frame;
  std::vector<float> windowed;                // the frame windowed and zero-padded to kFeatureFftSize
  std::vector<std::complex<float>> spectrum;  // its kFeatureFftSize / 2 + 1 bins
  std::optional<ChromaAccumulator> chroma;
  std::vector<std::pair<float, double>> frame_noise;  // per spectrum: flatness, power from 40 Hz to 12 kHz
  std::optional<std::vector<float>> beat_audio;       // mono, at 22050 Hz
  std::optional<audio::Resampler> beat_resampler;
  LowPitchTracker low_pitch{1};
  HighRingMeter high_ring{1, 1};
  std::shared_ptr<const audio::RealFftPlan> fft;
  std::shared_ptr<const ToneBandTable> band_of_bin;
  std::uint64_t hop = 1;
  std::uint64_t hop_count = 0;
  double hop_sum = 0;
  std::uint64_t frames_done = 0;  // spectra computed
  std::array<double, 12> pitch_class_energy{};
  double low_energy = 0;
  double voice_energy = 0;
  double high_energy = 0;
  double total_energy = 0;
  double centroid_sum = 0;
  double noisiness_sum = 0;
  std::uint64_t noisiness_frames = 0;
  std::array<double, kToneBands> band_energy{};
  float rate = 1;
  std::uint32_t sample_rate = 0;
  float previous_sample = 0;
  float previous_log_energy = -23.0f;
  BeatMode beat_mode = BeatMode::Never;
};

// Never fails. Asks for the beat model (loading it on first use) unless the mode is Never.
SoundFeatureAccumulator sound_features_new(std::uint32_t sample_rate, BeatMode beat_mode);

// Feeds one decoded block of interleaved samples; a trailing partial frame is ignored.
void sound_features_push(SoundFeatureAccumulator& accumulator, std::span<const float> samples, std::uint64_t channels);

// `sound_features_push` in three parts that share no field they change, for a caller that runs each on a thread of
// its own. Each part must see every block, in order; the blocks' order across the parts does not matter, and
// `sound_features_finish` may start once all three are done. What each part changes:
//   spectra: the frame side of `analysis` (the frames, pitch, stereo energies and passages of the sound summary,
//            as `spectral_analysis_push_frames` changes them);
//   levels:  `mono`, the envelope side of `analysis` (its level and onset envelopes), the energy envelope, the
//            4096-sample spectra with their sums, shares and noisiness, the low pitch, the high band's ring and the
//            beat audio: every field but the frame side of `analysis`, `chroma` and `chroma_mono`;
//   chroma:  `chroma` and its own mono mix, `chroma_mono`.
// All three only read the settings `sound_features_new` made and the shared plans and tables.
void sound_features_push_spectra(SoundFeatureAccumulator& accumulator, std::span<const float> samples,
                                 std::uint64_t channels);
void sound_features_push_levels(SoundFeatureAccumulator& accumulator, std::span<const float> samples,
                                std::uint64_t channels);
void sound_features_push_chroma(SoundFeatureAccumulator& accumulator, std::span<const float> samples,
                                std::uint64_t channels);

// Consumes the accumulator. `passage_limit` is how many loud passages the sound tagger hears (0 switches it
// off). Never fails: a missing or failing model only leaves its fields empty.
SoundFeatures sound_features_finish(SoundFeatureAccumulator accumulator, std::uint64_t passage_limit);

// The reason given when the sound is not clear enough to name: "Not clear enough to name; nearest is Keys".
std::string unclear_sound_reason(lexicon::TrackGroup nearest);

}  // namespace vorn::analysis
