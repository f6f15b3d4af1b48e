/*
 * Checks the complex and the real FFT plans for accuracy, buffer handling and refusals, and the
 * process-wide caches that hand them out. Seeded random signals go through a plan, and the output
 * is compared with a reference by relative error. Complex plans are held against a slow
 * double-precision sum; real plans are held against fresh complex plans, so a fault in the complex
 * transform can surface in both groups. Cached plans outlive the test that asked for them, which
 * is why the one test that breaks a cache does so in a child process.
 */
#include "core/audio/fft.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vorn::audio {
namespace {

using Complex = std::complex<float>;

std::vector<Complex> random_signal(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<Complex> x(n);
  for (auto& v : x) {
    // Braces evaluate the two draws left to right, so the real part takes the first number.
    // Parentheses would leave the order open and the signal dependent on the compiler.
    v = {dist(gen), dist(gen)};
  }
  return x;
}

// The transform by its definition, in double precision: X[k] = Σ x[j]·e^(∓2πi·jk/n), unscaled.
std::vector<std::complex<double>> dft(const std::vector<Complex>& x, FftDirection direction) {
  const std::size_t n = x.size();
  const double sign = direction == FftDirection::Forward ? -1.0 : 1.0;
  std::vector<std::complex<double>> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::complex<double> sum = 0;
    for (std::size_t j = 0; j < n; ++j) {
      // Reducing j·k modulo n first keeps the angle below one turn, where it loses no precision.
      // For n = 4096 and j = k = 4095 the product 16769025 reduces to 1, in place of an angle of
      // 4094 full turns and a bit.
      const double angle = sign * 2.0 * std::numbers::pi * static_cast<double>((j * k) % n) / static_cast<double>(n);
      sum += std::complex<double>(x[j]) * std::polar(1.0, angle);
    }
    out[k] = sum;
  }
  return out;
}

// ‖got − want‖ ÷ ‖want‖, the usual measure of an FFT's accuracy; 0 for two empty lists.
double relative_error(const std::vector<Complex>& got, const std::vector<std::complex<double>>& want) {
  double diff = 0;
  double norm = 0;
  // `got` must hold at least as many values as `want`; surplus ones are not looked at.
  for (std::size_t i = 0; i < want.size(); ++i) {
    // std::norm is the squared magnitude, hence the root at the end. For got 3+3i and want 3+4i,
    // diff is 1 and norm 25, which gives 0.2.
    diff += std::norm(std::complex<double>(got[i]) - want[i]);
    norm += std::norm(want[i]);
  }
  // An all-zero reference would make this 0/0 or a division by zero, so the absolute error is
  // returned instead.
  return norm == 0 ? std::sqrt(diff) : std::sqrt(diff / norm);
}

// Some 84 times the float epsilon of about 1.2e-7, leaving room for the rounding that builds up
// over many stages.
constexpr double kSinglePrecisionError = 1e-5;

std::string direction_name(FftDirection direction) {
  return direction == FftDirection::Forward ? "forward" : "inverse";
}

TEST(FftPlan, TransformsFollowTheDefinition) {
  // Covers the empty and one-point transforms, primes (2, 7, 97), composite sizes (12, 1000) and
  // powers of two. At 0 neither loop of dft runs, so its division by n is not reached.
  for (const std::uint64_t n : {0, 1, 2, 7, 12, 97, 256, 1000, 4096}) {
    for (const auto direction : {FftDirection::Forward, FftDirection::Inverse}) {
      SCOPED_TRACE("size " + std::to_string(n) + ", " + direction_name(direction));
      const auto input = random_signal(n, static_cast<unsigned>(n) + 1);
      const auto want = dft(input, direction);
      for (const auto& plan : {cached_fft_plan(n, direction), fresh_fft_plan(n, direction)}) {
        ASSERT_NE(plan, nullptr);
        EXPECT_EQ(plan->size(), n);
        EXPECT_EQ(plan->direction(), direction);
        // process works in place, so each plan needs its own copy; otherwise the second would
        // transform the first one's output.
        auto data = input;
        plan->process(data);
        EXPECT_LT(relative_error(data, want), kSinglePrecisionError);
      }
    }
  }
}

TEST(FftPlan, MisalignedBufferGivesTheSameResult) {
  const std::size_t n = 1024;
  const auto plan = cached_fft_plan(n, FftDirection::Forward);
  auto aligned = random_signal(n, 7);
  // One value in: 8 bytes past the 16-byte boundary FFTW's SIMD code depends on.
  std::vector<Complex> storage(n + 2, Complex(9, 9));
  std::copy(aligned.begin(), aligned.end(), storage.begin() + 1);
  // Covers elements 1 to 1024 of 1026, leaving one guard value on either side.
  const std::span<Complex> shifted(storage.data() + 1, n);

  plan->process(aligned);
  plan->process(shifted);

  // Exact equality, not a tolerance: where the buffer lies must not change the rounding either.
  EXPECT_TRUE(std::equal(aligned.begin(), aligned.end(), shifted.begin()));
  // The signal lies within -1 to 1, so a changed 9 here means process wrote outside its span.
  EXPECT_EQ(storage.front(), Complex(9, 9));
  EXPECT_EQ(storage.back(), Complex(9, 9));
}

TEST(FftPlan, RefusesABufferOfAnotherLength) {
  const auto plan = cached_fft_plan(64, FftDirection::Forward);
  std::vector<Complex> short_buffer(63);
  EXPECT_THROW(plan->process(short_buffer), std::length_error);
}

// The shared pointers compare by address. Holding `forward` throughout keeps its plan alive, so a
// different plan cannot reuse that address and look equal.
TEST(FftPlanCache, HandsOutOnePlanPerSizeAndDirection) {
  const auto forward = cached_fft_plan(512, FftDirection::Forward);
  EXPECT_EQ(cached_fft_plan(512, FftDirection::Forward), forward);
  EXPECT_NE(cached_fft_plan(512, FftDirection::Inverse), forward);
  EXPECT_EQ(cached_fft_plan(512, FftDirection::Inverse), cached_fft_plan(512, FftDirection::Inverse));
  EXPECT_NE(cached_fft_plan(513, FftDirection::Forward), forward);
  EXPECT_NE(fresh_fft_plan(512, FftDirection::Forward), forward);
}

TEST(FftPlanCache, ThreadsShareOnePlanAndRunItTogether) {
  constexpr std::size_t kThreads = 8;
  constexpr std::uint64_t kSize = 2310;  // asked for nowhere else, so the threads meet on a miss
  std::latch start(kThreads);
  std::vector<std::shared_ptr<const FftPlan>> plans(kThreads);
  std::vector<double> errors(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it; everything else is shared by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      const auto input = random_signal(kSize, static_cast<unsigned>(t));
      const auto want = dft(input, FftDirection::Forward);
      // The slow reference, over five million terms, is computed before the latch. Done after it,
      // the threads would reach the cache spread out in time and might not collide.
      start.arrive_and_wait();
      // Each thread writes only its own element of vectors sized beforehand, so these writes need
      // no lock.
      plans[t] = cached_fft_plan(kSize, FftDirection::Forward);
      double worst = 0;
      for (int round = 0; round < 50; ++round) {
        auto data = input;
        plans[t]->process(data);
        worst = std::max(worst, relative_error(data, want));
      }
      errors[t] = worst;
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  // The joins above make the threads' writes visible here, so plans and errors are read only after
  // them.
  for (std::size_t t = 0; t < kThreads; ++t) {
    EXPECT_EQ(plans[t], plans[0]) << "thread " << t;
    EXPECT_LT(errors[t], kSinglePrecisionError) << "thread " << t;
  }
}

std::vector<float> random_real_signal(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> x(n);
  for (auto& v : x) {
    v = dist(gen);
  }
  return x;
}

// The sizes the analysis asks for from 8 kHz to 192 kHz (spectral frames and their zero-padded doubles, onset
// frames, chroma frames, 4096-point spectra), and small and odd ones whose last bin is not a Nyquist bin.
constexpr std::uint64_t kRealSizes[] = {0, 1, 2, 3, 7, 97, 256, 1000, 1024, 2048, 4096, 8192, 16384, 32768, 65536};

// For real input, bin n-k is the conjugate of bin k, so bins 0 to n/2 carry the whole spectrum: 4
// bins for n = 7, 129 for n = 256.
TEST(RealFftPlan, ForwardGivesTheLowerHalfOfTheComplexTransform) {
  for (const std::uint64_t n : kRealSizes) {
    SCOPED_TRACE("size " + std::to_string(n));
    const auto input = random_real_signal(n, static_cast<unsigned>(n) + 11);
    std::vector<Complex> full(input.begin(), input.end());
    fresh_fft_plan(n, FftDirection::Forward)->process(full);

    const auto plan = cached_real_fft_plan(n, FftDirection::Forward);
    ASSERT_EQ(plan->size(), n);
    // Size 0 needs its own case, as 0 / 2 + 1 would ask for one bin.
    ASSERT_EQ(plan->bins(), n == 0 ? 0 : n / 2 + 1);
    // Prefilled with a value far from zero so that a bin the plan fails to write spoils the error
    // measure.
    std::vector<Complex> half(plan->bins(), Complex(9, 9));
    const auto kept = input;
    plan->forward(input, half);

    EXPECT_EQ(input, kept);
    const std::vector<std::complex<double>> want(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(half.size()));
    EXPECT_LT(relative_error(half, want), kSinglePrecisionError);
  }
}

TEST(RealFftPlan, InverseGivesTheComplexInverseOfTheWholeSpectrum) {
  for (const std::uint64_t n : kRealSizes) {
    SCOPED_TRACE("size " + std::to_string(n));
    // The spectrum of a real signal: the lower half of its transform, the upper half its mirror image.
    const auto signal = random_real_signal(n, static_cast<unsigned>(n) + 5);
    std::vector<Complex> full(signal.begin(), signal.end());
    fresh_fft_plan(n, FftDirection::Forward)->process(full);
    const auto plan = cached_real_fft_plan(n, FftDirection::Inverse);
    // Must be copied before the next line, which overwrites `full` with its inverse.
    std::vector<Complex> half(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(plan->bins()));
    fresh_fft_plan(n, FftDirection::Inverse)->process(full);

    std::vector<float> output(n, 9.0f);
    plan->inverse(half, output);

    const std::vector<Complex> got(output.begin(), output.end());
    std::vector<std::complex<double>> want(n);
    for (std::size_t i = 0; i < n; ++i) {
      // The spectrum's mirror symmetry leaves only rounding noise in the imaginary parts. Neither
      // side is divided by n: a signal {1, 0} has the spectrum {1, 1} and comes back as {2, 0}.
      want[i] = full[i].real();
    }
    EXPECT_LT(relative_error(got, want), kSinglePrecisionError);
  }
}

TEST(RealFftPlan, MisalignedBuffersGiveTheSameResult) {
  const std::size_t n = 2048;
  const auto forward = cached_real_fft_plan(n, FftDirection::Forward);
  const auto inverse = cached_real_fft_plan(n, FftDirection::Inverse);
  const auto input = random_real_signal(n, 3);
  std::vector<Complex> aligned(forward->bins());
  forward->forward(input, aligned);

  // One float in: 4 bytes past the 16-byte boundary, for the real side and for the spectrum.
  std::vector<float> real_storage(n + 2, 9.0f);
  std::copy(input.begin(), input.end(), real_storage.begin() + 1);
  const std::span<const float> shifted_input(real_storage.data() + 1, n);
  std::vector<Complex> spectrum_storage(forward->bins() + 2, Complex(9, 9));
  // A Complex is two floats, so one element in moves the spectrum by 8 bytes, while the real side
  // moves by 4.
  const std::span<Complex> shifted_spectrum(spectrum_storage.data() + 1, forward->bins());
  forward->forward(shifted_input, shifted_spectrum);
  EXPECT_TRUE(std::equal(aligned.begin(), aligned.end(), shifted_spectrum.begin()));

  std::vector<float> aligned_output(n);
  inverse->inverse(aligned, aligned_output);
  // Reuses the storage of the shifted input, which is no longer needed; its guards at both ends
  // now also watch the inverse's writes.
  const std::span<float> shifted_output(real_storage.data() + 1, n);
  inverse->inverse(shifted_spectrum, shifted_output);
  EXPECT_TRUE(std::equal(aligned_output.begin(), aligned_output.end(), shifted_output.begin()));
  EXPECT_EQ(real_storage.front(), 9.0f);
  EXPECT_EQ(real_storage.back(), 9.0f);
  EXPECT_EQ(spectrum_storage.front(), Complex(9, 9));
  EXPECT_EQ(spectrum_storage.back(), Complex(9, 9));
}

TEST(RealFftPlan, RefusesBuffersOfOtherLengthsAndTheOtherDirection) {
  const auto forward = cached_real_fft_plan(64, FftDirection::Forward);
  const auto inverse = cached_real_fft_plan(64, FftDirection::Inverse);
  std::vector<float> real(64);
  // 64 / 2 + 1 = 33 bins. `whole` has the length of a full complex spectrum, and being larger than
  // needed does not make it acceptable.
  std::vector<Complex> bins(33);
  std::vector<float> short_real(63);
  std::vector<Complex> whole(64);
  EXPECT_THROW(forward->forward(short_real, bins), std::length_error);
  EXPECT_THROW(forward->forward(real, whole), std::length_error);
  EXPECT_THROW(inverse->inverse(whole, real), std::length_error);
  EXPECT_THROW(inverse->inverse(bins, short_real), std::length_error);
  // std::length_error derives from std::logic_error and would pass here too, so both buffers have
  // the right lengths and only the direction is left to refuse.
  EXPECT_THROW(forward->inverse(bins, real), std::logic_error);
  EXPECT_THROW(inverse->forward(real, bins), std::logic_error);
}

TEST(RealFftPlanCache, HandsOutOnePlanPerSizeAndDirection) {
  const auto forward = cached_real_fft_plan(512, FftDirection::Forward);
  EXPECT_EQ(cached_real_fft_plan(512, FftDirection::Forward), forward);
  EXPECT_EQ(forward->direction(), FftDirection::Forward);
  EXPECT_NE(cached_real_fft_plan(512, FftDirection::Inverse), forward);
  EXPECT_EQ(cached_real_fft_plan(512, FftDirection::Inverse)->direction(), FftDirection::Inverse);
  // 512 and 513 both have 257 bins, so a cache that told plans apart by bin count would fail here.
  EXPECT_NE(cached_real_fft_plan(513, FftDirection::Forward), forward);
}

// Run in a child process: it leaves the process-wide cache poisoned for good. Answers what went wrong, or
// nothing.
std::string check_poisoned_cache() {
  const auto before = cached_fft_plan(32, FftDirection::Forward);
  try {
    // Buffers for 2^61 complex values cannot be allocated: an exception leaves the cache while it is locked.
    cached_fft_plan(std::uint64_t{1} << 61, FftDirection::Forward);
    return "planning an impossible size did not throw";
  } catch (const std::bad_alloc&) {
  }
  for (const auto direction : {FftDirection::Forward, FftDirection::Inverse}) {
    const auto first = cached_fft_plan(16, direction);
    const auto second = cached_fft_plan(16, direction);
    if (!first || first->size() != 16 || first->direction() != direction) {
      return "no plan of the requested size and direction";
    }
    // Both plans are held at once, so equal pointers can only mean that the second call got the
    // first one's plan back.
    if (first == second) {
      return "a plan was stored in the poisoned cache";
    }
    const auto input = random_signal(16, 3);
    auto data = input;
    first->process(data);
    if (relative_error(data, dft(input, direction)) >= kSinglePrecisionError) {
      return "the plan does not transform";
    }
  }
  // `before` is still held, so a newly made plan cannot have its address.
  if (cached_fft_plan(32, FftDirection::Forward) == before) {
    return "a plan stored before the failure was still handed out";
  }
  return {};
}

// GoogleTest runs suites whose names end in DeathTest ahead of the others.
TEST(FftPlanCacheDeathTest, PlansAfreshOnceAFailureLeftTheCache) {
  // A fresh process: the child must not inherit the cache, nor a lock held by another thread at the fork.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs only in the child, so the parent's cache stays usable. The empty pattern
  // accepts any stderr text; the exit code decides, and the printed problem shows up in the
  // failure message.
  EXPECT_EXIT(
      {
        const std::string problem = check_poisoned_cache();
        std::fputs(problem.c_str(), stderr);
        std::exit(problem.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The flag is global, so the former style is put back for later death tests. EXPECT_EXIT does
  // not return on failure, so this line is reached either way.
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace vorn::audio
