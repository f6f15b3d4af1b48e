#include "core/analysis/mel.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "core/audio/finite.hpp"

namespace vorn::analysis {

namespace {

// The Hann window spans 800 samples centred in the 1024-point frame.
constexpr std::uint64_t kWindowLength = 800;
constexpr std::uint64_t kWindowOffset = (kTaggerFftSize - kWindowLength) / 2;  // 112
// 130 equally spaced edges from mel(0) to mel(15 kHz); the step is fixed as a number so that the edges do not
// depend on how mel(15 kHz) rounds.
constexpr float kMelEdgeStep = 27.17324f;
constexpr float kBinHz = 31.25f;  // 32000 ÷ 1024
constexpr float kPreEmphasis = 0.97f;
constexpr float kLogFloor = 0.00001f;
// Shift and scale that bring typical log energies near −1..1, as the network was trained on.
constexpr float kLogShift = 4.5f;
constexpr float kLogScale = 5.0f;

using audio::finite_or_zero;

// Position `i` (which may lie before the start or past the end) reflected into 0..length − 1 without repeating
// the edge sample; periodic with period 2 × (length − 1).
std::uint64_t reflected_index(std::int64_t i, std::uint64_t length) {
  if (length <= 1) {
    return 0;
  }
  const auto period = static_cast<std::int64_t>(2 * (length - 1));
  auto d = i % period;
  if (d < 0) {
    d += period;
  }
  const auto u = static_cast<std::uint64_t>(d);
  return u < length ? u : static_cast<std::uint64_t>(period) - u;
}

}  // namespace

float tagger_mel(float hz) { return 1127.0f * std::log(1.0f + hz / 700.0f); }

TaggerFrontEnd tagger_front_end_new() {
  TaggerFrontEnd front;
  front.window.assign(kTaggerFftSize, 0.0f);
  for (std::uint64_t n = 0; n < kWindowLength; ++n) {
    const float phase =
        2.0f * std::numbers::pi_v<float> * static_cast<float>(n) / static_cast<float>(kWindowLength - 1);
    front.window[kWindowOffset + n] = 0.5f - 0.5f * std::cos(phase);
  }

  std::vector<float> bin_mel(kTaggerBins - 1);
  for (std::uint64_t k = 0; k < bin_mel.size(); ++k) {
    bin_mel[k] = tagger_mel(kBinHz * static_cast<float>(k));
  }
  front.weights.assign(kTaggerMelBands * kTaggerBins, 0.0f);
  front.ranges.assign(kTaggerMelBands, {0, 0});
  for (std::uint64_t b = 0; b < kTaggerMelBands; ++b) {
    const float lower = static_cast<float>(b) * kMelEdgeStep;
    const float centre = static_cast<float>(b + 1) * kMelEdgeStep;
    const float upper = static_cast<float>(b + 2) * kMelEdgeStep;
    float* row = front.weights.data() + b * kTaggerBins;
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    // Bin 512, the Nyquist bin, stays 0 in every band.
    for (std::uint64_t k = 0; k < bin_mel.size(); ++k) {
      const float rising = (bin_mel[k] - lower) / (centre - lower);
      const float falling = (upper - bin_mel[k]) / (upper - centre);
      const float w = std::max(0.0f, std::min(rising, falling));
      row[k] = w;
      if (w != 0.0f) {
        if (end == 0) {
          first = k;
        }
        end = k + 1;
      }
    }
    front.ranges[b] = {first, end};
  }
  front.fft = audio::fresh_fft_plan(kTaggerFftSize, audio::FftDirection::Forward);
  return front;
}

std::vector<float> tagger_mel_spectrogram(const TaggerFrontEnd& front_end, std::span<const float> samples) {
  const std::uint64_t n = samples.size();
  const std::uint64_t frames = n == 0 ? 1 : (n - 1) / kTaggerHop + 1;
  std::vector<float> out(kTaggerMelBands * frames, 0.0f);
  if (n < 2) {
    return out;
  }

  const std::uint64_t length = n - 1;
  std::vector<float> emphasised(length);
  for (std::uint64_t i = 0; i < length; ++i) {
    emphasised[i] = finite_or_zero(samples[i + 1]) - kPreEmphasis * finite_or_zero(samples[i]);
  }

  std::vector<std::complex<float>> buffer(kTaggerFftSize);
  std::vector<float> power(kTaggerBins);
  constexpr auto kHalfFrame = static_cast<std::int64_t>(kTaggerFftSize / 2);
  for (std::uint64_t t = 0; t < frames; ++t) {
    // Each frame is centred on emphasised sample 320 × t.
    const std::int64_t start = static_cast<std::int64_t>(kTaggerHop * t) - kHalfFrame;
    if (start >= 0 && static_cast<std::uint64_t>(start) + kTaggerFftSize <= length) {
      // Wholly inside: no reflection, so no division per sample.
      const float* from = emphasised.data() + start;
      for (std::uint64_t j = 0; j < kTaggerFftSize; ++j) buffer[j] = {from[j] * front_end.window[j], 0.0f};
    } else {
      for (std::uint64_t j = 0; j < kTaggerFftSize; ++j) {
        const float y = emphasised[reflected_index(start + static_cast<std::int64_t>(j), length)];
        buffer[j] = {y * front_end.window[j], 0.0f};
      }
    }
    front_end.fft->process(buffer);
    for (std::uint64_t k = 0; k < kTaggerBins; ++k) {
      const float re = buffer[k].real();
      const float im = buffer[k].imag();
      power[k] = re * re + im * im;
    }
    for (std::uint64_t b = 0; b < kTaggerMelBands; ++b) {
      const auto [first, end] = front_end.ranges[b];
      const float* row = front_end.weights.data() + b * kTaggerBins;
      float energy = 0.0f;
      for (std::uint64_t k = first; k < end; ++k) {
        energy += row[k] * power[k];
      }
      out[b * frames + t] = (std::log(energy + kLogFloor) + kLogShift) / kLogScale;
    }
  }
  return out;
}

}  // namespace vorn::analysis
