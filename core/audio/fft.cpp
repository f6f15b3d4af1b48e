#include "core/audio/fft.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_map>

namespace vorn::audio {

namespace {

// Plans are made on buffers with this alignment, which satisfies every SIMD kind FFTW has; FFTW itself only
// distinguishes positions modulo 16 bytes (see `fftwf_alignment_of`).
constexpr std::size_t kBufferAlignment = 64;

struct AlignedFree {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using AlignedBuffer = std::unique_ptr<T[], AlignedFree>;

// Plain aligned_alloc rather than fftwf_malloc: FFTW promises thread safety only for execution, and the copy
// buffers of `process`, `forward` and `inverse` are allocated on any thread.
template <class T = std::complex<float>>
AlignedBuffer<T> aligned_buffer(std::uint64_t count) {
  constexpr auto kMaxCount = std::numeric_limits<std::size_t>::max() / sizeof(T) - kBufferAlignment;
  if (count > kMaxCount) {
    throw std::bad_alloc();
  }
  const std::size_t bytes = (count * sizeof(T) + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment;
  void* memory = std::aligned_alloc(kBufferAlignment, bytes == 0 ? kBufferAlignment : bytes);
  if (memory == nullptr) {
    throw std::bad_alloc();
  }
  return AlignedBuffer<T>(static_cast<T*>(memory));
}

fftwf_complex* as_fftw(std::complex<float>* p) { return reinterpret_cast<fftwf_complex*>(p); }

bool fftw_aligned(const std::complex<float>* p) {
  return fftwf_alignment_of(const_cast<float*>(reinterpret_cast<const float*>(p))) == 0;
}

bool fftw_aligned(const float* p) { return fftwf_alignment_of(const_cast<float*>(p)) == 0; }

struct PlanKey {
  std::uint64_t size;
  FftDirection direction;
  bool operator==(const PlanKey&) const = default;
};

struct PlanKeyHash {
  std::size_t operator()(const PlanKey& key) const noexcept {
    return std::hash<std::uint64_t>{}(key.size * 2 + static_cast<std::uint64_t>(key.direction));
  }
};

// The one mutex guards FFTW's planner (process-global and not thread-safe: planning and destroying plans) and
// the map. `poisoned` records that an exception once left the critical section; the map may then be half
// updated, so it is never consulted again and every request plans afresh.
//
// Invariant: no plan is destroyed while the mutex is held, because destroying one takes the mutex.
struct PlanCache {
  std::mutex mutex;
  bool poisoned = false;
  std::unordered_map<PlanKey, std::shared_ptr<const FftPlan>, PlanKeyHash> plans;
  std::unordered_map<PlanKey, std::shared_ptr<const RealFftPlan>, PlanKeyHash> real_plans;
};

// Never destroyed: plans handed out may be dropped during static destruction or by threads still running at
// exit, and their deleter needs the mutex.
template <class T>
union NeverDestroyed {
  T value;
  NeverDestroyed() : value() {}
  ~NeverDestroyed() {}
};

PlanCache& plan_cache() {
  static NeverDestroyed<PlanCache> cache;
  return cache.value;
}

// Marks the cache poisoned when an exception unwinds through the scope holding its lock.
class PoisonOnUnwind {
 public:
  explicit PoisonOnUnwind(bool& poisoned) : poisoned_(poisoned), exceptions_(std::uncaught_exceptions()) {}
  ~PoisonOnUnwind() {
    if (std::uncaught_exceptions() > exceptions_) {
      poisoned_ = true;
    }
  }
  PoisonOnUnwind(const PoisonOnUnwind&) = delete;
  PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;

 private:
  bool& poisoned_;
  int exceptions_;
};

// The plan of this key in `plans`, made by `make` under the cache's mutex on first request.
template <class Plan, class Make>
std::shared_ptr<const Plan> cached_plan(std::unordered_map<PlanKey, std::shared_ptr<const Plan>, PlanKeyHash>& plans,
                                        std::uint64_t size, FftDirection direction, Make make) {
  PlanCache& cache = plan_cache();
  const std::lock_guard lock(cache.mutex);
  if (cache.poisoned) {
    // FFTW has one planner per process: working without the cache means planning under the same mutex,
    // which the planner still needs, and keeping the plan out of the map.
    return make(size, direction);
  }
  const PoisonOnUnwind poison(cache.poisoned);
  const auto [slot, inserted] = plans.try_emplace(PlanKey{size, direction});
  if (!inserted) {
    return slot->second;
  }
  // The slot exists before the plan does, so storing it cannot throw: a plan dropped here, under the lock,
  // would wait forever for the mutex its deleter takes. Should planning throw, the empty slot stays behind
  // in a cache that is poisoned and never read again.
  slot->second = make(size, direction);
  return slot->second;
}

}  // namespace

FftPlan::FftPlan(Token, std::uint64_t size, FftDirection direction) : size_(size), direction_(direction) {}

FftPlan::~FftPlan() = default;

void FftPlan::DestroyPlan::operator()(fftwf_plan_s* plan) const {
  const std::lock_guard lock(plan_cache().mutex);
  fftwf_destroy_plan(plan);
}

// Called with the cache's mutex held.
std::shared_ptr<const FftPlan> FftPlan::make(std::uint64_t size, FftDirection direction) {
  // The plan object comes first, so that nothing can throw once FFTW has made its handle: a handle released
  // here would take the mutex this thread already holds.
  auto plan = std::make_shared<FftPlan>(Token{}, size, direction);
  if (size == 0) {
    return plan;
  }
  // Planned in place on an aligned buffer, so that `process` runs the SIMD code on any aligned buffer of the
  // caller's and copies only misaligned ones (FFTW_UNALIGNED would give up SIMD for every call). FFTW_ESTIMATE
  // picks the algorithm from the size alone, never by timing: the same file gives the same spectra on every
  // run, and planning takes microseconds.
  const auto buffer = aligned_buffer(size);
  const fftwf_iodim64 dim{static_cast<std::ptrdiff_t>(size), 1, 1};
  const int sign = direction == FftDirection::Forward ? FFTW_FORWARD : FFTW_BACKWARD;
  fftwf_plan handle =
      fftwf_plan_guru64_dft(1, &dim, 0, nullptr, as_fftw(buffer.get()), as_fftw(buffer.get()), sign, FFTW_ESTIMATE);
  if (handle == nullptr) {
    throw std::runtime_error("FFTW could not plan a transform of this size");
  }
  plan->handle_.reset(handle);
  return plan;
}

void FftPlan::process(std::span<std::complex<float>> data) const {
  if (data.size() != size_) {
    throw std::length_error("FFT buffer length differs from the plan's size");
  }
  if (!handle_) {
    return;
  }
  if (fftw_aligned(data.data())) {
    fftwf_execute_dft(handle_.get(), as_fftw(data.data()), as_fftw(data.data()));
    return;
  }
  // FFTW requires a new array to sit at the same alignment as the one the plan was made on.
  const auto copy = aligned_buffer(size_);
  std::copy(data.begin(), data.end(), copy.get());
  fftwf_execute_dft(handle_.get(), as_fftw(copy.get()), as_fftw(copy.get()));
  std::copy(copy.get(), copy.get() + data.size(), data.begin());
}

std::shared_ptr<const FftPlan> cached_fft_plan(std::uint64_t size, FftDirection direction) {
  return cached_plan(plan_cache().plans, size, direction, &FftPlan::make);
}

std::shared_ptr<const FftPlan> fresh_fft_plan(std::uint64_t size, FftDirection direction) {
  const std::lock_guard lock(plan_cache().mutex);
  return FftPlan::make(size, direction);
}

RealFftPlan::RealFftPlan(Token, std::uint64_t size, FftDirection direction) : size_(size), direction_(direction) {}

RealFftPlan::~RealFftPlan() = default;

void RealFftPlan::DestroyPlan::operator()(fftwf_plan_s* plan) const {
  const std::lock_guard lock(plan_cache().mutex);
  fftwf_destroy_plan(plan);
}

// Called with the cache's mutex held; made like `FftPlan::make`, but out of place, real values on one side.
std::shared_ptr<const RealFftPlan> RealFftPlan::make(std::uint64_t size, FftDirection direction) {
  auto plan = std::make_shared<RealFftPlan>(Token{}, size, direction);
  if (size == 0) {
    return plan;
  }
  const auto real = aligned_buffer<float>(size);
  const auto spectrum = aligned_buffer(plan->bins());
  const fftwf_iodim64 dim{static_cast<std::ptrdiff_t>(size), 1, 1};
  fftwf_plan handle = direction == FftDirection::Forward
                          ? fftwf_plan_guru64_dft_r2c(1, &dim, 0, nullptr, real.get(), as_fftw(spectrum.get()),
                                                      FFTW_ESTIMATE | FFTW_PRESERVE_INPUT)
                          : fftwf_plan_guru64_dft_c2r(1, &dim, 0, nullptr, as_fftw(spectrum.get()), real.get(),
                                                      FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
  if (handle == nullptr) {
    throw std::runtime_error("FFTW could not plan a real transform of this size");
  }
  plan->handle_.reset(handle);
  return plan;
}

void RealFftPlan::forward(std::span<const float> input, std::span<std::complex<float>> spectrum) const {
  if (direction_ != FftDirection::Forward) {
    throw std::logic_error("a forward transform asked of an inverse real FFT plan");
  }
  if (input.size() != size_ || spectrum.size() != bins()) {
    throw std::length_error("real FFT buffer lengths differ from the plan's size");
  }
  if (!handle_) {
    return;
  }
  // Planned with FFTW_PRESERVE_INPUT: FFTW reads the input and never writes it.
  if (fftw_aligned(input.data()) && fftw_aligned(spectrum.data())) {
    fftwf_execute_dft_r2c(handle_.get(), const_cast<float*>(input.data()), as_fftw(spectrum.data()));
    return;
  }
  const auto real = aligned_buffer<float>(size_);
  const auto bins_copy = aligned_buffer(bins());
  std::copy(input.begin(), input.end(), real.get());
  fftwf_execute_dft_r2c(handle_.get(), real.get(), as_fftw(bins_copy.get()));
  std::copy(bins_copy.get(), bins_copy.get() + spectrum.size(), spectrum.begin());
}

void RealFftPlan::inverse(std::span<std::complex<float>> spectrum, std::span<float> output) const {
  if (direction_ != FftDirection::Inverse) {
    throw std::logic_error("an inverse transform asked of a forward real FFT plan");
  }
  if (output.size() != size_ || spectrum.size() != bins()) {
    throw std::length_error("real FFT buffer lengths differ from the plan's size");
  }
  if (!handle_) {
    return;
  }
  if (fftw_aligned(spectrum.data()) && fftw_aligned(output.data())) {
    fftwf_execute_dft_c2r(handle_.get(), as_fftw(spectrum.data()), output.data());
    return;
  }
  const auto bins_copy = aligned_buffer(bins());
  const auto real = aligned_buffer<float>(size_);
  std::copy(spectrum.begin(), spectrum.end(), bins_copy.get());
  fftwf_execute_dft_c2r(handle_.get(), as_fftw(bins_copy.get()), real.get());
  std::copy(real.get(), real.get() + output.size(), output.begin());
}

std::shared_ptr<const RealFftPlan> cached_real_fft_plan(std::uint64_t size, FftDirection direction) {
  return cached_plan(plan_cache().real_plans, size, direction, &RealFftPlan::make);
}

}  // namespace vorn::audio
