/*
 * Compares the tagger's front end with its formulas at three depths: the window and band weights
 * value by value, the ranges against the weights they summarise, and whole spectrograms against a
 * direct DFT. front_end builds the tables once and the tests share them unchanged. Both the
 * weights and the spectrograms are laid out band by band, so band b and frame t sit at b × frames
 * + t.
 */
#include "core/analysis/mel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace vorn::analysis {
namespace {

// Everything below is recomputed here in double precision, straight from the formulas, and the front end's
// 32-bit results are held to that.

double mel_of(double hz) { return 1127.0 * std::log(1.0 + hz / 700.0); }

// The 800 points are centred in 1024, leaving (1024 − 800) / 2 = 112 zeros on each side. Dividing
// by 799 rather than 800 makes the window symmetric, with a zero at both of its own ends.
double hann_at(std::size_t j) {
  if (j < 112 || j > 911) {
    return 0.0;
  }
  return 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(j - 112) / 799.0);
}

// Each band starts one step of 27.17324 mel above the last and spans two steps, so neighbours
// overlap by half. The peak stays at one however wide the band is in hertz; nothing is divided by
// the width.
double triangle(std::size_t band, std::size_t bin) {
  if (bin >= 512) {
    return 0.0;
  }
  const double step = 27.17324;
  const double lower = static_cast<double>(band) * step;
  const double centre = lower + step;
  const double upper = centre + step;
  const double m = mel_of(31.25 * static_cast<double>(bin));
  return std::max(0.0, std::min((m - lower) / (centre - lower), (upper - m) / (upper - centre)));
}

// The log-mel value of one band and frame, by a direct DFT.
double direct_value(const std::vector<float>& x, std::size_t frame, std::size_t band) {
  // Emphasis pairs each sample with the one before, which costs one sample, so x must hold at
  // least two.
  const std::size_t length = x.size() - 1;
  std::vector<double> y(length);
  for (std::size_t i = 0; i < length; ++i) {
    y[i] = static_cast<double>(x[i + 1]) - 0.97 * static_cast<double>(x[i]);
  }
  // The signal mirrored about both ends without repeating them, repeated forever.
  std::vector<double> period;
  // One value has nothing to mirror, and length - 2 would wrap around here.
  if (length == 1) {
    period = {y[0]};
  } else {
    period = y;
    // Walks back over the inner values only: a b c d becomes a b c d c b, a period of 2 × length −
    // 2.
    for (std::size_t i = length - 2; i >= 1; --i) {
      period.push_back(y[i]);
    }
  }
  const auto p = static_cast<std::int64_t>(period.size());
  std::vector<double> frame_samples(1024);
  for (std::size_t j = 0; j < 1024; ++j) {
    // Frames are centred on multiples of 320, so frame 0 begins 512 samples before the signal.
    const std::int64_t at = static_cast<std::int64_t>(320 * frame) - 512 + static_cast<std::int64_t>(j);
    // C++ remainders keep the sign, hence the second one. For 100 samples the period is 196: −512
    // % 196 is −120, and adding 196 gives position 76.
    frame_samples[j] = period[static_cast<std::size_t>(((at % p) + p) % p)] * hann_at(j);
  }
  double energy = 0.0;
  for (std::size_t k = 0; k <= 512; ++k) {
    const double w = triangle(band, k);
    if (w == 0.0) {
      continue;
    }
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < 1024; ++n) {
      // Reducing k × n by whole turns first keeps the angle small, so the sine and cosine lose no
      // precision.
      sum += frame_samples[n] * std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k * n % 1024) / 1024.0);
    }
    energy += w * std::norm(sum);
  }
  return (std::log(energy + 0.00001) + 4.5) / 5.0;
}

std::vector<float> noise(std::size_t n, std::uint32_t seed) {
  std::vector<float> out(n);
  for (auto& v : out) {
    // Unsigned arithmetic wraps, which the generator relies on. The top 24 bits fit a float
    // exactly and give values from −0.5 up to just under 0.5.
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f;
  }
  return out;
}

const TaggerFrontEnd& front_end() {
  static const TaggerFrontEnd front = tagger_front_end_new();
  return front;
}

constexpr double kLogFloorValue = -1.4025850929940455;  // (ln 0.00001 + 4.5) ÷ 5

TEST(TaggerFrontEnd, WindowIsAnEightHundredPointHannInTheMiddle) {
  const auto& window = front_end().window;
  ASSERT_EQ(window.size(), 1024u);
  for (std::size_t j = 0; j < window.size(); ++j) {
    ASSERT_NEAR(window[j], hann_at(j), 1e-6) << "position " << j;
  }
  EXPECT_EQ(window[112], 0.0f);
  EXPECT_EQ(window[911], 0.0f);
}

TEST(TaggerFrontEnd, WeightsAreUnnormalisedMelTriangles) {
  const auto& front = front_end();
  ASSERT_EQ(front.weights.size(), 128u * 513u);
  ASSERT_EQ(front.ranges.size(), 128u);
  for (std::size_t b = 0; b < 128; ++b) {
    for (std::size_t k = 0; k < 513; ++k) {
      ASSERT_NEAR(front.weights[b * 513 + k], triangle(b, k), 1e-4) << "band " << b << " bin " << k;
    }
  }
  // Spot values worked by hand: bin 1 is 31.25 Hz, mel 49.221797, on the falling side of band 0 and the
  // rising side of band 1.
  EXPECT_NEAR(front.weights[0 * 513 + 1], 0.188593, 1e-5);
  EXPECT_NEAR(front.weights[1 * 513 + 1], 0.811407, 1e-5);
  EXPECT_EQ(front.weights[0 * 513 + 0], 0.0f);
}

TEST(TaggerFrontEnd, RangesSpanExactlyTheNonZeroWeights) {
  const auto& front = front_end();
  for (std::size_t b = 0; b < 128; ++b) {
    const auto [first, end] = front.ranges[b];
    ASSERT_LT(first, end) << "band " << b;
    EXPECT_NE(front.weights[b * 513 + first], 0.0f) << "band " << b;
    EXPECT_NE(front.weights[b * 513 + end - 1], 0.0f) << "band " << b;
    for (std::size_t k = 0; k < 513; ++k) {
      if (k < first || k >= end) {
        ASSERT_EQ(front.weights[b * 513 + k], 0.0f) << "band " << b << " bin " << k;
      }
    }
  }
  // Bin 480 lies on the last triangle's upper edge, where rounding may leave a tiny weight, so an
  // end of 481 is allowed.
  EXPECT_LE(front.ranges[127].second, 481u);  // nothing above 15 kHz (bin 480)
}

TEST(TaggerMelSpectrogram, FrameCountFollowsTheHop) {
  struct Case {
    std::size_t samples;
    std::size_t frames;
  };
  // One sample goes to the emphasis, so the count is 1 + (samples − 1) / 320 in whole numbers: 320
  // samples give 1 frame and 321 give 2. An empty clip still gets one.
  for (const auto& c :
       {Case{0, 1}, Case{1, 1}, Case{2, 1}, Case{320, 1}, Case{321, 2}, Case{641, 3}, Case{320000, 1000}}) {
    EXPECT_EQ(tagger_mel_spectrogram(front_end(), std::vector<float>(c.samples, 0.1f)).size(), 128 * c.frames)
        << c.samples << " samples";
  }
}

TEST(TaggerMelSpectrogram, ClipsTooShortToEmphasiseGiveZeros) {
  for (const std::size_t n : {0u, 1u}) {
    const auto mel = tagger_mel_spectrogram(front_end(), std::vector<float>(n, 0.7f));
    // These are plain zeros, not the floor of about −1.4 that silence gives.
    EXPECT_EQ(mel, std::vector<float>(128, 0.0f)) << n << " samples";
  }
}

TEST(TaggerMelSpectrogram, SilenceSitsOnTheLogFloor) {
  const auto mel = tagger_mel_spectrogram(front_end(), std::vector<float>(3200, 0.0f));
  for (const float v : mel) {
    ASSERT_NEAR(v, kLogFloorValue, 1e-6);
  }
}

TEST(TaggerMelSpectrogram, NonFiniteSamplesCountAsSilence) {
  std::vector<float> samples(1000, 0.0f);
  // Left in, either value would turn each frame that covers it into NaN.
  samples[10] = NAN;
  samples[500] = INFINITY;
  for (const float v : tagger_mel_spectrogram(front_end(), samples)) {
    ASSERT_NEAR(v, kLogFloorValue, 1e-6);
  }
}

TEST(TaggerMelSpectrogram, MatchesADirectComputation) {
  struct Case {
    std::size_t samples;  // 2: one emphasised sample; 100: mirrored many times in a frame; 5000: long enough
    std::vector<std::size_t> frames;
  };
  const std::vector<std::size_t> bands = {0, 1, 17, 64, 100, 127};
  for (const auto& c : {Case{2, {0}}, Case{100, {0}}, Case{5000, {0, 1, 7, 15}}}) {
    const auto x = noise(c.samples, static_cast<std::uint32_t>(c.samples));
    const auto mel = tagger_mel_spectrogram(front_end(), x);
    const std::size_t total_frames = mel.size() / 128;
    for (const auto t : c.frames) {
      for (const auto b : bands) {
        EXPECT_NEAR(mel[b * total_frames + t], direct_value(x, t, b), 2e-4)
            << c.samples << " samples, frame " << t << ", band " << b;
      }
    }
  }
}

}  // namespace
}  // namespace vorn::analysis
