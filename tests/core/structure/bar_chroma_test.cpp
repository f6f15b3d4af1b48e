#include "core/structure/bar_chroma.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace vorn::structure {
namespace {

double norm(const std::vector<double>& v) {
  double squares = 0.0;
  for (const double x : v) squares += x * x;
  return std::sqrt(squares);
}

// Frame f holds 1 at pitch class f % 12 and 0 elsewhere, so a bar's chroma shows which frames it averaged.
ChromaFrames one_class_per_frame(std::size_t count) {
  ChromaFrames chroma;
  for (std::size_t f = 0; f < count; ++f) {
    std::array<double, 12> frame{};
    frame[f % 12] = 1.0;
    chroma.frames.push_back(frame);
  }
  return chroma;
}

std::vector<float> tone(double hz, double seconds) {
  std::vector<float> out(static_cast<std::size_t>(seconds * 22050.0));
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 22050.0));
  }
  return out;
}

TEST(BarChroma, AveragesTheChromaFramesFromTheBarStartToItsEnd) {
  struct Case {
    double start;
    double end;
    std::size_t first;  // frames first .. end - 1 are averaged
    std::size_t last_end;
  };
  const Case cases[] = {
      {0.25, 0.55, 2, 5},  // floor(2.5) to floor(5.5)
      {0.31, 0.33, 3, 4},  // shorter than a frame: the end is raised to one past the start
      {-0.5, 0.2, 0, 2},   // a negative start counts as frame 0
      {1.2, 1.6, 7, 8},    // starts past the last of 8 frames: that frame alone
      {0.75, 0.76, 7, 8},  // the last frame from its own start
  };
  const ChromaFrames chroma = one_class_per_frame(8);
  for (const Case& c : cases) {
    const std::vector<double> bars = {c.start, c.end};
    const auto got = bar_chroma(chroma, bars);
    ASSERT_EQ(got.size(), 1u);
    const double expected = 1.0 / std::sqrt(static_cast<double>(c.last_end - c.first));
    for (std::size_t k = 0; k < 12; ++k) {
      const bool used = k >= c.first && k < c.last_end;
      EXPECT_NEAR(got[0][k], used ? expected : 0.0, 1e-8) << c.start << " to " << c.end << " class " << k;
    }
  }
}

TEST(BarChroma, TakesOffTheSmallestValueAndScalesToUnitLength) {
  ChromaFrames chroma;
  std::array<double, 12> flat{};
  flat.fill(3.0);
  std::array<double, 12> a_over_rest{};
  a_over_rest.fill(1.0);
  a_over_rest[9] = 2.0;
  chroma.frames = {flat, a_over_rest};
  const auto got = bar_chroma(chroma, std::vector<double>{0.0, 0.1, 0.2});
  ASSERT_EQ(got.size(), 2u);
  for (const double v : got[0]) EXPECT_EQ(v, 0.0);  // a flat bar stays zero: 0 / 10^-9
  for (std::size_t k = 0; k < 12; ++k) EXPECT_NEAR(got[1][k], k == 9 ? 1.0 : 0.0, 1e-8);
}

TEST(BarChroma, ABarOfPureAPeaksAtIndexNineWithUnitLength) {
  const std::vector<float> a = tone(440.0, 4.0);
  const auto got = bar_chroma(chroma_frames(a, false), std::vector<double>{0.0, 2.0, 4.0});
  ASSERT_EQ(got.size(), 2u);
  for (const auto& bar : got) {
    EXPECT_NEAR(norm(bar), 1.0, 1e-6);
    for (std::size_t k = 0; k < 12; ++k) {
      if (k != 9) {
        EXPECT_LT(bar[k], bar[9]) << k;
      }
    }
  }
}

TEST(BandProjection, MeansTheDotProductsOfTheClippedFramesWithEachRow) {
  // Two whole frames of three bands and a stray value that makes no frame.
  const std::vector<float> values = {1, 2, 3, 4, 5, 6, 100};
  const CosineBasis basis = {{1, 1, 1, 1}, {0, 0, 1}};  // the first row is longer than a frame
  struct Case {
    std::size_t start;
    std::size_t end;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {0, 10, {10.5, 4.5, 0.0}},  // the end beyond the frames reads frames 0 and 1; no third row gives 0
      {1, 2, {15.0, 6.0, 0.0}},
      {0, 1, {6.0, 3.0, 0.0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(band_projection({values, 3}, basis, 3, c.start, c.end), c.expected) << c.start << " " << c.end;
  }
  struct Empty {
    std::size_t start;
    std::size_t end;
  };
  for (const Empty e : {Empty{2, 5}, Empty{1, 1}, Empty{3, 2}}) {
    const auto got = band_projection({values, 3}, basis, 3, e.start, e.end);
    ASSERT_EQ(got.size(), 3u);
    for (const double v : got) EXPECT_TRUE(std::isnan(v)) << e.start << " " << e.end;
  }
}

TEST(CosineBasis, IgnoresTheLevelAndReadsARisingSpectrumAsNegative) {
  const CosineBasis basis = cosine_basis();
  ASSERT_EQ(basis.size(), 13u);
  for (const auto& row : basis) ASSERT_EQ(row.size(), 128u);
  EXPECT_NEAR(basis[0][0], std::cos(0.5 * 0.02454369260617026), 1e-15);
  EXPECT_NEAR(basis[12][127], std::cos(127.5 * 13 * 0.02454369260617026), 1e-12);

  std::vector<float> constant(128, 7.0f);
  for (const double c : band_projection({constant, 128}, basis, 13, 0, 1)) EXPECT_NEAR(c, 0.0, 1e-9);
  std::vector<float> rising(128);
  for (std::size_t j = 0; j < 128; ++j) rising[j] = static_cast<float>(j) / 128.0f;
  EXPECT_LT(band_projection({rising, 128}, basis, 13, 0, 1)[0], -1.0);
}

// 128 bands a frame: frame f takes the shape `shapes[f]` (0: bright, 1: dark, 2: a third colour).
std::vector<float> spectrogram_of(const std::vector<int>& shapes) {
  std::vector<float> out;
  for (const int shape : shapes) {
    for (std::size_t j = 0; j < 128; ++j) {
      const double x = static_cast<double>(j) / 127.0;
      out.push_back(static_cast<float>(shape == 0 ? x : shape == 1 ? 1.0 - x : x * x * 4.0));
    }
  }
  return out;
}

TEST(BarTimbre, ABarReadsTheFramesOfItsOwnBarWindowOnly) {
  // 250 frames: bars from 0 to 1 s (frames 0-49), 1 to 3 s (50-149) and 3 to 6 s (150-248: a bar running past
  // the end stops before the last frame). The first and last bars hear one colour and the middle one another;
  // frame 249 carries a third colour that only a window reaching the last frame would read.
  std::vector<int> shapes(250, 0);
  for (std::size_t f = 50; f < 150; ++f) shapes[f] = 1;
  shapes[249] = 2;
  const std::vector<float> spectrogram = spectrogram_of(shapes);
  const auto got = bar_timbre(spectrogram, std::vector<double>{0.0, 1.0, 3.0, 6.0}, 250, cosine_basis());
  ASSERT_EQ(got.size(), 3u);
  for (std::size_t r = 0; r < 13; ++r) {
    EXPECT_NEAR(got[0][r], got[2][r], 1e-9) << r;
  }
  // Two bars of one colour and one of the other: z = ±√2 for the odd one out, ∓1/√2 for the others. The falling
  // spectrum of the middle bar has the larger first coefficient.
  EXPECT_NEAR(got[1][0], std::sqrt(2.0), 1e-5);
  EXPECT_NEAR(got[0][0], -1.0 / std::sqrt(2.0), 1e-5);
}

TEST(BarTimbre, IsStandardisedOverTheSongAndNearZeroWhenEveryBarSoundsAlike) {
  const std::vector<float> alike = spectrogram_of(std::vector<int>(500, 2));
  const std::vector<double> bars = {0.0, 2.0, 4.0, 6.0, 8.0, 10.0};
  const CosineBasis basis = cosine_basis();
  for (const auto& bar : bar_timbre(alike, bars, 500, basis)) {
    ASSERT_EQ(bar.size(), 13u);
    for (const double z : bar) EXPECT_NEAR(z, 0.0, 1e-6);
  }
  std::vector<int> alternating(500);
  for (std::size_t f = 0; f < 500; ++f) alternating[f] = (f / 100) % 2 == 0 ? 0 : 1;
  const auto got = bar_timbre(spectrogram_of(alternating), bars, 500, basis);
  for (std::size_t r = 0; r < 13; ++r) {
    double mean = 0.0;
    double squares = 0.0;
    for (const auto& bar : got) mean += bar[r] / 5.0;
    for (const auto& bar : got) squares += (bar[r] - mean) * (bar[r] - mean) / 5.0;
    EXPECT_NEAR(mean, 0.0, 1e-9) << r;
    if (std::abs(got[0][r] - got[1][r]) > 1e-3) {
      EXPECT_NEAR(squares, 1.0, 1e-4) << r;
    }
  }
  EXPECT_TRUE(bar_timbre(alike, std::vector<double>{0.0}, 500, basis).empty());
}

}  // namespace
}  // namespace vorn::structure
