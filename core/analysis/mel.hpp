#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/audio/fft.hpp"

namespace vorn::analysis {

// The sound tagger reads 32 kHz audio through a 1024-point FFT with a 320-sample hop (10 ms).
inline constexpr std::uint32_t kTaggerSampleRate = 32000;
inline constexpr std::uint64_t kTaggerFftSize = 1024;
inline constexpr std::uint64_t kTaggerHop = 320;
inline constexpr std::uint64_t kTaggerMelBands = 128;
inline constexpr std::uint64_t kTaggerBins = kTaggerFftSize / 2 + 1;  // 513

// The fixed front end of the sound tagger: window, mel weights and FFT plan. Built once per loaded tagger
// model and only read afterwards, so any number of threads may share one.
struct TaggerFrontEnd {
  std::vector<float> window;   // 1024 values: a symmetric 800-point Hann window at positions 112..911
  std::vector<float> weights;  // 128 rows of 513 bins, row-major: weights[band * 513 + bin]
  // Per band, the bins [first, end) that can hold a non-zero weight; first = end for a band without any.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  std::shared_ptr<const audio::FftPlan> fft;  // forward, 1024 points, planned for this front end alone
};

// Mel scale of the tagger's bands: 1127 × ln(1 + f ÷ 700).
float tagger_mel(float hz);

// Builds the front end: 128 unnormalised triangles on the mel scale from 0 Hz to 15 kHz. Never fails.
TaggerFrontEnd tagger_front_end_new();

// The log-mel spectrogram of a mono 32 kHz clip of n samples: 128 bands × T frames, band-major (value of band
// b at frame t at index b × T + t), T = (max(n − 1, 0) div 320) + 1. Values are (ln(E + 1e-5) + 4.5) ÷ 5 of
// the band energy E of each pre-emphasised, reflect-padded frame; clips shorter than 2 samples give zeros.
// Non-finite samples count as 0. Never fails.
std::vector<float> tagger_mel_spectrogram(const TaggerFrontEnd& front_end, std::span<const float> samples);

}  // namespace vorn::analysis
