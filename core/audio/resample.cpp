#include "core/audio/resample.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <numbers>

#include <immintrin.h>

#include "core/audio/bessel.hpp"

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
constexpr std::size_t kGroup = 4;  // output frames computed side by side in the steady state
constexpr std::size_t kWide = 8;   // output frames in one vector where the processor has AVX2
constexpr std::uint64_t kMaxWideEntries = 4'000'000;

bool has_avx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

// Eight output frames of one channel. Lane l reads the input window shifted by offsets[l]; each lane
// accumulates its taps in order with separate multiply and add, exactly as the scalar path does.
__attribute__((target("avx2"))) void wide_dot(const float* coefficients, const float* input,
                                              const std::int32_t* offsets, std::uint64_t taps, const float* norms,
                                              float* result) {
  const __m256i shift = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets));
  __m256 sum = _mm256_setzero_ps();
  for (std::uint64_t i = 0; i < taps; ++i) {
    const __m256 c = _mm256_loadu_ps(coefficients + i * kWide);
    const __m256 x = _mm256_permutevar8x32_ps(_mm256_loadu_ps(input + i), shift);
    sum = _mm256_add_ps(sum, _mm256_mul_ps(x, c));
  }
  _mm256_storeu_ps(result, _mm256_mul_ps(sum, _mm256_loadu_ps(norms)));
}

// The same for two channels at once, so that two independent sums keep the adder busy.
__attribute__((target("avx2"))) void wide_dot2(const float* coefficients, const float* left, const float* right,
                                               const std::int32_t* offsets, std::uint64_t taps, const float* norms,
                                               float* result_left, float* result_right) {
  const __m256i shift = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets));
  __m256 sum_l = _mm256_setzero_ps();
  __m256 sum_r = _mm256_setzero_ps();
  for (std::uint64_t i = 0; i < taps; ++i) {
    const __m256 c = _mm256_loadu_ps(coefficients + i * kWide);
    const __m256 xl = _mm256_permutevar8x32_ps(_mm256_loadu_ps(left + i), shift);
    const __m256 xr = _mm256_permutevar8x32_ps(_mm256_loadu_ps(right + i), shift);
    sum_l = _mm256_add_ps(sum_l, _mm256_mul_ps(xl, c));
    sum_r = _mm256_add_ps(sum_r, _mm256_mul_ps(xr, c));
  }
  const __m256 norm = _mm256_loadu_ps(norms);
  _mm256_storeu_ps(result_left, _mm256_mul_ps(sum_l, norm));
  _mm256_storeu_ps(result_right, _mm256_mul_ps(sum_r, norm));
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
  scratch_.assign(taps_, 0.0f);
  if (phase_table == PhaseTable::WhenSmall && saturating_mul(phases_, taps_) <= kMaxTableEntries) {
    table_.assign(phases_ * taps_, 0.0f);
    norms_.assign(phases_, 0.0f);
    ready_.assign(phases_, false);
    if (has_avx2() && saturating_mul(saturating_mul(phases_, taps_), kWide) <= kMaxWideEntries) {
      wide_ = true;
      wide_table_.assign(phases_ * taps_ * kWide, 0.0f);
      wide_norms_.assign(phases_ * kWide, 0.0f);
      wide_ready_.assign(phases_, false);
    }
  }
}

void Resampler::compute_row(double frac, float* row, float& norm) const {
  const std::vector<float>& kernel = *kernel_;
  const std::size_t size = kernel.size();
  const double hw_minus_one = static_cast<double>(half_width_) - 1.0;
  float sum = 0.0f;
  for (std::uint64_t i = 0; i < taps_; ++i) {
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

// The coefficients for the output position with remainder r (of n * from / to), from the phase table
// when there is one.
const float* Resampler::row_for(std::uint64_t r, float& norm) {
  const double frac = static_cast<double>(r) / static_cast<double>(to_);
  if (table_.empty()) {
    compute_row(frac, scratch_.data(), norm);
    return scratch_.data();
  }
  const std::uint64_t phase = r / gcd_;
  float* row = table_.data() + phase * taps_;
  if (!ready_[phase]) {
    compute_row(frac, scratch_.data(), norms_[phase]);
    std::copy(scratch_.begin(), scratch_.end(), row);
    ready_[phase] = true;
  }
  norm = norms_[phase];
  return row;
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
  if (table_.empty()) return false;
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

const float* Resampler::wide_block_for(std::uint64_t phase, const float*& norms) {
  float* block = wide_table_.data() + phase * taps_ * kWide;
  float* block_norms = wide_norms_.data() + phase * kWide;
  if (!wide_ready_[phase]) {
    // Consecutive output frames step through the phases by from / gcd.
    const std::uint64_t step = (from_ / gcd_) % phases_;
    std::uint64_t p = phase;
    for (std::size_t l = 0; l < kWide; ++l, p = (p + step) % phases_) {
      float norm = 0.0f;
      const float* row = row_for(p * gcd_, norm);
      for (std::uint64_t i = 0; i < taps_; ++i) block[i * kWide + l] = row[i];
      block_norms[l] = norm;
    }
    wide_ready_[phase] = true;
  }
  norms = block_norms;
  return block;
}

// Eight consecutive output frames as vectors, when their inputs lie within eight frames of each other
// and every tap (and the whole eight-frame read window) is held.
bool Resampler::render_wide_group(std::uint64_t n, std::vector<float>& out) {
  if (!wide_) return false;
  const u128 first_position = static_cast<u128>(n) * from_;
  const auto q0 = static_cast<std::uint64_t>(first_position / to_);
  const auto r0 = static_cast<std::uint64_t>(first_position % to_);
  if (q0 + 1 < half_width_ || q0 + 1 - half_width_ < dropped_ || q0 + half_width_ + kWide - 1 >= pushed_) return false;
  std::int32_t offsets[kWide];
  for (std::size_t l = 0; l < kWide; ++l) {
    const auto q = static_cast<std::uint64_t>(static_cast<u128>(n + l) * from_ / to_);
    if (q - q0 >= kWide) return false;
    offsets[l] = static_cast<std::int32_t>(q - q0);
  }
  const float* norms = nullptr;
  const float* block = wide_block_for(r0 / gcd_, norms);
  const std::uint64_t start = q0 + 1 - half_width_ - dropped_ + history_start_;
  float results[2][kWide];
  const std::size_t base = out.size();
  out.resize(base + kWide * channels_);
  std::uint64_t c = 0;
  for (; c + 1 < channels_; c += 2) {
    wide_dot2(block, histories_[c].data() + start, histories_[c + 1].data() + start, offsets, taps_, norms, results[0],
              results[1]);
    for (std::size_t l = 0; l < kWide; ++l) {
      out[base + l * channels_ + c] = results[0][l];
      out[base + l * channels_ + c + 1] = results[1][l];
    }
  }
  if (c < channels_) {
    wide_dot(block, histories_[c].data() + start, offsets, taps_, norms, results[0]);
    for (std::size_t l = 0; l < kWide; ++l) out[base + l * channels_ + c] = results[0][l];
  }
  return true;
}

void Resampler::render(std::vector<float>& out, bool flush) {
  const auto total = static_cast<std::uint64_t>((static_cast<u128>(pushed_) * to_ + from_ / 2) / from_);
  for (;;) {
    const std::uint64_t n = produced_;
    if (flush) {
      if (n >= total) break;
    } else {
      const auto q = static_cast<std::uint64_t>(static_cast<u128>(n) * from_ / to_);
      if (static_cast<u128>(q) + half_width_ >= pushed_) break;
    }
    if ((!flush || n + kWide <= total) && render_wide_group(n, out)) {
      produced_ = n + kWide;
      continue;
    }
    if ((!flush || n + kGroup <= total) && render_group(n, out)) {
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
      for (std::uint64_t k = 0; k < frames; ++k) h[base + k] = samples[c + k * channels_];
    }
    pushed_ += frames;
  }
  render(out, false);
}

}  // namespace vorn::audio
