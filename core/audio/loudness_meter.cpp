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
#include "core/base/cpu_features.hpp"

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

// The phases pair up as mirror images: phase factor - p weighs the window backwards as phase p weighs it forwards,
// and the middle phase (the factors are even) is its own mirror. For a pair, with a_j = x_j + x_(31-j) and
// d_j = x_j - x_(31-j) over the first half of the window,
//   y_p = P + M and y_(factor-p) = P - M, where P = sum e_j a_j, M = sum o_j d_j,
//   e_j = (c_j + c_(31-j)) / 2, o_j = (c_j - c_(31-j)) / 2,
// so that |y_p| and |y_(factor-p)| are at most |P| + |M|, the larger of them exactly; the middle phase is sum c_j a_j.
// Half the products of weighing every phase by every tap. Laid out tap by tap for the first kHalf taps: the pairs'
// e, then their o, then the middle phase's c, at coefficients[tap * phases + k].
constexpr std::size_t kHalf = kTaps / 2;

std::vector<float> interpolator_taps(std::size_t phases) {
  const std::size_t factor = phases + 1;
  const std::size_t pairs = phases / 2;
  const double half = static_cast<double>(kTaps) / 2.0;
  const double window_norm = bessel_i0(kKaiserBeta);
  // Phase p's taps, normalised to a gain of 1 at DC.
  const auto taps_of = [&](std::size_t p) {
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
    for (double& t : taps) t /= sum;
    return taps;
  };
  std::vector<float> out(kHalf * phases);
  for (std::size_t k = 0; k < pairs; ++k) {
    const auto taps = taps_of(k + 1);
    for (std::size_t j = 0; j < kHalf; ++j) {
      out[j * phases + k] = static_cast<float>((taps[j] + taps[kTaps - 1 - j]) / 2.0);
      out[j * phases + pairs + k] = static_cast<float>((taps[j] - taps[kTaps - 1 - j]) / 2.0);
    }
  }
  const auto middle = taps_of(factor / 2);
  for (std::size_t j = 0; j < kHalf; ++j) out[j * phases + phases - 1] = static_cast<float>(middle[j]);
  return out;
}

const std::vector<float>& taps_for(std::size_t phases) {
  static const std::vector<float> low = interpolator_taps(kLowRatePhases);
  static const std::vector<float> high = interpolator_taps(kHighRatePhases);
  return phases == kLowRatePhases ? low : high;
}

// The largest magnitude among the interpolated points of `windows` windows starting at x[0], x[1], ...; x holds
// windows + kTaps - 1 samples. Eight windows go side by side, the last few one by one through the same operations
// in the same order, so that where a block ends changes no bit of the result.
template <std::size_t Phases, typename V>
[[gnu::always_inline]] inline void raise_to_folded_peak(const float* coefficients, const float* x, V& top) {
  constexpr std::size_t kPairs = Phases / 2;
  std::array<V, Phases> acc{};
  for (std::size_t j = 0; j < kHalf; ++j) {
    V front;
    V back;
    std::memcpy(&front, x + j, sizeof front);
    std::memcpy(&back, x + kTaps - 1 - j, sizeof back);
    const V sum = front + back;
    const V difference = front - back;
    const float* c = coefficients + j * Phases;
#pragma GCC unroll 4
    for (std::size_t k = 0; k < kPairs; ++k) {
      acc[k] += c[k] * sum;
      acc[kPairs + k] += c[kPairs + k] * difference;
    }
    acc[Phases - 1] += c[Phases - 1] * sum;
  }
#pragma GCC unroll 8
  for (std::size_t k = 0; k < Phases; ++k) acc[k] = acc[k] < 0 ? -acc[k] : acc[k];
  top = acc[Phases - 1] > top ? acc[Phases - 1] : top;  // a NaN never wins
#pragma GCC unroll 4
  for (std::size_t k = 0; k < kPairs; ++k) {
    const V m = acc[k] + acc[kPairs + k];
    top = m > top ? m : top;
  }
}

template <std::size_t Phases>
[[gnu::always_inline]] inline float interpolated_peak(const float* coefficients, const float* x, std::size_t windows) {
  Lanes top = {};
  std::size_t s = 0;
  for (; s + kLanes <= windows; s += kLanes) raise_to_folded_peak<Phases>(coefficients, x + s, top);
  using One = float __attribute__((vector_size(sizeof(float))));
  One one = {};
  for (; s < windows; ++s) raise_to_folded_peak<Phases>(coefficients, x + s, one);
  float best = one[0];
  for (std::size_t l = 0; l < kLanes; ++l) best = std::max(best, top[l]);
  return best;
}

// The same loops compiled for AVX2 where the switch allows it. With eight lanes in one register instead of two, the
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
  const bool avx2 = usable_cpu_features().avx2;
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

// The weighting of each channel a WAV's speaker mask places, in the mask's order: the low-frequency channel counts
// for nothing, the surrounds (back or side) as surrounds, the front pair as left and right, and any other speaker
// at full weight like the centre. Channels past the mask's speakers keep the weighting by position.
void map_speakers(ebur128_state* meter, std::size_t channels, std::uint32_t channel_mask) {
  constexpr std::uint32_t kFrontLeft = 0x1;
  constexpr std::uint32_t kFrontRight = 0x2;
  constexpr std::uint32_t kLowFrequency = 0x8;
  constexpr std::uint32_t kLeftSurrounds = 0x10 | 0x200;   // back left, side left
  constexpr std::uint32_t kRightSurrounds = 0x20 | 0x400;  // back right, side right
  std::size_t c = 0;
  for (std::uint32_t rest = channel_mask; rest != 0 && c < channels; rest &= rest - 1, ++c) {
    const std::uint32_t speaker = rest & (~rest + 1);
    int role = EBUR128_CENTER;
    if (speaker == kFrontLeft) role = EBUR128_LEFT;
    if (speaker == kFrontRight) role = EBUR128_RIGHT;
    if (speaker == kLowFrequency) role = EBUR128_UNUSED;
    if ((speaker & kLeftSurrounds) != 0) role = EBUR128_LEFT_SURROUND;
    if ((speaker & kRightSurrounds) != 0) role = EBUR128_RIGHT_SURROUND;
    ebur128_set_channel(meter, static_cast<unsigned>(c), role);
  }
}

std::optional<double> finite(int status, double value) {
  if (status != EBUR128_SUCCESS || !std::isfinite(value)) return std::nullopt;
  return value;
}

PeakLevel level(float sample, float interpolated) { return {sample, std::max<double>(sample, interpolated)}; }

// The gated loudness of BS.1770 and the loudness range of EBU Tech 3342, measured on the library's K-weighted energy
// of each 100 ms of the stream. In its own integrated and range modes the library sums each 400 ms gating block
// and each 3 s short-term block again from the filtered samples, seven sums a sample where one does; here the
// blocks are put together from the 100 ms energies it reads once. The blocks are the library's own: a gating block
// ends at every 100 ms from 400 ms on, a short-term block at every second from 3 s on, and the gates and
// percentiles are taken as it takes them, so the readings agree with its modes to the last few digits.
class GatedLoudness {
 public:
  static constexpr unsigned kTenthMs = 100;

  // Whether 100 ms of the library's blocks and of its windows are the same number of frames at this rate: it
  // rounds one and truncates the other. Below 10 Hz a 100 ms would be no frames at all, and never end.
  static bool fits(std::uint32_t rate) {
    return rate >= 10 && (rate + 5) / 10 == std::uint64_t{rate} * kTenthMs / 1000;
  }

  explicit GatedLoudness(std::uint32_t rate) : tenth_frames_(rate / 10) {}

  std::size_t tenth_frames() const { return tenth_frames_; }

  // The energy of the last 100 ms, a mean square weighted by channel.
  void close_tenth(double energy) {
    tenths_[tenths_done_ % kShortTermTenths] = energy;
    ++tenths_done_;
    if (tenths_done_ >= kGatingTenths) keep_above_absolute_gate(gating_blocks_, recent_energy(kGatingTenths));
    if (tenths_done_ >= kShortTermTenths && (tenths_done_ - kShortTermTenths) % kShortTermHopTenths == 0) {
      keep_above_absolute_gate(short_term_blocks_, recent_energy(kShortTermTenths));
    }
  }

  // The loudness of the last `tenths` 100 ms, counting those before the stream's start as silence, as the library
  // does; minus infinity for silence.
  double recent_lufs(std::size_t tenths) const { return lufs(recent_energy(tenths)); }

  // Minus infinity when no gating block passes the gates.
  double integrated_lufs() const {
    const double threshold = mean(gating_blocks_) * kIntegratedRelativeGate;
    double sum = 0;
    std::size_t count = 0;
    for (const double e : gating_blocks_) {
      if (e >= threshold) {
        sum += e;
        ++count;
      }
    }
    return count == 0 ? -std::numeric_limits<double>::infinity() : lufs(sum / static_cast<double>(count));
  }

  // 0 when no short-term block passes the gates.
  double loudness_range_lu() const {
    if (short_term_blocks_.empty()) return 0;
    const double threshold = mean(short_term_blocks_) * kRangeRelativeGate;
    std::vector<double> gated;
    gated.reserve(short_term_blocks_.size());
    for (const double e : short_term_blocks_) {
      if (e >= threshold) gated.push_back(e);
    }
    if (gated.empty()) return 0;
    std::sort(gated.begin(), gated.end());
    const auto rank = [&](double fraction) {
      return gated[static_cast<std::size_t>(static_cast<double>(gated.size() - 1) * fraction + 0.5)];
    };
    return lufs(rank(kRangeHigh)) - lufs(rank(kRangeLow));
  }

  static constexpr std::size_t kGatingTenths = 4;  // also the momentary window
  static constexpr std::size_t kShortTermTenths = 30;
  static constexpr std::size_t kShortTermHopTenths = 10;

 private:
  static constexpr double kIntegratedRelativeGate = 0.1;  // -10 LU
  static constexpr double kRangeRelativeGate = 0.01;      // -20 LU
  static constexpr double kRangeLow = 0.10;
  static constexpr double kRangeHigh = 0.95;

  static double lufs(double energy) { return 10.0 * std::log10(energy) - 0.691; }
  // The mean energy of the last `tenths` 100 ms (at most 3 s), oldest first; those before the start are silence.
  double recent_energy(std::size_t tenths) const {
    double sum = 0;
    for (std::size_t i = 0; i < tenths; ++i)
      sum += tenths_[(tenths_done_ + kShortTermTenths - tenths + i) % kShortTermTenths];
    return sum / static_cast<double>(tenths);
  }
  static double mean(const std::vector<double>& blocks) {
    double sum = 0;
    for (const double e : blocks) sum += e;
    return blocks.empty() ? 0 : sum / static_cast<double>(blocks.size());
  }
  static void keep_above_absolute_gate(std::vector<double>& blocks, double energy) {
    static const double gate = std::pow(10.0, (-70.0 + 0.691) / 10.0);  // -70 LUFS
    if (energy >= gate) blocks.push_back(energy);
  }

  std::size_t tenth_frames_;
  std::array<double, kShortTermTenths> tenths_{};  // the last 3 s, each 100 ms at its count modulo 30
  std::uint64_t tenths_done_ = 0;
  std::vector<double> gating_blocks_;      // 400 ms blocks above the absolute gate, in order
  std::vector<double> short_term_blocks_;  // 3 s blocks above the absolute gate, in order
};

}  // namespace

struct LoudnessMeter::State {
  std::size_t channels = 1;
  std::uint32_t rate = 0;
  std::size_t phases = kLowRatePhases;
  Ebur128 loudness;
  bool loudness_failed = false;        // the library ran out of memory; its readings are no longer whole
  std::optional<GatedLoudness> gated;  // absent at rates where the library gates by itself
  std::size_t tenth_frames_in = 0;     // frames of the current 100 ms already added
  std::vector<ChannelPeaks> peaks;
  std::vector<float> clean;  // the block with non-finite samples zeroed

  void add_loudness(std::size_t frames);
};

// The library gets the block in pieces that end where each 100 ms does, so that each one's energy is read there.
void LoudnessMeter::State::add_loudness(std::size_t frames) {
  ebur128_state* library = loudness.get();
  if (!gated) {
    loudness_failed = ebur128_add_frames_float(library, clean.data(), frames) != EBUR128_SUCCESS;
    return;
  }
  const std::size_t tenth = gated->tenth_frames();
  for (std::size_t done = 0; done < frames;) {
    const std::size_t take = std::min(frames - done, tenth - tenth_frames_in);
    if (ebur128_add_frames_float(library, clean.data() + done * channels, take) != EBUR128_SUCCESS) {
      loudness_failed = true;
      return;
    }
    done += take;
    tenth_frames_in += take;
    if (tenth_frames_in < tenth) break;
    tenth_frames_in = 0;
    double tenth_lufs = 0;
    if (ebur128_loudness_window(library, GatedLoudness::kTenthMs, &tenth_lufs) != EBUR128_SUCCESS) {
      loudness_failed = true;
      return;
    }
    gated->close_tenth(std::isfinite(tenth_lufs) ? std::pow(10.0, (tenth_lufs + 0.691) / 10.0) : 0.0);
  }
}

LoudnessMeter::LoudnessMeter(std::unique_ptr<State> state) : state_(std::move(state)) {}
LoudnessMeter::LoudnessMeter(LoudnessMeter&&) noexcept = default;
LoudnessMeter& LoudnessMeter::operator=(LoudnessMeter&&) noexcept = default;
LoudnessMeter::~LoudnessMeter() = default;

Result<LoudnessMeter> LoudnessMeter::create(std::size_t channels, std::uint32_t rate, std::uint32_t channel_mask) {
  const auto refuse = [&] {
    return std::unexpected(CoreError{error::Message{"Loudness can't be measured for " + std::to_string(channels) +
                                                    " channels at " + std::to_string(rate) + " Hz."}});
  };
  if (channels == 0 || rate == 0 || channels > std::numeric_limits<unsigned>::max()) return refuse();
  // Momentary and short-term readings are the library's, taken when asked; the gating is ours where it can be.
  const bool own_gating = GatedLoudness::fits(rate);
  const int mode = own_gating ? EBUR128_MODE_S : EBUR128_MODE_I | EBUR128_MODE_LRA;
  Ebur128 loudness(ebur128_init(static_cast<unsigned>(channels), rate, mode));
  if (!loudness) return refuse();
  map_extra_channels(loudness.get(), channels);
  map_speakers(loudness.get(), channels, channel_mask);
  auto state = std::make_unique<State>();
  if (own_gating) state->gated.emplace(rate);
  state->channels = channels;
  state->rate = rate;
  state->phases = rate < kHighRate ? kLowRatePhases : kHighRatePhases;
  state->loudness = std::move(loudness);
  state->peaks.resize(channels);
  return LoudnessMeter(std::move(state));
}

std::size_t LoudnessMeter::channels() const { return state_->channels; }
std::uint32_t LoudnessMeter::rate() const { return state_->rate; }

namespace {

// One pass over the block for the library's interleaved copy and each channel's window, with its sample peak
// (`last_sample`): a pass for each would read the block once more per channel.
template <std::size_t Channels>
void split_block(std::span<const float> interleaved, std::size_t frames, std::vector<float>& clean,
                 std::vector<ChannelPeaks>& peaks, std::size_t channels) {
  constexpr bool kAny = Channels == 0;
  const std::size_t n = kAny ? channels : Channels;
  std::array<float*, kAny ? 1 : Channels> windows{};
  std::array<float, kAny ? 1 : Channels> top{};
  if constexpr (kAny) {
    for (std::size_t i = 0; i < frames * n; ++i) clean[i] = std::isfinite(interleaved[i]) ? interleaved[i] : 0.0f;
    for (std::size_t ch = 0; ch < n; ++ch) {
      float* window = peaks[ch].window.data() + kHistory;
      float sample = 0;
      for (std::size_t f = 0; f < frames; ++f) {
        window[f] = clean[f * n + ch];
        sample = std::max(sample, std::fabs(window[f]));
      }
      peaks[ch].last_sample = sample;
    }
  } else {
    for (std::size_t ch = 0; ch < Channels; ++ch) windows[ch] = peaks[ch].window.data() + kHistory;
    for (std::size_t f = 0; f < frames; ++f) {
#pragma GCC unroll 2
      for (std::size_t ch = 0; ch < Channels; ++ch) {
        const float y = interleaved[f * Channels + ch];
        const float x = std::isfinite(y) ? y : 0.0f;
        clean[f * Channels + ch] = x;
        windows[ch][f] = x;
        top[ch] = std::max(top[ch], std::fabs(x));
      }
    }
    for (std::size_t ch = 0; ch < Channels; ++ch) peaks[ch].last_sample = top[ch];
  }
}

}  // namespace

void LoudnessMeter::add(std::span<const float> interleaved) {
  State& s = *state_;
  const std::size_t frames = interleaved.size() / s.channels;
  for (ChannelPeaks& c : s.peaks) c.last_sample = c.last_interpolated = 0;
  if (frames == 0) return;

  s.clean.resize(frames * s.channels);
  for (ChannelPeaks& c : s.peaks) c.window.resize(kHistory + frames);
  switch (s.channels) {
    case 1: split_block<1>(interleaved, frames, s.clean, s.peaks, 1); break;
    case 2: split_block<2>(interleaved, frames, s.clean, s.peaks, 2); break;
    default: split_block<0>(interleaved, frames, s.clean, s.peaks, s.channels); break;
  }

  if (!s.loudness_failed) s.add_loudness(frames);
  for (std::size_t ch = 0; ch < s.channels; ++ch) {
    ChannelPeaks& c = s.peaks[ch];
    const float between = interpolated_peak(s.phases, c.window.data(), frames);
    c.last_interpolated = between;
    c.sample = std::max(c.sample, c.last_sample);
    c.interpolated = std::max(c.interpolated, between);
    std::copy(c.window.end() - kHistory, c.window.end(), c.window.begin());
    c.window.resize(kHistory);
  }
}

// Read where a 100 ms ends (as the delivery check reads after each), the windows are the last few 100 ms energies,
// which spares the library summing them from the samples again; anywhere else the library reads them.
std::optional<double> LoudnessMeter::momentary_lufs() const {
  if (state_->loudness_failed) return std::nullopt;
  if (state_->gated && state_->tenth_frames_in == 0) {
    return finite(EBUR128_SUCCESS, state_->gated->recent_lufs(GatedLoudness::kGatingTenths));
  }
  double value = 0;
  const int status = ebur128_loudness_momentary(state_->loudness.get(), &value);
  return finite(status, value);
}

std::optional<double> LoudnessMeter::short_term_lufs() const {
  if (state_->loudness_failed) return std::nullopt;
  if (state_->gated && state_->tenth_frames_in == 0) {
    return finite(EBUR128_SUCCESS, state_->gated->recent_lufs(GatedLoudness::kShortTermTenths));
  }
  double value = 0;
  const int status = ebur128_loudness_shortterm(state_->loudness.get(), &value);
  return finite(status, value);
}

std::optional<double> LoudnessMeter::integrated_lufs() const {
  if (state_->loudness_failed) return std::nullopt;
  if (state_->gated) return finite(EBUR128_SUCCESS, state_->gated->integrated_lufs());
  double value = 0;
  const int status = ebur128_loudness_global(state_->loudness.get(), &value);
  return finite(status, value);
}

std::optional<double> LoudnessMeter::loudness_range_lu() const {
  if (state_->loudness_failed) return std::nullopt;
  if (state_->gated) return finite(EBUR128_SUCCESS, state_->gated->loudness_range_lu());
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
