#include "core/audio/loudness_meter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <ebur128.h>

#include "core/audio/bessel.hpp"

namespace vorn::audio {

namespace {

// The true-peak interpolator: a sinc cut at half the input rate, `kTaps` input samples long, under a Kaiser window
// of `kKaiserBeta`. Each of the factor - 1 phases between two samples is its own set of taps, normalised to a gain
// of 1 at DC; phase 0 is the sample itself and is read as the sample peak.
constexpr std::size_t kTaps = 32;
constexpr std::size_t kHistory = kTaps - 1;  // samples kept from one block for the next
constexpr std::size_t kLookAhead = kTaps / 2;
constexpr double kKaiserBeta = 5.0;
constexpr std::uint32_t kHighRate = 96000;  // from here up, 4 times oversampling reaches as far above 20 kHz
constexpr std::size_t kLowRatePhases = 7;   // 8 times
constexpr std::size_t kHighRatePhases = 3;  // 4 times

// Eight output positions side by side, in GCC's portable vector type (two SSE registers, or one AVX register).
constexpr std::size_t kLanes = 8;
using Lanes = float __attribute__((vector_size(kLanes * sizeof(float))));

// Taps laid out tap by tap, the phases of one tap side by side: coefficients[tap * phases + phase - 1]. Tap j
// weighs input sample j of a window whose point of interest lies between samples kLookAhead - 1 and kLookAhead.
std::vector<float> interpolator_taps(std::size_t phases) {
  const std::size_t factor = phases + 1;
  std::vector<float> out(kTaps * phases);
  const double half = static_cast<double>(kTaps) / 2.0;
  const double window_norm = bessel_i0(kKaiserBeta);
  for (std::size_t p = 1; p < factor; ++p) {
    const double fraction = static_cast<double>(p) / static_cast<double>(factor);
    std::array<double, kTaps> taps{};
    double sum = 0;
    for (std::size_t j = 0; j < kTaps; ++j) {
      const double u = fraction + half - 1.0 - static_cast<double>(j);  // distance from the point, in samples
      const double sinc = std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
      const double r = u / half;
      const double window = bessel_i0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / window_norm;
      taps[j] = sinc * window;
      sum += taps[j];
    }
    for (std::size_t j = 0; j < kTaps; ++j) out[j * phases + p - 1] = static_cast<float>(taps[j] / sum);
  }
  return out;
}

const std::vector<float>& taps_for(std::size_t phases) {
  static const std::vector<float> low = interpolator_taps(kLowRatePhases);
  static const std::vector<float> high = interpolator_taps(kHighRatePhases);
  return phases == kLowRatePhases ? low : high;
}

// The largest magnitude among the interpolated points of `windows` windows starting at x[0], x[1], ...; x holds
// windows + kTaps - 1 samples.
template <std::size_t Phases>
[[gnu::always_inline]] inline float interpolated_peak(const float* coefficients, const float* x, std::size_t windows) {
  Lanes top = {};
  std::size_t s = 0;
  for (; s + kLanes <= windows; s += kLanes) {
    std::array<Lanes, Phases> acc{};
    for (std::size_t j = 0; j < kTaps; ++j) {
      Lanes v;
      std::memcpy(&v, x + s + j, sizeof v);
      const float* c = coefficients + j * Phases;
#pragma GCC unroll 8
      for (std::size_t p = 0; p < Phases; ++p) acc[p] += c[p] * v;
    }
#pragma GCC unroll 8
    for (std::size_t p = 0; p < Phases; ++p) {
      const Lanes magnitude = acc[p] < 0 ? -acc[p] : acc[p];
      top = magnitude > top ? magnitude : top;  // a NaN lane never wins
    }
  }
  float best = 0;
  for (std::size_t l = 0; l < kLanes; ++l) best = std::max(best, top[l]);
  for (; s < windows; ++s) {
    std::array<float, Phases> acc{};
    for (std::size_t j = 0; j < kTaps; ++j) {
      for (std::size_t p = 0; p < Phases; ++p) acc[p] += coefficients[j * Phases + p] * x[s + j];
    }
    for (const float a : acc) best = std::max(best, std::fabs(a));
  }
  return best;
}

// The same loops compiled for AVX2 where the processor has it. With eight lanes in one register instead of two, the
// accumulators of every phase stay in registers, which more than triples the speed. Both copies do the same float
// operations in the same order (AVX2 brings no fused multiply-add), so they give the same bits.
template <std::size_t Phases>
float interpolated_peak_sse(const float* coefficients, const float* x, std::size_t windows) {
  return interpolated_peak<Phases>(coefficients, x, windows);
}

template <std::size_t Phases>
[[gnu::target("avx2")]] float interpolated_peak_avx2(const float* coefficients, const float* x, std::size_t windows) {
  return interpolated_peak<Phases>(coefficients, x, windows);
}

float interpolated_peak(std::size_t phases, const float* x, std::size_t windows) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  const float* c = taps_for(phases).data();
  float peak = 0;
  if (phases == kLowRatePhases) {
    peak = avx2 ? interpolated_peak_avx2<kLowRatePhases>(c, x, windows)
                : interpolated_peak_sse<kLowRatePhases>(c, x, windows);
  } else {
    peak = avx2 ? interpolated_peak_avx2<kHighRatePhases>(c, x, windows)
                : interpolated_peak_sse<kHighRatePhases>(c, x, windows);
  }
  // Samples near the largest float can sum past it; such a signal is full of overs anyway.
  return std::isfinite(peak) ? peak : std::numeric_limits<float>::max();
}

struct ChannelPeaks {
  std::vector<float> window = std::vector<float>(kHistory, 0.0f);  // the last kHistory samples, zero at the start
  float sample = 0;
  float interpolated = 0;
  float last_sample = 0;
  float last_interpolated = 0;
};

struct StateDeleter {
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using Ebur128 = std::unique_ptr<ebur128_state, StateDeleter>;

// The library's own map counts the first six channels as L, R, C, LFE (left out), Ls, Rs and ignores the rest.
// Beyond six we count them too: in 7.1 the last two are the side surrounds, weighted like Ls and Rs as the usual
// players weight them; other extra channels count at full weight, like the centre.
void map_extra_channels(ebur128_state* meter, std::size_t channels) {
  constexpr std::size_t kSevenOne = 8;
  for (std::size_t c = 6; c < channels; ++c) {
    int role = EBUR128_CENTER;
    if (channels == kSevenOne) role = c == 6 ? EBUR128_LEFT_SURROUND : EBUR128_RIGHT_SURROUND;
    ebur128_set_channel(meter, static_cast<unsigned>(c), role);
  }
}

std::optional<double> finite(int status, double value) {
  if (status != EBUR128_SUCCESS || !std::isfinite(value)) return std::nullopt;
  return value;
}

PeakLevel level(float sample, float interpolated) { return {sample, std::max<double>(sample, interpolated)}; }

}  // namespace

struct LoudnessMeter::State {
  std::size_t channels = 1;
  std::uint32_t rate = 0;
  std::size_t phases = kLowRatePhases;
  Ebur128 loudness;
  bool loudness_failed = false;  // the library ran out of memory; its readings are no longer whole
  std::vector<ChannelPeaks> peaks;
  std::vector<float> clean;  // the block with non-finite samples zeroed
};

LoudnessMeter::LoudnessMeter(std::unique_ptr<State> state) : state_(std::move(state)) {}
LoudnessMeter::LoudnessMeter(LoudnessMeter&&) noexcept = default;
LoudnessMeter& LoudnessMeter::operator=(LoudnessMeter&&) noexcept = default;
LoudnessMeter::~LoudnessMeter() = default;

Result<LoudnessMeter> LoudnessMeter::create(std::size_t channels, std::uint32_t rate) {
  const auto refuse = [&] {
    return std::unexpected(CoreError{error::Message{"Loudness can't be measured for " + std::to_string(channels) +
                                                    " channels at " + std::to_string(rate) + " Hz."}});
  };
  if (channels == 0 || rate == 0 || channels > std::numeric_limits<unsigned>::max()) return refuse();
  Ebur128 loudness(ebur128_init(static_cast<unsigned>(channels), rate, EBUR128_MODE_I | EBUR128_MODE_LRA));
  if (!loudness) return refuse();
  map_extra_channels(loudness.get(), channels);
  auto state = std::make_unique<State>();
  state->channels = channels;
  state->rate = rate;
  state->phases = rate < kHighRate ? kLowRatePhases : kHighRatePhases;
  state->loudness = std::move(loudness);
  state->peaks.resize(channels);
  return LoudnessMeter(std::move(state));
}

std::size_t LoudnessMeter::channels() const { return state_->channels; }
std::uint32_t LoudnessMeter::rate() const { return state_->rate; }

void LoudnessMeter::add(std::span<const float> interleaved) {
  State& s = *state_;
  const std::size_t frames = interleaved.size() / s.channels;
  s.clean.resize(frames * s.channels);
  for (std::size_t i = 0; i < s.clean.size(); ++i) {
    const float x = interleaved[i];
    s.clean[i] = std::isfinite(x) ? x : 0.0f;
  }
  for (ChannelPeaks& c : s.peaks) c.last_sample = c.last_interpolated = 0;
  if (frames == 0) return;

  if (!s.loudness_failed && ebur128_add_frames_float(s.loudness.get(), s.clean.data(), frames) != EBUR128_SUCCESS) {
    s.loudness_failed = true;
  }
  for (std::size_t ch = 0; ch < s.channels; ++ch) {
    ChannelPeaks& c = s.peaks[ch];
    c.window.resize(kHistory + frames);
    float sample = 0;
    for (std::size_t f = 0; f < frames; ++f) {
      const float x = s.clean[f * s.channels + ch];
      c.window[kHistory + f] = x;
      sample = std::max(sample, std::fabs(x));
    }
    const float between = interpolated_peak(s.phases, c.window.data(), frames);
    c.last_sample = sample;
    c.last_interpolated = between;
    c.sample = std::max(c.sample, sample);
    c.interpolated = std::max(c.interpolated, between);
    std::copy(c.window.end() - kHistory, c.window.end(), c.window.begin());
    c.window.resize(kHistory);
  }
}

std::optional<double> LoudnessMeter::momentary_lufs() const {
  if (state_->loudness_failed) return std::nullopt;
  double value = 0;
  const int status = ebur128_loudness_momentary(state_->loudness.get(), &value);
  return finite(status, value);
}

std::optional<double> LoudnessMeter::short_term_lufs() const {
  if (state_->loudness_failed) return std::nullopt;
  double value = 0;
  const int status = ebur128_loudness_shortterm(state_->loudness.get(), &value);
  return finite(status, value);
}

std::optional<double> LoudnessMeter::integrated_lufs() const {
  if (state_->loudness_failed) return std::nullopt;
  double value = 0;
  const int status = ebur128_loudness_global(state_->loudness.get(), &value);
  return finite(status, value);
}

std::optional<double> LoudnessMeter::loudness_range_lu() const {
  if (state_->loudness_failed) return std::nullopt;
  double value = 0;
  const int status = ebur128_loudness_range(state_->loudness.get(), &value);
  return finite(status, value);
}

PeakLevel LoudnessMeter::last_peak() const {
  PeakLevel loudest;
  for (const ChannelPeaks& c : state_->peaks) {
    const PeakLevel p = level(c.last_sample, c.last_interpolated);
    loudest.sample = std::max(loudest.sample, p.sample);
    loudest.true_peak = std::max(loudest.true_peak, p.true_peak);
  }
  return loudest;
}

PeakLevel LoudnessMeter::channel_peak(std::size_t channel) const {
  if (channel >= state_->channels) return {};
  const ChannelPeaks& c = state_->peaks[channel];
  // The points between the last samples, read as if silence followed them.
  std::array<float, kHistory + kLookAhead> tail{};
  std::copy(c.window.begin(), c.window.end(), tail.begin());
  const float after = interpolated_peak(state_->phases, tail.data(), kLookAhead);
  return level(c.sample, std::max(c.interpolated, after));
}

PeakLevel LoudnessMeter::peak() const {
  PeakLevel loudest;
  for (std::size_t ch = 0; ch < state_->channels; ++ch) {
    const PeakLevel p = channel_peak(ch);
    loudest.sample = std::max(loudest.sample, p.sample);
    loudest.true_peak = std::max(loudest.true_peak, p.true_peak);
  }
  return loudest;
}

}  // namespace vorn::audio
