#include "core/audio/resample.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <numbers>

#include <immintrin.h>

#include "core/audio/bessel.hpp"
#include "core/audio/finite.hpp"
#include "core/base/cpu_features.hpp"

namespace vorn::audio {

namespace {

__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;

constexpr double kStepsPerUnit = 2048.0;
constexpr std::uint64_t kKernelSteps = 2048;
constexpr double kBeta = 10.0;
constexpr double kCutoffFactor = 0.96;
constexpr double kLobes = 80.0;
constexpr std::uint64_t kMaxTableEntries = 4'000'000;
constexpr std::size_t kMaxCachedPairs = 32;
constexpr std::size_t kMaxCachedTables = 8;
// What the shared tables may hold in all (8 MB of floats): the common pairs take a few hundred kilobytes each,
// while a pair of awkward rates can need 16 MB, which stays with its resampler rather than with the process.
constexpr std::uint64_t kMaxCachedTableEntries = 2'000'000;
constexpr std::size_t kGroup = 4;  // output frames computed side by side without AVX2
constexpr std::size_t kWide = 8;   // output frames in one vector where the processor has AVX2
constexpr std::size_t kRuns = 4;   // runs of kWide frames in flight at once, to keep the adder busy
constexpr std::uint64_t kMaxWideEntries = 4'000'000;

// `Runs` runs of eight consecutive output frames, for `Channels` channels at once. Run b broadcasts its
// input j to all eight lanes and multiplies it by lane l's coefficient for that input: lane l's own taps
// in order, and zeros before and after its window. Each lane adds product by product with separate
// multiply and add, exactly the sum the scalar path makes; the added zeros leave a sum of finite inputs
// unchanged (a sum that starts at +0 never becomes -0), which is why only finite inputs come here.
// inputs[c * Runs + b] is channel c's window of run b; results take the same order, eight frames each.
template <std::size_t Runs, std::size_t Channels>
__attribute__((target("avx2"))) void lane_dot(const float* const* coefficients, const float* const* inputs,
                                              std::uint64_t span, const float* const* norms, float* results) {
  constexpr std::size_t kSums = Runs * Channels;
  __m256 sum[kSums];
#pragma GCC unroll 8
  for (std::size_t s = 0; s < kSums; ++s) sum[s] = _mm256_setzero_ps();
  for (std::uint64_t j = 0; j < span; ++j) {
#pragma GCC unroll 8
    for (std::size_t b = 0; b < Runs; ++b) {
      const __m256 c = _mm256_loadu_ps(coefficients[b] + j * kWide);
#pragma GCC unroll 8
      for (std::size_t ch = 0; ch < Channels; ++ch) {
        const __m256 x = _mm256_broadcast_ss(inputs[ch * Runs + b] + j);
        sum[ch * Runs + b] = _mm256_add_ps(sum[ch * Runs + b], _mm256_mul_ps(x, c));
      }
    }
  }
#pragma GCC unroll 8
  for (std::size_t s = 0; s < kSums; ++s) {
    _mm256_storeu_ps(results + s * kWide, _mm256_mul_ps(sum[s], _mm256_loadu_ps(norms[s % Runs])));
  }
}

struct Design {
  double ratio;
  std::uint64_t half_width;
  double cutoff;
};

Design design(std::uint64_t from, std::uint64_t to) {
  const double ratio = std::min(1.0, static_cast<double>(to) / static_cast<double>(from));
  const double width = std::ceil(kLobes / ratio);
  const std::uint64_t half_width =
      width >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(width);
  return {ratio, half_width, kCutoffFactor * ratio};
}

std::shared_ptr<const std::vector<float>> compute_kernel(const Design& d) {
  auto kernel = std::make_shared<std::vector<float>>(d.half_width * kKernelSteps + 2, 0.0f);
  const double i0_beta = bessel_i0(kBeta);
  const double hw = static_cast<double>(d.half_width);
  for (std::size_t j = 0; j < kernel->size(); ++j) {
    const double t = static_cast<double>(j) / kStepsPerUnit;
    if (t >= hw) continue;  // the two guard entries stay 0
    const double x = d.cutoff * t;
    const double px = std::numbers::pi * x;
    const double sinc = std::abs(px) < 1e-12 ? 1.0 : std::sin(px) / px;
    const double u = t / hw;
    const double w = bessel_i0(kBeta * std::sqrt(std::max(0.0, 1.0 - u * u))) / i0_beta;
    (*kernel)[j] = static_cast<float>(d.cutoff * sinc * w);
  }
  return kernel;
}

// Kernels shared across the process. A failure while the lock was held marks it poisoned; from then on
// kernels are computed afresh and never stored, rather than trusting a map left half-changed.
struct KernelCache {
  std::mutex mutex;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::shared_ptr<const std::vector<float>>> kernels;
  bool poisoned = false;
};

KernelCache& kernel_cache() {
  static KernelCache cache;
  return cache;
}

std::shared_ptr<const std::vector<float>> shared_kernel(std::uint64_t from, std::uint64_t to, const Design& d) {
  auto& cache = kernel_cache();
  const auto key = std::pair{from, to};
  {
    std::lock_guard lock(cache.mutex);
    if (!cache.poisoned) {
      if (auto it = cache.kernels.find(key); it != cache.kernels.end()) return it->second;
    }
  }
  auto kernel = compute_kernel(d);
  std::lock_guard lock(cache.mutex);
  if (!cache.poisoned) {
    try {
      if (cache.kernels.size() >= kMaxCachedPairs) cache.kernels.clear();
      cache.kernels[key] = kernel;
    } catch (...) {
      cache.poisoned = true;
      throw;
    }
  }
  return kernel;
}

// The coefficients of the output position `frac` (0..1) past an input frame, and the reciprocal of their
// sum, which scales the result so that a constant input stays constant.
void kernel_row(const std::vector<float>& kernel, std::uint64_t half_width, std::uint64_t taps, double frac, float* row,
                float& norm) {
  const std::size_t size = kernel.size();
  const double hw_minus_one = static_cast<double>(half_width) - 1.0;
  float sum = 0.0f;
  for (std::uint64_t i = 0; i < taps; ++i) {
    const double d = std::abs(hw_minus_one - static_cast<double>(i) + frac);
    const double pos = d * kStepsPerUnit;
    const auto idx = static_cast<std::uint64_t>(pos);
    const float k0 = idx < size ? kernel[idx] : 0.0f;
    const float k1 = idx + 1 < size ? kernel[idx + 1] : 0.0f;
    const auto f = static_cast<float>(pos - static_cast<double>(idx));
    const float coefficient = (k1 - k0) * f + k0;
    row[i] = coefficient;
    sum += coefficient;
  }
  norm = std::abs(sum) > 1e-9f ? 1.0f / sum : 0.0f;
}

std::uint64_t gcd(std::uint64_t a, std::uint64_t b) {
  while (b != 0) {
    const std::uint64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  const u128 p = static_cast<u128>(a) * b;
  return p > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                       : static_cast<std::uint64_t>(p);
}

std::uint64_t corrected(std::uint64_t v) { return v == 0 ? 1 : v; }

}  // namespace

struct ResampleTables {
  std::vector<float> rows;   // phase by phase, taps coefficients each
  std::vector<float> norms;  // one per phase
  // The rows of the output frames 8k .. 8k + 7 side by side, input by input from the window of frame 8k:
  // block k % blocks serves output frames 8k .. 8k + 7, span inputs long, zeros outside each lane's
  // window. Empty where the processor lacks AVX2 or the blocks would be too large.
  std::uint64_t span = 0;
  std::uint64_t blocks = 0;
  std::vector<float> lanes;       // blocks x span x kWide
  std::vector<float> lane_norms;  // blocks x kWide
};

namespace {

std::shared_ptr<const ResampleTables> compute_tables(const std::vector<float>& kernel, std::uint64_t from,
                                                     std::uint64_t to, std::uint64_t half_width) {
  const std::uint64_t taps = half_width * 2;
  const std::uint64_t common = gcd(from, to);
  const std::uint64_t phases = to / common;
  auto tables = std::make_shared<ResampleTables>();
  tables->rows.resize(phases * taps);
  tables->norms.resize(phases);
  for (std::uint64_t p = 0; p < phases; ++p) {
    const double frac = static_cast<double>(p * common) / static_cast<double>(to);
    kernel_row(kernel, half_width, taps, frac, tables->rows.data() + p * taps, tables->norms[p]);
  }
  // The side-by-side tables are built wherever the processor could use them; each render asks the CPU switch
  // whether it may.
  if (!cpu_features().avx2) return tables;
  // Consecutive frames 8k .. 8k + 7 start at remainder 8k * from % to, which repeats after `blocks` k.
  const std::uint64_t blocks = phases / gcd(phases, kWide);
  std::uint64_t reach = 0;  // the furthest lane 7 starts past lane 0
  for (std::uint64_t k = 0; k < blocks; ++k) {
    const u128 r0 = static_cast<u128>(k) * kWide * from % to;
    const u128 last = (r0 + static_cast<u128>(kWide - 1) * from) / to;
    if (last > kMaxWideEntries) return tables;
    reach = std::max(reach, static_cast<std::uint64_t>(last));
  }
  const std::uint64_t span = taps + reach;
  if (saturating_mul(saturating_mul(blocks, span), kWide) > kMaxWideEntries) return tables;
  tables->span = span;
  tables->blocks = blocks;
  tables->lanes.assign(blocks * span * kWide, 0.0f);
  tables->lane_norms.resize(blocks * kWide);
  for (std::uint64_t k = 0; k < blocks; ++k) {
    const u128 r0 = static_cast<u128>(k) * kWide * from % to;
    float* block = tables->lanes.data() + k * span * kWide;
    for (std::size_t l = 0; l < kWide; ++l) {
      const u128 position = r0 + static_cast<u128>(l) * from;
      const auto shift = static_cast<std::uint64_t>(position / to);
      const auto phase = static_cast<std::uint64_t>(position % to) / common;
      const float* row = tables->rows.data() + phase * taps;
      for (std::uint64_t i = 0; i < taps; ++i) block[(shift + i) * kWide + l] = row[i];
      tables->lane_norms[k * kWide + l] = tables->norms[phase];
    }
  }
  return tables;
}

// Tables shared across the process, guarded like the kernels.
struct TableCache {
  std::mutex mutex;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::shared_ptr<const ResampleTables>> tables;
  std::uint64_t entries = 0;  // rows and lanes of every table held
  bool poisoned = false;
};

TableCache& table_cache() {
  static TableCache cache;
  return cache;
}

std::shared_ptr<const ResampleTables> shared_tables(std::uint64_t from, std::uint64_t to, std::uint64_t half_width,
                                                    const std::vector<float>& kernel) {
  auto& cache = table_cache();
  const auto key = std::pair{from, to};
  {
    std::lock_guard lock(cache.mutex);
    if (!cache.poisoned) {
      if (auto it = cache.tables.find(key); it != cache.tables.end()) return it->second;
    }
  }
  auto tables = compute_tables(kernel, from, to, half_width);
  const std::uint64_t entries = tables->rows.size() + tables->lanes.size();
  if (entries > kMaxCachedTableEntries) return tables;
  std::lock_guard lock(cache.mutex);
  if (!cache.poisoned) {
    try {
      if (cache.tables.size() >= kMaxCachedTables || cache.entries + entries > kMaxCachedTableEntries) {
        cache.tables.clear();
        cache.entries = 0;
      }
      if (cache.tables.emplace(key, tables).second) cache.entries += entries;
    } catch (...) {
      cache.poisoned = true;
      throw;
    }
  }
  return tables;
}

}  // namespace

std::uint64_t resampled_length(std::uint64_t input_frames, std::uint32_t from_rate, std::uint32_t to_rate) {
  const std::uint64_t from = corrected(from_rate);
  const std::uint64_t to = corrected(to_rate);
  return static_cast<std::uint64_t>((static_cast<u128>(input_frames) * to + from / 2) / from);
}

std::shared_ptr<const std::vector<float>> resampler_kernel(std::uint32_t from_rate, std::uint32_t to_rate) {
  const std::uint64_t from = corrected(from_rate);
  const std::uint64_t to = corrected(to_rate);
  return shared_kernel(from, to, design(from, to));
}

std::size_t resampler_kernel_cache_size() {
  auto& cache = kernel_cache();
  std::lock_guard lock(cache.mutex);
  return cache.kernels.size();
}

Resampler::Resampler(std::uint32_t from_rate, std::uint32_t to_rate, std::uint64_t channels, PhaseTable phase_table)
    : channels_(corrected(channels)), from_(corrected(from_rate)), to_(corrected(to_rate)) {
  const Design d = design(from_, to_);
  half_width_ = d.half_width;
  taps_ = saturating_mul(half_width_, 2);
  kernel_ = shared_kernel(from_, to_, d);
  gcd_ = gcd(from_, to_);
  phases_ = to_ / gcd_;
  histories_.resize(channels_);
  if (phase_table == PhaseTable::WhenSmall && saturating_mul(phases_, taps_) <= kMaxTableEntries) {
    tables_ = shared_tables(from_, to_, half_width_, *kernel_);
  } else {
    scratch_.assign(taps_, 0.0f);
  }
}

// The coefficients for the output position with remainder r (of n * from / to), from the phase table
// when there is one.
const float* Resampler::row_for(std::uint64_t r, float& norm) {
  if (!tables_) {
    kernel_row(*kernel_, half_width_, taps_, static_cast<double>(r) / static_cast<double>(to_), scratch_.data(), norm);
    return scratch_.data();
  }
  const std::uint64_t phase = r / gcd_;
  norm = tables_->norms[phase];
  return tables_->rows.data() + phase * taps_;
}

void Resampler::render_one(std::uint64_t n, std::vector<float>& out) {
  const u128 position = static_cast<u128>(n) * from_;
  const auto q = static_cast<std::uint64_t>(position / to_);
  const auto r = static_cast<std::uint64_t>(position % to_);
  float norm = 0.0f;
  const float* row = row_for(r, norm);
  // Tap i reads input frame q - half_width + 1 + i; only those still held and already pushed count.
  const i128 first = static_cast<i128>(q) - static_cast<i128>(half_width_) + 1;
  const i128 lo = std::max<i128>(first, static_cast<i128>(dropped_));
  const i128 hi = std::min<i128>(first + static_cast<i128>(taps_), static_cast<i128>(pushed_));
  if (lo >= hi) {
    out.insert(out.end(), channels_, 0.0f);
    return;
  }
  const auto tap_begin = static_cast<std::uint64_t>(lo - first);
  const auto tap_end = static_cast<std::uint64_t>(hi - first);
  const auto offset = static_cast<std::uint64_t>(lo - static_cast<i128>(dropped_)) + history_start_;
  for (std::uint64_t c = 0; c < channels_; ++c) {
    const float* x = histories_[c].data() + offset;
    float sum = 0.0f;
    for (std::uint64_t i = tap_begin; i < tap_end; ++i) sum += x[i - tap_begin] * row[i];
    out.push_back(sum * norm);
  }
}

// Four consecutive output frames whose taps all lie inside the held input: the same sums as render_one,
// tap by tap in the same order, but as independent chains the processor can overlap.
bool Resampler::render_group(std::uint64_t n, std::vector<float>& out) {
  if (!tables_) return false;
  std::uint64_t start[kGroup];
  const float* rows[kGroup];
  float norms[kGroup];
  for (std::size_t l = 0; l < kGroup; ++l) {
    const u128 position = static_cast<u128>(n + l) * from_;
    const auto q = static_cast<std::uint64_t>(position / to_);
    if (q + 1 < half_width_ || q + 1 - half_width_ < dropped_ || q + half_width_ >= pushed_) return false;
    start[l] = q + 1 - half_width_ - dropped_ + history_start_;
    rows[l] = row_for(static_cast<std::uint64_t>(position % to_), norms[l]);
  }
  const std::size_t base = out.size();
  out.resize(base + kGroup * channels_);
  for (std::uint64_t c = 0; c < channels_; ++c) {
    const float* h = histories_[c].data();
    const float *x0 = h + start[0], *x1 = h + start[1], *x2 = h + start[2], *x3 = h + start[3];
    const float *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3];
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    for (std::uint64_t i = 0; i < taps_; ++i) {
      s0 += x0[i] * r0[i];
      s1 += x1[i] * r1[i];
      s2 += x2[i] * r2[i];
      s3 += x3[i] * r3[i];
    }
    out[base + 0 * channels_ + c] = s0 * norms[0];
    out[base + 1 * channels_ + c] = s1 * norms[1];
    out[base + 2 * channels_ + c] = s2 * norms[2];
    out[base + 3 * channels_ + c] = s3 * norms[3];
  }
  return true;
}

bool Resampler::has_lanes() const { return tables_ && tables_->blocks > 0; }

// `runs` runs of eight output frames from n (a multiple of eight), when every frame each run's block
// reads is held and pushed. The block reads past each frame's own window, multiplying those inputs by
// zero, which is why the histories hold no NaN or infinity.
bool Resampler::render_lanes(std::uint64_t n, std::size_t runs, std::vector<float>& out) {
  if (!has_lanes()) return false;
  const std::uint64_t span = tables_->span;
  const float* coefficients[kRuns];
  const float* norms[kRuns];
  std::uint64_t start[kRuns];
  for (std::size_t b = 0; b < runs; ++b) {
    const std::uint64_t m = n + b * kWide;
    const auto q = static_cast<std::uint64_t>(static_cast<u128>(m) * from_ / to_);
    if (q + 1 < half_width_) return false;
    const std::uint64_t first = q + 1 - half_width_;  // absolute input frame of lane 0's first tap
    if (first < dropped_ || static_cast<u128>(first) + span > pushed_) return false;
    start[b] = first - dropped_ + history_start_;
    const std::uint64_t block = (m / kWide) % tables_->blocks;
    coefficients[b] = tables_->lanes.data() + block * span * kWide;
    norms[b] = tables_->lane_norms.data() + block * kWide;
  }
  // Four or eight sums in flight: four runs of one or two channels, or one run of four channels.
  float results[2 * kRuns * kWide];
  const float* inputs[kRuns];
  const float* inputs2[2 * kRuns];
  const std::size_t base = out.size();
  out.resize(base + runs * kWide * channels_);
  const auto emit = [&](std::uint64_t c, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
      for (std::size_t b = 0; b < runs; ++b) {
        for (std::size_t l = 0; l < kWide; ++l) {
          out[base + (b * kWide + l) * channels_ + c + k] = results[(k * runs + b) * kWide + l];
        }
      }
    }
  };
  const auto window = [&](std::uint64_t c, std::size_t b) { return histories_[c].data() + start[b]; };
  std::uint64_t c = 0;
  if (runs == kRuns) {
    for (; c + 2 <= channels_; c += 2) {
      for (std::size_t b = 0; b < kRuns; ++b) {
        inputs2[b] = window(c, b);
        inputs2[kRuns + b] = window(c + 1, b);
      }
      lane_dot<kRuns, 2>(coefficients, inputs2, span, norms, results);
      emit(c, 2);
    }
    for (; c < channels_; ++c) {
      for (std::size_t b = 0; b < kRuns; ++b) inputs[b] = window(c, b);
      lane_dot<kRuns, 1>(coefficients, inputs, span, norms, results);
      emit(c, 1);
    }
  } else {
    for (; c + 4 <= channels_; c += 4) {
      for (std::size_t k = 0; k < 4; ++k) inputs[k] = window(c + k, 0);
      lane_dot<1, 4>(coefficients, inputs, span, norms, results);
      emit(c, 4);
    }
    for (; c < channels_; ++c) {
      inputs[0] = window(c, 0);
      lane_dot<1, 1>(coefficients, inputs, span, norms, results);
      emit(c, 1);
    }
  }
  return true;
}

void Resampler::render(std::vector<float>& out, bool flush) {
  const auto total = static_cast<std::uint64_t>((static_cast<u128>(pushed_) * to_ + from_ / 2) / from_);
  const bool lanes = has_lanes() && usable_cpu_features().avx2;
  for (;;) {
    const std::uint64_t n = produced_;
    if (flush) {
      if (n >= total) break;
    } else {
      const auto q = static_cast<std::uint64_t>(static_cast<u128>(n) * from_ / to_);
      if (static_cast<u128>(q) + half_width_ >= pushed_) break;
    }
    if (lanes && n % kWide == 0) {
      bool done = false;
      for (const std::size_t runs : {kRuns, std::size_t{1}}) {
        if ((!flush || n + runs * kWide <= total) && render_lanes(n, runs, out)) {
          produced_ = n + runs * kWide;
          done = true;
          break;
        }
      }
      if (done) continue;
    }
    // With the side-by-side path, groups of four keep to multiples of four so that frames come back to
    // a multiple of eight.
    if ((!lanes || n % kGroup == 0) && (!flush || n + kGroup <= total) && render_group(n, out)) {
      produced_ = n + kGroup;
      continue;
    }
    render_one(n, out);
    produced_ = n + 1;
  }
  trim();
}

void Resampler::trim() {
  const i128 next = static_cast<i128>(static_cast<u128>(produced_) * from_ / to_);
  const i128 keep = std::max<i128>(0, next + 1 - static_cast<i128>(half_width_));
  if (keep <= static_cast<i128>(dropped_)) return;
  const std::uint64_t held = histories_[0].size() - history_start_;
  const std::uint64_t drop =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(keep - static_cast<i128>(dropped_)), held);
  dropped_ += drop;
  history_start_ += drop;
  // Give the space back once the dead front outgrows what is still held.
  if (history_start_ > held - drop) {
    for (auto& h : histories_) h.erase(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(history_start_));
    history_start_ = 0;
  }
}

void Resampler::push(std::span<const float> samples, std::vector<float>& out) {
  const std::uint64_t frames = samples.size() / channels_;
  if (frames > 0) {
    for (std::uint64_t c = 0; c < channels_; ++c) {
      auto& h = histories_[c];
      const std::size_t base = h.size();
      h.resize(base + frames);
      for (std::uint64_t k = 0; k < frames; ++k) h[base + k] = finite_or_zero(samples[c + k * channels_]);
    }
    pushed_ += frames;
  }
  render(out, false);
}

}  // namespace vorn::audio
