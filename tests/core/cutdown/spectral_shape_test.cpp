/*
 * Sines of known frequency and level are measured here, so that the expected band, difference or
 * loudness can be worked out by hand. The tests cover the shape of a range of frames over
 * frequency bands, the change of tone across a point in time, and the loudness of a block. The
 * shape and tone calls share a scratch object that keeps windows and plans by length between
 * calls, and one test checks that emptying it doesn't change results.
 */
#include "core/cutdown/spectral_shape.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::cutdown {
namespace {

// Sines of the given frequencies and amplitudes on the chosen channels.
struct Partial {
  double hz;
  double amplitude;
};

std::vector<StereoFrame> tone(std::uint32_t rate, std::size_t frames, std::vector<Partial> partials, bool left = true,
                              bool right = true) {
  std::vector<StereoFrame> out(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    double x = 0.0;
    for (const auto& p : partials)
      x += p.amplitude * std::sin(2.0 * std::numbers::pi * p.hz * static_cast<double>(i) / rate);
    // A channel that is switched off gets exact zeros, which the loudness cases use for one-sided
    // and silent blocks.
    out[i] = {left ? static_cast<float>(x) : 0.0f, right ? static_cast<float>(x) : 0.0f};
  }
  return out;
}

std::size_t loudest_band(const SpectralShape& shape) {
  std::size_t best = 0;
  for (std::size_t b = 0; b < shape.size(); ++b) {
    // Comparisons with NaN are false, so without the test on the current best a NaN in band 0
    // would never be replaced. Ties keep the lower band, and a shape of nothing but NaN gives 0.
    if (!std::isnan(shape[b]) && (std::isnan(shape[best]) || shape[b] > shape[best])) best = b;
  }
  return best;
}

TEST(CutdownSpectralShape, HasAShapeFrom1024FramesOfTheClampedRange) {
  ShapeScratch scratch;
  const auto audio = tone(44100, 4000, {{1000.0, 0.5}});
  EXPECT_FALSE(spectral_shape(scratch, audio, 44100, 0, 1023));
  EXPECT_TRUE(spectral_shape(scratch, audio, 44100, 0, 1024));
  // Cut at frame 0 and at the last frame.
  EXPECT_FALSE(spectral_shape(scratch, audio, 44100, -1, 1023));
  // The range asks for 1,524 frames, but the part before frame 0 is cut and exactly 1,024 remain.
  EXPECT_TRUE(spectral_shape(scratch, audio, 44100, -500, 1024));
  // The audio ends at frame 4,000, so starting at 2,977 leaves 1,023 frames, one too few, and
  // starting at 2,976 leaves 1,024.
  EXPECT_FALSE(spectral_shape(scratch, audio, 44100, 2977, 9000));
  EXPECT_TRUE(spectral_shape(scratch, audio, 44100, 2976, 9000));
  const auto cut = spectral_shape(scratch, audio, 44100, -500, 1024).value();
  const auto whole = spectral_shape(scratch, audio, 44100, 0, 1024).value();
  for (std::size_t b = 0; b < kShapeBands; ++b) {
    // NaN never equals itself, so whether a band has a number is compared apart from its value.
    // The values must match exactly because both calls measure the same frames.
    EXPECT_EQ(std::isnan(cut[b]), std::isnan(whole[b])) << b;
    if (!std::isnan(whole[b])) EXPECT_EQ(cut[b], whole[b]) << b;
  }
}

TEST(CutdownSpectralShape, SilenceHasOnlyBandsThatAreNotNumbers) {
  ShapeScratch scratch;
  const std::vector<StereoFrame> silent(5000);
  const auto shape = spectral_shape(scratch, silent, 48000, 0, 5000);
  // Silence still has a shape, unlike a range that is too short, but no band in it holds a number.
  ASSERT_TRUE(shape);
  EXPECT_TRUE(std::all_of(shape->begin(), shape->end(), [](double x) { return std::isnan(x); }));
  // With no band to compare on either side the change is 0, not NaN.
  EXPECT_EQ(tone_change_at(std::vector<StereoFrame>(48000 * 2), 48000, 1.0, scratch), 0.0);
}

TEST(CutdownSpectralShape, ComparesByShapeWhateverTheLoudness) {
  ShapeScratch scratch;
  const auto loud = tone(48000, 20000, {{200.0, 0.5}, {2000.0, 0.05}});
  // Both partials are 100 times weaker, 40 dB down, and the ratio between them is unchanged.
  const auto quiet = tone(48000, 20000, {{200.0, 0.005}, {2000.0, 0.0005}});
  const auto a = spectral_shape(scratch, loud, 48000, 0, 20000).value();
  const auto b = spectral_shape(scratch, quiet, 48000, 0, 20000).value();
  double mean = 0.0;
  int counted = 0;
  for (std::size_t i = 0; i < kShapeBands; ++i) {
    ASSERT_EQ(std::isnan(a[i]), std::isnan(b[i])) << i;
    if (std::isnan(a[i])) continue;
    EXPECT_NEAR(a[i], b[i], 1e-3) << i;
    mean += a[i];
    ++counted;
  }
  // The mean is taken over only the bands that hold a number, and removing it is what makes the
  // loudness drop out.
  EXPECT_NEAR(mean / counted, 0.0, 1e-9);
  // The 2 kHz partial, 20 dB down, is kept; bands more than 60 dB below the loudest are not.
  EXPECT_GE(counted, 2);
  EXPECT_LT(counted, 24);
}

struct BandCase {
  std::string name;
  std::uint32_t rate;
  double hz;
  // The band is the whole part of 24 * ln(hz / 60) / ln(top / 60). For 3,100 Hz that is 16.95 with
  // a top of 16,000 Hz, so band 16, and 18.16 with a top of 11,024 Hz, so band 18.
  std::size_t band;
};

class CutdownSpectralBands : public testing::TestWithParam<BandCase> {};

TEST_P(CutdownSpectralBands, RunInLogFrequencyFrom60HzToTheTopEdgeOfTheRate) {
  // The top edge is 16 kHz, or 1 Hz below half the rate when that is lower (11,024 Hz at 22,050 Hz).
  const auto& c = GetParam();
  ShapeScratch scratch;
  const auto audio = tone(c.rate, c.rate, {{c.hz, 0.5}});
  const auto shape = spectral_shape(scratch, audio, c.rate, 0, c.rate).value();
  EXPECT_EQ(loudest_band(shape), c.band);
}

// The name in each case becomes part of the test's name, so it must be unique and hold no spaces
// or punctuation.
INSTANTIATE_TEST_SUITE_P(Rates, CutdownSpectralBands,
                         testing::Values(BandCase{"At44100", 44100, 3100.0, 16}, BandCase{"At48000", 48000, 3100.0, 16},
                                         BandCase{"At22050", 22050, 3100.0, 18},
                                         BandCase{"TopBandAt22050", 22050, 11000.0, 23},
                                         BandCase{"LowestBand", 44100, 70.0, 0}),
                         [](const auto& info) { return info.param.name; });

TEST(CutdownSpectralShape, TheThirtyThirdWindowLengthStartsTheScratchOverAndStillMeasures) {
  const auto audio = tone(48000, 3000, {{500.0, 0.5}, {5000.0, 0.1}});
  ShapeScratch scratch;
  // The lengths 1,024 to 1,055 each need a window and a plan of their own, which fills the scratch
  // to 32.
  for (std::int64_t n = 1024; n < 1024 + 32; ++n) ASSERT_TRUE(spectral_shape(scratch, audio, 48000, 0, n));
  EXPECT_EQ(scratch.window_count(), 32u);
  EXPECT_EQ(scratch.plan_count(), 32u);
  // A length seen before is served from the scratch.
  ASSERT_TRUE(spectral_shape(scratch, audio, 48000, 100, 1124));
  EXPECT_EQ(scratch.window_count(), 32u);

  // The 33rd length empties the scratch first, so only its own window and plan are held
  // afterwards.
  const auto shape = spectral_shape(scratch, audio, 48000, 0, 2000);
  EXPECT_EQ(scratch.window_count(), 1u);
  EXPECT_EQ(scratch.plan_count(), 1u);
  ShapeScratch fresh;
  const auto want = spectral_shape(fresh, audio, 48000, 0, 2000);
  ASSERT_TRUE(shape && want);
  for (std::size_t b = 0; b < kShapeBands; ++b) {
    if (std::isnan((*want)[b])) {
      EXPECT_TRUE(std::isnan((*shape)[b]));
    } else {
      EXPECT_DOUBLE_EQ((*shape)[b], (*want)[b]);
    }
  }
}

TEST(CutdownToneChange, MeasuresAChangeOfColourAcrossAPointOnly) {
  const std::uint32_t rate = 44100;
  const auto dark = tone(rate, rate * 2, {{110.0, 0.5}, {220.0, 0.2}, {330.0, 0.1}});
  const auto bright = tone(rate, rate * 2, {{110.0, 0.1}, {1760.0, 0.3}, {3520.0, 0.3}});
  auto change = dark;
  // Both tones last two seconds, so the colour changes at exactly 2.0 seconds.
  change.insert(change.end(), bright.begin(), bright.end());
  ShapeScratch scratch;

  EXPECT_LT(tone_change_at(dark, rate, 1.0, scratch), 0.5);
  EXPECT_GT(tone_change_at(change, rate, 2.0, scratch), 10.0);
  // Well away from the change either side sees the same colour.
  EXPECT_LT(tone_change_at(change, rate, 3.0, scratch), 0.5);
  // Too near the start for 1,024 frames before the point once cut at 0.
  const double near_start = (0.03 * rate + 1000.0) / rate;
  EXPECT_EQ(tone_change_at(change, rate, near_start, scratch), 0.0);
  // A time that isn't a number also gives 0.
  EXPECT_EQ(tone_change_at(change, rate, std::nan(""), scratch), 0.0);
}

struct LoudnessCase {
  std::string name;
  double seconds;
  bool left;
  bool right;
  double want;
};

class CutdownBlockLoudness : public testing::TestWithParam<LoudnessCase> {};

TEST_P(CutdownBlockLoudness, IsKWeightedLoudnessOfTheBlock) {
  const auto& c = GetParam();
  const auto frames = static_cast<std::size_t>(c.seconds * 48000);
  // A full-scale sine of 997 Hz reads -3.01 on one channel. A second equal channel doubles the
  // power, which adds 3.01 and gives 0.
  const auto audio = tone(48000, frames, {{997.0, 1.0}}, c.left, c.right);
  EXPECT_NEAR(block_loudness(audio, 48000), c.want, 0.02);
}

// The silent block is long enough to be measured and includes the formula's offset of -0.691,
// while one that is too short gets a plain -120. The tolerance of 0.02 keeps the two apart.
INSTANTIATE_TEST_SUITE_P(Blocks, CutdownBlockLoudness,
                         testing::Values(LoudnessCase{"OneChannel", 1.0, true, false, -3.01},
                                         LoudnessCase{"BothChannels", 1.0, true, true, 0.0},
                                         LoudnessCase{"TooShort", 0.049, true, true, -120.0},
                                         LoudnessCase{"Silence", 1.0, false, false, -120.691}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vorn::cutdown
