#include "core/analysis/high_ring.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "core/analysis/sound_features.hpp"

namespace vorn::analysis {
namespace {

// A single strike of jingles: pairs of slightly detuned high partials dying together, as a tambourine's discs.
std::vector<float> jingle(double secs, std::uint32_t rate) {
  const std::size_t n = static_cast<std::size_t>(secs * rate);
  const double partials[] = {3400.0, 4700.0, 5900.0, 7300.0, 8600.0, 10100.0};
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    double x = 0;
    for (const double f : partials) {
      x += std::sin(2 * std::numbers::pi * f * t) + std::sin(2 * std::numbers::pi * f * 1.004 * t + 1.0);
    }
    out[i] = static_cast<float>(0.05 * x * std::exp(-t / 0.3));
  }
  return out;
}

// Noise with the same envelope, as a closed hat's.
std::vector<float> hiss(double secs, std::uint32_t rate) {
  const std::size_t n = static_cast<std::size_t>(secs * rate);
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 0.25f);
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = noise(random) * static_cast<float>(std::exp(-static_cast<double>(i) / rate / 0.3));
  }
  return out;
}

HighRing heard(const std::vector<float>& mono, std::uint32_t rate) {
  auto listening = sound_features_new(rate, BeatMode::Never);
  for (std::size_t at = 0; at < mono.size(); at += 1021) {
    sound_features_push(listening, std::span(mono).subspan(at, std::min<std::size_t>(1021, mono.size() - at)), 1);
  }
  return sound_features_finish(std::move(listening), 0).high_ring.value();
}

TEST(HighRing, JinglesRingInFewLastingBinsAndNoiseDoesNot) {
  for (const std::uint32_t rate : {44100u, 48000u, 22050u}) {
    const HighRing ringing = heard(jingle(0.8, rate), rate);
    const HighRing noisy = heard(hiss(0.8, rate), rate);
    EXPECT_GT(ringing.peak_share, 0.6f) << rate;
    EXPECT_GT(ringing.hold, 0.3f) << rate;
    EXPECT_LT(noisy.peak_share, 0.2f) << rate;
    EXPECT_LT(noisy.hold, 0.1f) << rate;
  }
}

TEST(HighRing, ShortSoundsAndSoundsPastTwoSeconds) {
  // Shorter than one spectrum: heard in the one zero-padded spectrum, where nothing comes later.
  const HighRing short_ring = heard(jingle(0.05, 44100), 44100);
  EXPECT_GT(short_ring.peak_share, 0.5f);
  EXPECT_GT(short_ring.hold, 0.3f);
  // What comes after the first two seconds is not heard: noise after a jingle leaves it ringing.
  std::vector<float> long_one = jingle(2.2, 44100);
  const std::vector<float> noise = hiss(2.0, 44100);
  long_one.insert(long_one.end(), noise.begin(), noise.end());
  EXPECT_EQ(heard(long_one, 44100), heard(jingle(2.2, 44100), 44100));
}

TEST(HighRing, SilenceAndRatesWithoutTheBandAreZero) {
  EXPECT_EQ(heard(std::vector<float>(44100, 0.0f), 44100), HighRing{});
  // At 4 kHz the whole band lies above the Nyquist frequency.
  EXPECT_EQ(heard(hiss(0.8, 4000), 4000), HighRing{});
  // At 8 kHz the band is what lies below the Nyquist frequency, and still parts the two.
  EXPECT_GT(heard(jingle(0.8, 8000), 8000).peak_share, 0.6f);
  EXPECT_LT(heard(hiss(0.8, 8000), 8000).peak_share, 0.2f);
}

}  // namespace
}  // namespace vorn::analysis
