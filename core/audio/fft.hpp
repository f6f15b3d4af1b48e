#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <span>

struct fftwf_plan_s;

namespace vorn::audio {

enum class FftDirection : std::uint8_t { Forward, Inverse };

// A complex FFT of one size and direction over 32-bit floats. Immutable once made, so one plan serves any
// number of threads at once, each transforming its own buffer. Unscaled: an inverse transform after a forward
// one multiplies every value by the size.
class FftPlan {
  struct Token {
    explicit Token() = default;
  };

 public:
  FftPlan(Token, std::uint64_t size, FftDirection direction);
  FftPlan(const FftPlan&) = delete;
  FftPlan& operator=(const FftPlan&) = delete;
  ~FftPlan();

  std::uint64_t size() const { return size_; }
  FftDirection direction() const { return direction_; }

  // Transforms exactly `size()` values in place; another length throws std::length_error. A buffer that starts
  // on a 16-byte boundary (any std::vector of std::complex<float>) is transformed where it lies; one that does
  // not, such as a sub-span at an odd offset, is copied through an aligned buffer first.
  void process(std::span<std::complex<float>> data) const;

 private:
  struct DestroyPlan {
    void operator()(fftwf_plan_s* plan) const;
  };

  static std::shared_ptr<const FftPlan> make(std::uint64_t size, FftDirection direction);

  friend std::shared_ptr<const FftPlan> cached_fft_plan(std::uint64_t size, FftDirection direction);
  friend std::shared_ptr<const FftPlan> fresh_fft_plan(std::uint64_t size, FftDirection direction);

  std::uint64_t size_;
  FftDirection direction_;
  std::unique_ptr<fftwf_plan_s, DestroyPlan> handle_;  // empty for size 0, which has nothing to transform
};

// An FFT of real input over 32-bit floats: `size()` real values give the `bins()` = `size() / 2 + 1` lower bins of
// their spectrum (the rest are their mirror images; size 0 has no bins), and the inverse takes those bins back to
// `size()` real values. Half the work of a complex transform of the same real values, which it equals up to rounding.
// Immutable once made and shared between threads like `FftPlan`; unscaled the same way.
class RealFftPlan {
  struct Token {
    explicit Token() = default;
  };

 public:
  RealFftPlan(Token, std::uint64_t size, FftDirection direction);
  RealFftPlan(const RealFftPlan&) = delete;
  RealFftPlan& operator=(const RealFftPlan&) = delete;
  ~RealFftPlan();

  std::uint64_t size() const { return size_; }
  std::uint64_t bins() const { return size_ == 0 ? 0 : size_ / 2 + 1; }
  FftDirection direction() const { return direction_; }

  // Forward plans only: `bins()` spectrum values of `size()` real ones. The input is left as it was. Buffers of
  // other lengths, or a call on an inverse plan, throw std::length_error or std::logic_error.
  void forward(std::span<const float> input, std::span<std::complex<float>> spectrum) const;

  // Inverse plans only: `size()` real values of `bins()` spectrum values, those of a real signal's spectrum (the
  // first bin real, and the last too for an even size). The spectrum's contents are used up: FFTW works in them.
  void inverse(std::span<std::complex<float>> spectrum, std::span<float> output) const;

 private:
  struct DestroyPlan {
    void operator()(fftwf_plan_s* plan) const;
  };

  static std::shared_ptr<const RealFftPlan> make(std::uint64_t size, FftDirection direction);

  friend std::shared_ptr<const RealFftPlan> cached_real_fft_plan(std::uint64_t size, FftDirection direction);

  std::uint64_t size_;
  FftDirection direction_;
  std::unique_ptr<fftwf_plan_s, DestroyPlan> handle_;  // empty for size 0
};

// The process-wide plan of this size and direction, planned on first request and shared from then on.
// Never fails (a size whose buffers cannot even be allocated throws, like any allocation).
std::shared_ptr<const FftPlan> cached_fft_plan(std::uint64_t size, FftDirection direction);

// A plan of the caller's own, planned now and never stored, for work that must not share the cached plans.
// FFTW's planner is one per process and not thread-safe, so every plan in the program is made through this
// module, which serialises planning with the cache.
std::shared_ptr<const FftPlan> fresh_fft_plan(std::uint64_t size, FftDirection direction);

// The real-input counterpart of `cached_fft_plan`, planned and kept the same way.
std::shared_ptr<const RealFftPlan> cached_real_fft_plan(std::uint64_t size, FftDirection direction);

}  // namespace vorn::audio
