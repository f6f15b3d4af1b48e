#include "core/audio/resample.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "core/base/cpu_features.hpp"
#include "tests/support/vector_path_signals.hpp"

namespace vorn::audio {
namespace {

std::vector<float> sine(double hz, std::uint32_t rate, std::size_t frames, std::size_t channels = 1,
                        double level = 0.5) {
  std::vector<float> s(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<float>(level * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    for (std::size_t c = 0; c < channels; ++c) s[i * channels + c] = c == 0 ? v : -v;
  }
  return s;
}

// Pushes the input in blocks of `block` frames (0: all at once) and flushes.
std::vector<float> resample(const std::vector<float>& in, std::uint32_t from, std::uint32_t to, std::size_t channels,
                            std::size_t block = 0, Resampler::PhaseTable table = Resampler::PhaseTable::WhenSmall) {
  Resampler r(from, to, channels, table);
  std::vector<float> out;
  const std::size_t step = block == 0 ? in.size() : block * channels;
  for (std::size_t at = 0; at < in.size(); at += step) {
    r.push(std::span(in).subspan(at, std::min(step, in.size() - at)), out);
  }
  r.render(out, true);
  return out;
}

std::vector<float> noise(std::size_t samples, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> level(-1.0f, 1.0f);
  std::vector<float> v(samples);
  for (auto& s : v) s = level(random);
  return v;
}

// Pushes the input cut at the given frame counts (the last repeated until the input runs out) and flushes.
std::vector<float> resample_cut(const std::vector<float>& in, std::uint32_t from, std::uint32_t to,
                                std::size_t channels, const std::vector<std::size_t>& blocks) {
  Resampler r(from, to, channels);
  std::vector<float> out;
  std::size_t at = 0;
  for (std::size_t k = 0; at < in.size(); ++k) {
    const std::size_t step = blocks[std::min(k, blocks.size() - 1)] * channels;
    r.push(std::span(in).subspan(at, std::min(step, in.size() - at)), out);
    at += step;
  }
  r.render(out, true);
  return out;
}

// The index of the first sample whose bits differ (sign of zero and NaN payload included), or the
// shorter length when one output is a prefix of the other; npos when they are the same.
std::size_t first_difference(const std::vector<float>& a, const std::vector<float>& b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return i;
  }
  return a.size() == b.size() ? std::string::npos : std::min(a.size(), b.size());
}

TEST(Resampler, FilterDesignOfCommonPairs) {
  struct Case {
    std::uint32_t from, to;
    std::uint64_t half_width, phases;
  };
  for (const auto& c : {Case{44100, 48000, 80, 160}, Case{48000, 44100, 88, 147}, Case{96000, 44100, 175, 147},
                        Case{48000, 48000, 80, 1}}) {
    Resampler r(c.from, c.to, 2);
    EXPECT_EQ(r.half_width(), c.half_width) << c.from << "->" << c.to;
    EXPECT_EQ(r.phases(), c.phases) << c.from << "->" << c.to;
    EXPECT_TRUE(r.has_phase_table());
  }
  EXPECT_FALSE(Resampler(44101, 48000, 1).has_phase_table());  // 48,000 phases x 160 taps is too many to keep
}

TEST(Resampler, LengthRule) {
  struct Case {
    std::uint64_t frames;
    std::uint32_t from, to;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {44100, 44100, 48000, 48000},
      {1, 44100, 48000, 1},
      {48000, 48000, 44100, 44100},
      {0, 44100, 48000, 0},
      {3, 48000, 44100, 3},
      {1, 96000, 44100, 0},
      {3, 2, 1, 2 /* 1.5 rounds up */},
      {10, 0, 0, 10},
      {~0ull / 2, 44100, 48000,
       static_cast<std::uint64_t>((static_cast<unsigned __int128>(~0ull / 2) * 48000 + 22050) / 44100)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resampled_length(c.frames, c.from, c.to), c.expected) << c.frames << " " << c.from << "->" << c.to;
  }
}

TEST(Resampler, WholeStreamHasExactlyTheRuleLength) {
  for (auto [from, to] : {std::pair{44100u, 48000u},
                          {48000u, 44100u},
                          {44100u, 88200u},
                          {96000u, 44100u},
                          {48000u, 48000u},
                          {8000u, 44101u}}) {
    for (std::size_t frames : {0u, 1u, 2u, 79u, 81u, 1000u, 44101u}) {
      const auto out = resample(std::vector<float>(frames * 2, 0.25f), from, to, 2);
      EXPECT_EQ(out.size(), 2 * resampled_length(frames, from, to)) << frames << " frames " << from << "->" << to;
    }
  }
}

TEST(Resampler, SineKeepsItsFrequencyAndLevel) {
  const std::uint32_t rates[] = {44100, 48000, 88200, 96000};
  for (auto from : rates) {
    for (auto to : rates) {
      const std::size_t frames = from / 2;
      const auto out = resample(sine(1000.0, from, frames, 2), from, to, 2);
      const auto ideal = sine(1000.0, to, out.size() / 2, 2);
      ASSERT_EQ(out.size(), ideal.size());
      // away from the two ends, where the stream's edges are treated as silence
      const std::size_t margin = 400;
      double worst = 0.0;
      for (std::size_t i = margin * 2; i + margin * 2 < out.size(); ++i) {
        worst = std::max(worst, std::abs(static_cast<double>(out[i]) - ideal[i]));
      }
      EXPECT_LT(worst, 2e-4) << from << "->" << to;
    }
  }
}

TEST(Resampler, EqualRatesStillLowPass) {
  // a tone at the Nyquist frequency lies above the 0.96 cut-off and is removed, not copied
  std::vector<float> nyquist(4800);
  for (std::size_t i = 0; i < nyquist.size(); ++i) nyquist[i] = i % 2 ? -0.5f : 0.5f;
  const auto out = resample(nyquist, 48000, 48000, 1);
  ASSERT_EQ(out.size(), nyquist.size());
  for (std::size_t i = 200; i + 200 < out.size(); ++i) EXPECT_LT(std::abs(out[i]), 1e-3f) << i;
}

TEST(Resampler, BlockSizeAndPhaseTableDoNotChangeTheSamples) {
  const auto in = sine(997.0, 44100, 20000, 2, 0.8);
  for (auto [from, to] : {std::pair{44100u, 48000u}, {48000u, 44100u}, {44100u, 44100u}, {44100u, 96000u}}) {
    const auto whole = resample(in, from, to, 2);
    for (std::size_t block : {1u, 3u, 64u, 1000u, 16384u}) {
      EXPECT_EQ(resample(in, from, to, 2, block), whole) << "block " << block << " " << from << "->" << to;
    }
    EXPECT_EQ(resample(in, from, to, 2, 0, Resampler::PhaseTable::Never), whole) << from << "->" << to;
    EXPECT_EQ(resample(in, from, to, 2, 777, Resampler::PhaseTable::Never), whole) << from << "->" << to;
  }
}

// The vector paths against the frame-by-frame path (no phase table: every row computed afresh, one
// output frame at a time), bit for bit, however the input arrives.
TEST(Resampler, EveryPathGivesTheFrameByFrameSamples) {
  const std::pair<std::uint32_t, std::uint32_t> pairs[] = {
      {44100, 32000}, {48000, 32000}, {96000, 32000}, {22050, 32000},  {32000, 44100},
      {44100, 48000}, {48000, 44100}, {8000, 48000},  {192000, 44100},
  };
  std::mt19937 random(11);
  std::uniform_int_distribution<std::size_t> cut(1, 3000);
  for (auto [from, to] : pairs) {
    for (std::size_t channels : {1u, 2u, 6u}) {
      const std::size_t frames = from / 2 + 1237;
      const auto in = noise(frames * channels, from + static_cast<std::uint32_t>(channels));
      const auto reference = resample(in, from, to, channels, 0, Resampler::PhaseTable::Never);
      ASSERT_EQ(reference.size(), resampled_length(frames, from, to) * channels);
      std::vector<std::size_t> uneven(40);
      for (auto& b : uneven) b = cut(random);
      for (const auto& blocks : {std::vector<std::size_t>{frames}, {1, 2, 3, 5, 7, 11, 13, 4099}, {333}, uneven}) {
        const auto out = resample_cut(in, from, to, channels, blocks);
        EXPECT_EQ(first_difference(out, reference), std::string::npos)
            << from << "->" << to << " x" << channels << " first block " << blocks[0];
      }
    }
  }
}

// The side-by-side vector path against the portable path the CPU switch forces, bit for bit: upsampling and
// downsampling, channel counts that take every grouping of the vector path, the whole stream in one push and in
// blocks that end between vectors.
TEST(Resampler, VectorAndPortablePathsGiveTheSameBits) {
  const std::pair<std::uint32_t, std::uint32_t> pairs[] = {{44100, 48000}, {48000, 44100}, {96000, 44100}};
  for (auto [from, to] : pairs) {
    for (std::size_t channels : {1u, 2u, 5u}) {
      for (const std::size_t frames : test::kVectorPathLengths) {
        for (const auto& signal : test::vector_path_signals(frames, channels, from)) {
          for (std::size_t block : {0u, 13u}) {
            const auto vector = resample(signal.samples, from, to, channels, block);
            std::vector<float> portable;
            {
              const ScopedPortableCpu forced;
              portable = resample(signal.samples, from, to, channels, block);
            }
            ASSERT_EQ(vector.size(), resampled_length(frames, from, to) * channels);
            EXPECT_EQ(first_difference(vector, portable), std::string::npos)
                << signal.name << ", " << frames << " frames x" << channels << " " << from << "->" << to << " block "
                << block;
          }
        }
      }
    }
  }
}

// Infinities and NaNs are heard as silence: the output is that of the same input with zeros in their
// place, on every path, where summing them would have spoiled a kernel's width of frames around each.
TEST(Resampler, NonFiniteInputsAreSilence) {
  for (auto [from, to] : {std::pair{44100u, 32000u}, {32000u, 44100u}, {48000u, 44100u}}) {
    for (std::size_t channels : {1u, 2u}) {
      auto in = noise(30000 * channels, 5);
      auto zeroed = in;
      const auto spoil = [&](std::size_t at, float value) {
        in[at] = value;
        zeroed[at] = 0.0f;
      };
      spoil(4000 * channels, std::numeric_limits<float>::infinity());
      spoil(4001 * channels, -std::numeric_limits<float>::infinity());
      spoil(12000 * channels + channels - 1, std::numeric_limits<float>::quiet_NaN());
      for (std::size_t k = 20000; k < 20500; ++k) spoil(k * channels, std::numeric_limits<float>::quiet_NaN());
      const auto reference = resample(zeroed, from, to, channels, 0, Resampler::PhaseTable::Never);
      ASSERT_TRUE(std::all_of(reference.begin(), reference.end(), [](float v) { return std::isfinite(v); }));
      EXPECT_EQ(first_difference(resample(in, from, to, channels, 0, Resampler::PhaseTable::Never), reference),
                std::string::npos)
          << from << "->" << to << " x" << channels << " frame by frame";
      for (std::size_t block : {0u, 501u}) {
        EXPECT_EQ(first_difference(resample(in, from, to, channels, block), reference), std::string::npos)
            << from << "->" << to << " x" << channels << " block " << block;
      }
    }
  }
}

// Resamplers of one rate pair made on several threads at once share their tables and agree.
TEST(Resampler, ConcurrentResamplersAgree) {
  const auto in = noise(20000, 3);
  const auto reference = resample(in, 44100, 22050, 1, 0, Resampler::PhaseTable::Never);
  std::vector<std::vector<float>> outs(4);
  {
    std::vector<std::jthread> threads;
    for (auto& out : outs) threads.emplace_back([&in, &out] { out = resample(in, 44100, 22050, 1, 777); });
  }
  for (const auto& out : outs) EXPECT_EQ(first_difference(out, reference), std::string::npos);
}

TEST(Resampler, PartialFramesAndFlushes) {
  Resampler r(44100, 48000, 2);
  std::vector<float> out;
  r.push(std::vector<float>{0.5f}, out);  // less than one frame: nothing taken
  r.render(out, true);
  EXPECT_TRUE(out.empty());
  r.render(out, true);
  EXPECT_TRUE(out.empty());

  Resampler odd(48000, 48000, 2);
  odd.push(std::vector<float>(7, 0.5f), out);  // three frames, the seventh sample ignored
  odd.render(out, true);
  EXPECT_EQ(out.size(), 6u);
  const auto before = out.size();
  odd.render(out, true);
  EXPECT_EQ(out.size(), before);
}

TEST(Resampler, FirstFrameWaitsForHalfWidthPlusOneInputs) {
  Resampler r(48000, 48000, 1);
  std::vector<float> out;
  r.push(std::vector<float>(80, 0.1f), out);
  EXPECT_TRUE(out.empty());
  r.push(std::vector<float>(1, 0.1f), out);
  EXPECT_EQ(out.size(), 1u);
}

TEST(Resampler, KernelCacheEmptiesWhenFull) {
  Resampler early(44100, 48000, 1);
  std::uint32_t rate = 1000;
  while (resampler_kernel_cache_size() < 32) {
    Resampler filler(rate++, 500, 1);  // a small kernel per pair keeps this quick
  }
  Resampler overflow(rate++, 500, 1);
  EXPECT_EQ(resampler_kernel_cache_size(), 1u);
  // a resampler made before the clear keeps its kernel and goes on working
  std::vector<float> out;
  early.push(sine(1000.0, 44100, 1000), out);
  early.render(out, true);
  EXPECT_EQ(out.size(), resampled_length(1000, 44100, 48000));
}

TEST(Resampler, KernelShape) {
  const auto kernel = resampler_kernel(48000, 44100);
  ASSERT_EQ(kernel->size(), 88u * 2048 + 2);
  const double cutoff = 0.96 * 44100.0 / 48000.0;
  EXPECT_FLOAT_EQ((*kernel)[0], static_cast<float>(cutoff));  // sinc(0) = 1, window 1
  EXPECT_EQ((*kernel)[88 * 2048], 0.0f);
  EXPECT_EQ((*kernel)[88 * 2048 + 1], 0.0f);
  // the sinc's first zero lies at t = 1 / cut-off input samples
  const auto zero = static_cast<std::size_t>(2048.0 / cutoff);
  EXPECT_GT((*kernel)[zero - 2], 0.0f);
  EXPECT_LT((*kernel)[zero + 2], 0.0f);
}

}  // namespace
}  // namespace vorn::audio
