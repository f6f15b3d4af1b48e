#include "core/analysis/spectral.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <tuple>
#include <utility>

#include "core/analysis/logarithms.hpp"
#include "core/analysis/mono_mix.hpp"
#include "core/analysis/ring_window.hpp"

namespace vorn::analysis {

namespace {

using Complex = std::complex<float>;

constexpr float kFrameSeconds = 0.085f;
constexpr std::uint64_t kMinFrameSize = 1024;
constexpr float kFlatnessLowHz = 60.0f;
constexpr float kFlatnessHighHz = 10000.0f;
constexpr float kMaxPitchHz = 1000.0f;  // the shortest lag is rate ÷ 1000
constexpr float kMinPitchHz = 38.0f;    // the longest lag is rate ÷ 38
constexpr float kLevelFramesPerSecond = 100.0f;
constexpr float kOnsetFrameSeconds = 0.023f;
constexpr std::uint64_t kMinOnsetFrameInput = 64;
constexpr std::uint64_t kMinOnsetFrameSize = 256;
constexpr std::uint64_t kPassageSeconds = 10;

constexpr float kLevelFloor = 1e-10f;  // keeps the level's logarithm finite
constexpr float kPowerFloor = 1e-12f;
constexpr float kOnsetMagnitudeScale = 100.0f;
constexpr std::uint64_t kOnsetMaxFilterReach = 2;  // bins either side of the previous spectrum's maximum filter
constexpr float kPitchThreshold = 0.2f;            // the first lag below this normalised difference is taken

// The octave bands' lower edges; each band ends where the next begins, the last at 16 kHz.
constexpr std::array<float, kOctaveBands + 1> kBandEdgesHz{30, 60, 120, 250, 500, 1000, 2000, 4000, 8000, 16000};

// B-weighting: the amplitude response's poles and its value at 1 kHz, which it is normalised to.
constexpr float kPoleHigh = 12194.0f;
constexpr float kPoleLow = 20.6f;
constexpr float kPoleMid = 158.5f;
constexpr float kGainAt1k = 0.98065656f;

// Truncates toward zero and saturates; negative values and NaN give 0.
std::uint64_t to_count(float value) {
  if (!(value > 0.0f)) {
    return 0;
  }
  if (value >= 18446744073709551616.0f) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(value);
}

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

// Symmetric Hann over `size` values: zero at both ends.
std::vector<float> hann(std::uint64_t size) {
  std::vector<float> w(size);
  const float span = static_cast<float>(size > 1 ? size - 1 : 1);
  for (std::uint64_t i = 0; i < size; ++i) {
    w[i] = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / span);
  }
  return w;
}

std::uint64_t onset_frame_size_for(float rate) {
  const std::uint64_t x = std::max(kMinOnsetFrameInput, to_count(kOnsetFrameSeconds * rate));
  const std::uint64_t upper = std::bit_ceil(x);
  // The nearer power of two, the upper one on a tie.
  const std::uint64_t nearer = upper - x <= x - upper / 2 ? upper : upper / 2;
  return std::max(kMinOnsetFrameSize, nearer);
}

float b_weighting_power(float f) {
  if (f == 0.0f) {
    return 0.0f;
  }
  const float f2 = f * f;
  const float amplitude =
      kPoleHigh * kPoleHigh * (f * f * f) /
      ((f2 + kPoleLow * kPoleLow) * std::sqrt(f2 + kPoleMid * kPoleMid) * (f2 + kPoleHigh * kPoleHigh)) / kGainAt1k;
  return amplitude * amplitude;
}

std::uint8_t band_of(float f) {
  for (std::size_t b = 0; b < kOctaveBands; ++b) {
    if (f >= kBandEdgesHz[b] && f < kBandEdgesHz[b + 1]) {
      return static_cast<std::uint8_t>(b);
    }
  }
  return SpectralAnalysis::kNoBand;
}

// |X|² in place of each bin X: the spectrum of the autocorrelation.
void to_power(std::span<Complex> spectrum) {
  for (auto& v : spectrum) {
    v = {v.real() * v.real() + v.imag() * v.imag(), 0.0f};
  }
}

// The window's own autocorrelation, through the same unscaled transforms as a frame's, so that dividing one by the
// other cancels both the window's shape and the transforms' scale.
std::vector<float> window_autocorrelation(const SpectralAnalysis& a) {
  const std::uint64_t n = a.frame_size;
  std::vector<float> buffer(2 * n, 0.0f);
  std::copy(a.window.begin(), a.window.end(), buffer.begin());
  std::vector<Complex> spectrum(a.forward_padded->bins());
  a.forward_padded->forward(buffer, spectrum);
  to_power(spectrum);
  a.inverse_padded->inverse(spectrum, buffer);
  const float floor = std::max(buffer[0], 1e-12f) * 1e-9f;
  std::vector<float> w(n);
  for (std::uint64_t t = 0; t < n; ++t) {
    w[t] = std::max(buffer[t], floor);
  }
  return w;
}

void onset_frame(SpectralAnalysis& a) {
  const std::uint64_t m = a.onset_frame_size;
  window_ring(a.onset_ring, a.onset_at, a.onset_window, a.onset_frame);
  a.onset_forward->forward(a.onset_frame, a.onset_spectrum);

  const std::uint64_t last_bin = m / 2;
  if (a.current_log_spectrum.empty()) {
    a.current_log_spectrum.resize(last_bin + 1);
  }
  for (std::uint64_t k = 0; k <= last_bin; ++k) {
    const Complex x = a.onset_spectrum[k];
    const float magnitude = std::sqrt(x.real() * x.real() + x.imag() * x.imag());
    a.current_log_spectrum[k] = magnitude * kOnsetMagnitudeScale + 1.0f;
  }
  log_in_place(a.current_log_spectrum);

  bool produced = false;
  float flux = 0;
  if (!a.previous_log_spectrum.empty()) {
    produced = true;
    // Comparing with the largest nearby previous value keeps vibrato and slow glides from reading as attacks.
    const float* previous = a.previous_log_spectrum.data();
    const auto neighbourhood_at_edge = [&](std::uint64_t k) {
      const std::uint64_t from = k >= kOnsetMaxFilterReach ? k - kOnsetMaxFilterReach : 0;
      const std::uint64_t to = std::min(k + kOnsetMaxFilterReach, last_bin);
      float neighbourhood = previous[from];
      for (std::uint64_t j = from + 1; j <= to; ++j) neighbourhood = std::max(neighbourhood, previous[j]);
      return neighbourhood;
    };
    static_assert(kOnsetMaxFilterReach == 2, "the inner bins' maximum is written out for five values");
    for (std::uint64_t k = 0; k <= last_bin; ++k) {
      // The same left-to-right maximum as at the edges, unrolled where the whole neighbourhood exists.
      const float neighbourhood =
          k >= 2 && k + 2 <= last_bin
              ? std::max(std::max(std::max(std::max(previous[k - 2], previous[k - 1]), previous[k]), previous[k + 1]),
                         previous[k + 2])
              : neighbourhood_at_edge(k);
      flux += std::max(a.current_log_spectrum[k] - neighbourhood, 0.0f);
    }
  }
  std::swap(a.previous_log_spectrum, a.current_log_spectrum);

  const std::uint64_t index = a.onset_frames + a.onset_offset;
  ++a.onset_frames;
  if (produced) {
    if (a.onset.size() <= index) {
      a.onset.resize(index + 1, 0.0f);
    }
    a.onset[index] = flux;
  }
}

// YIN-style pitch search on the frame's autocorrelation, normalised by the window's. `padded_spectrum` holds the
// power spectrum of the zero-padded frame. Returns (periodicity, pitch in Hz).
std::pair<float, float> pitch_of_frame(SpectralAnalysis& a) {
  const auto& buffer = a.padded;
  a.inverse_padded->inverse(a.padded_spectrum, a.padded);

  const auto& w = a.window_autocorrelation;
  const float energy = buffer[0] / w[0];
  if (energy <= 1e-12f) {
    return {0.0f, 0.0f};
  }

  // d′(τ) lives at index τ − 1, for τ = 1 .. max_lag + 1.
  const std::uint64_t last_lag = a.max_lag + 1;
  auto& dn = a.normalised_difference;
  dn.assign(last_lag, 0.0f);
  float running = 0;
  for (std::uint64_t tau = 1; tau <= last_lag; ++tau) {
    const float rho = (buffer[tau] / w[tau]) / energy;
    const float d = 2.0f * (1.0f - rho);
    running += d;
    dn[tau - 1] = running > 1e-12f ? d * static_cast<float>(tau) / running : 1.0f;
  }
  auto at = [&dn](std::uint64_t tau) { return dn[tau - 1]; };

  std::uint64_t chosen = 0;
  for (std::uint64_t tau = a.min_lag; tau <= last_lag; ++tau) {
    if (at(tau) < kPitchThreshold) {
      chosen = tau;
      break;
    }
  }
  if (chosen == 0) {
    chosen = a.min_lag;
    for (std::uint64_t tau = a.min_lag + 1; tau <= last_lag; ++tau) {
      if (std::strong_order(at(tau), at(chosen)) < 0) {
        chosen = tau;
      }
    }
  }
  while (chosen + 1 <= last_lag && at(chosen + 1) < at(chosen)) {
    ++chosen;
  }

  float shift = 0;
  if (chosen > 1 && chosen < last_lag) {
    const float left = at(chosen - 1);
    const float mid = at(chosen);
    const float right = at(chosen + 1);
    const float den = left - 2.0f * mid + right;
    if (std::fabs(den) > 1e-9f) {
      shift = std::clamp((left - right) * 0.5f / den, -0.5f, 0.5f);
    }
  }
  return {std::max(1.0f - at(chosen), 0.0f), a.rate / (static_cast<float>(chosen) + shift)};
}

void spectral_frame(SpectralAnalysis& a) {
  const std::uint64_t n = a.frame_size;
  // The previous frame's autocorrelation fills the padding.
  std::fill(a.padded.begin() + static_cast<std::ptrdiff_t>(n), a.padded.end(), 0.0f);
  window_ring(a.ring, a.ring_at, a.window, std::span(a.padded).first(n));
  a.forward_padded->forward(a.padded, a.padded_spectrum);
  to_power(a.padded_spectrum);

  // Bin k of the frame's N-point spectrum is bin 2k of the padded one.
  const auto power_at = [&a](std::uint64_t k) { return a.padded_spectrum[2 * k].real(); };
  SpectralFrame frame;
  for (std::uint64_t k = 0; k <= n / 2; ++k) {
    frame.power += power_at(k);
  }
  // Each band's bins are one run (bands follow frequency), summed in a register and stored once: the same
  // additions in the same order as adding into the band's slot bin by bin.
  for (std::uint64_t k = 0; k <= n / 2;) {
    const std::uint8_t band = a.band_of_bin[k];
    float energy = 0;
    for (; k <= n / 2 && a.band_of_bin[k] == band; ++k) {
      energy += a.band_weight[k] * power_at(k);
    }
    if (band < kOctaveBands) {
      frame.band_energy[band] += energy;
    }
  }
  LogSum log_sum;
  double power_sum = 0;
  std::uint64_t flat_bins = 0;
  for (std::uint64_t k = a.flatness_lo; k <= a.flatness_hi; ++k) {
    const double floored = static_cast<double>(power_at(k)) + static_cast<double>(kPowerFloor);
    log_sum.add(floored);
    power_sum += floored;
    ++flat_bins;
  }
  if (flat_bins != 0) {
    const auto count = static_cast<double>(flat_bins);
    frame.flatness = static_cast<float>(std::exp(log_sum.sum() / count) / (power_sum / count));
  }
  std::tie(frame.periodicity, frame.pitch_hz) = pitch_of_frame(a);
  a.frames.push_back(frame);
}

// Copies `samples` into `ring` from `at` on, wrapping at its end; returns where the next sample goes.
std::uint64_t copy_into_ring(std::vector<float>& ring, std::uint64_t at, std::span<const float> samples) {
  while (!samples.empty()) {
    const std::size_t run = std::min<std::size_t>(samples.size(), ring.size() - at);
    std::copy_n(samples.data(), run, ring.begin() + static_cast<std::ptrdiff_t>(at));
    samples = samples.subspan(run);
    at += run;
    if (at == ring.size()) at = 0;
  }
  return at;
}

// The level and onset envelopes, in runs that end where a level frame or an onset frame falls due, so that each
// happens after exactly the samples it did when they came one at a time.
void push_levels_and_onsets(SpectralAnalysis& a, std::span<const float> mono) {
  while (!mono.empty() && a.level.size() < SpectralAnalysis::kMaxLevelFrames) {
    const std::size_t run = std::min<std::uint64_t>({mono.size(), a.level_hop - a.level_count, a.onset_due});
    const auto part = mono.first(run);
    double level_sum = a.level_sum;
    for (const float s : part) level_sum += static_cast<double>(s) * static_cast<double>(s);
    a.level_sum = level_sum;
    a.level_count += run;
    if (a.level_count >= a.level_hop) {
      a.level.push_back(static_cast<float>(a.level_sum / static_cast<double>(a.level_count)) + kLevelFloor);
      a.level_sum = 0;
      a.level_count = 0;
    }
    a.onset_at = copy_into_ring(a.onset_ring, a.onset_at, part);
    a.onset_written += run;
    a.onset_due -= run;
    if (a.onset_due == 0) {
      onset_frame(a);
      a.onset_due = a.level_hop;
    }
    mono = mono.subspan(run);
  }
}

// The spectral frames: the first once the ring is full, then one every half frame.
void push_spectral_frames(SpectralAnalysis& a, std::span<const float> mono) {
  const std::uint64_t n = a.frame_size;
  while (!mono.empty() && a.frames.size() < SpectralAnalysis::kMaxFrames) {
    const std::uint64_t due = a.ring_written < n ? n - a.ring_written : n / 2 - a.since_frame;
    const std::size_t run = std::min<std::uint64_t>(mono.size(), due);
    a.ring_at = copy_into_ring(a.ring, a.ring_at, mono.first(run));
    a.ring_written += run;
    a.since_frame += run;
    if (run == due) {
      a.since_frame = 0;
      spectral_frame(a);
    }
    mono = mono.subspan(run);
  }
}

}  // namespace

SpectralAnalysis spectral_analysis_new(std::uint32_t sample_rate) {
  SpectralAnalysis a;
  const float r = static_cast<float>(std::max<std::uint32_t>(sample_rate, 1));
  a.rate = r;

  const std::uint64_t n = std::max(kMinFrameSize, std::bit_ceil(to_count(kFrameSeconds * r)));
  a.frame_size = n;
  const float bin_width = r / static_cast<float>(n);
  a.flatness_hi = std::min(to_count(kFlatnessHighHz / bin_width), n / 2);
  a.flatness_lo = std::min<std::uint64_t>(std::max<std::uint64_t>(1, to_count(std::ceil(kFlatnessLowHz / bin_width))),
                                          a.flatness_hi);
  a.min_lag = std::max<std::uint64_t>(2, to_count(r / kMaxPitchHz));
  a.max_lag = std::max(a.min_lag, std::min(to_count(r / kMinPitchHz), n - 3));
  a.level_hop = std::max<std::uint64_t>(1, to_count(std::round(r / kLevelFramesPerSecond)));
  a.onset_frame_size = onset_frame_size_for(r);
  a.onset_offset = a.onset_frame_size / (2 * a.level_hop);

  a.forward_padded = audio::cached_real_fft_plan(2 * n, audio::FftDirection::Forward);
  a.inverse_padded = audio::cached_real_fft_plan(2 * n, audio::FftDirection::Inverse);
  a.onset_forward = audio::cached_real_fft_plan(a.onset_frame_size, audio::FftDirection::Forward);

  a.window = hann(n);
  a.window_autocorrelation = window_autocorrelation(a);
  a.band_weight.resize(n / 2 + 1);
  a.band_of_bin.resize(n / 2 + 1);
  for (std::uint64_t k = 0; k <= n / 2; ++k) {
    const float f = static_cast<float>(k) * bin_width;
    a.band_weight[k] = b_weighting_power(f);
    a.band_of_bin[k] = band_of(f);
  }
  a.ring.assign(n, 0.0f);
  a.padded.resize(2 * n);
  a.padded_spectrum.resize(a.forward_padded->bins());
  a.normalised_difference.reserve(a.max_lag + 1);

  a.onset_ring.assign(a.onset_frame_size, 0.0f);
  a.onset_due = a.onset_frame_size;
  a.onset_window = hann(a.onset_frame_size);
  a.onset_frame.resize(a.onset_frame_size);
  a.onset_spectrum.resize(a.onset_forward->bins());

  a.passages = passage_keeper_new(kPassageSeconds * std::max<std::uint64_t>(sample_rate, 1));
  return a;
}

void spectral_analysis_push(SpectralAnalysis& a, std::span<const float> samples, std::uint64_t channels) {
  spectral_analysis_push_frames(a, samples, channels);
  spectral_analysis_push_envelopes(a, a.mono);
}

void spectral_analysis_push_frames(SpectralAnalysis& a, std::span<const float> samples, std::uint64_t channels) {
  channels = std::max<std::uint64_t>(channels, 1);
  if (channels == 2) {
    const std::uint64_t frame_count = samples.size() / 2;
    for (std::uint64_t f = 0; f < frame_count; ++f) {
      const float left = finite_or_zero(samples[2 * f]);
      const float right = finite_or_zero(samples[2 * f + 1]);
      const float mid = (left + right) * 0.5f;
      const float side = (left - right) * 0.5f;
      a.mid_energy += static_cast<double>(mid * mid);
      a.side_energy += static_cast<double>(side * side);
    }
  }
  // The mix, the passages and the spectral frames each keep state of their own, so the block may go through them
  // one after another rather than a sample through all of them at a time.
  mix_to_mono(samples, channels, a.mono);
  const std::span<const float> mono(a.mono);
  passage_keeper_push(a.passages, mono);
  push_spectral_frames(a, mono);
}

void spectral_analysis_push_envelopes(SpectralAnalysis& a, std::span<const float> mono) {
  push_levels_and_onsets(a, mono);
}

}  // namespace vorn::analysis
