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

// The process-wide plan of this size and direction, planned on first request and shared from then on.
// Never fails (a size whose buffers cannot even be allocated throws, like any allocation).
std::shared_ptr<const FftPlan> cached_fft_plan(std::uint64_t size, FftDirection direction);

// A plan of the caller's own, planned now and never stored, for work that must not share the cached plans.
// FFTW's planner is one per process and not thread-safe, so every plan in the program is made through this
// module, which serialises planning with the cache.
std::shared_ptr<const FftPlan> fresh_fft_plan(std::uint64_t size, FftDirection direction);

}  // namespace vorn::audio
