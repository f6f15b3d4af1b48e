#include "core/structure/chroma_frames.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::structure {
namespace {

std::vector<float> tone(double hz, std::size_t samples, double amplitude = 0.5) {
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 22050.0));
  }
  return out;
}

double frame_total(const std::array<double, 12>& frame) { return std::accumulate(frame.begin(), frame.end(), 0.0); }

std::size_t loudest_class(const std::array<double, 12>& frame) {
  return static_cast<std::size_t>(std::max_element(frame.begin(), frame.end()) - frame.begin());
}

TEST(StructureChromaFrames, OneFrameEveryTenthOfASecondFromTheFirstSample) {
  struct Case {
    std::size_t samples;
    std::size_t frames;
  };
  const std::vector<Case> cases = {{0, 1}, {2204, 1}, {2205, 2}, {22050, 11}, {22051, 11}};
  for (const bool power : {false, true}) {
    for (const auto& c : cases) {
      const auto chroma = chroma_frames(std::vector<float>(c.samples, 0.0f), power);
      EXPECT_EQ(chroma.frame_rate, 10.0);
      ASSERT_EQ(chroma.frames.size(), c.frames) << c.samples;
      for (const auto& frame : chroma.frames) EXPECT_EQ(frame_total(frame), 0.0) << c.samples;
    }
  }
}

TEST(StructureChromaFrames, AClickAtAFrameCentreFeedsEveryUsedBinOfThatFrameOnly) {
  // A unit click at sample 2205·3 sits at window position 2048 of frame 3 and outside the windows of frames 2
  // and 4, so only frame 3 hears it, with the magnitude w(2048) in every bin. The frame's total is then that
  // bin's weight times the number of bins used: 361 from 55 Hz, 357 from 80 Hz, up to 2,000 Hz.
  std::vector<float> click(22050, 0.0f);
  click[2205 * 3] = 1.0f;
  const double w = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * 2048.0 / 4095.0));
  struct Case {
    bool power;
    double total;
  };
  const std::vector<Case> cases = {{false, 361.0 * std::log(1.0 + 100.0 * w)}, {true, 357.0 * w * w}};
  for (const auto& c : cases) {
    const auto chroma = chroma_frames(click, c.power);
    for (std::size_t t = 0; t < chroma.frames.size(); ++t) {
      EXPECT_NEAR(frame_total(chroma.frames[t]), t == 3 ? c.total : 0.0, 1e-9) << t << (c.power ? " power" : "");
    }
  }
}

TEST(StructureChromaFrames, ATonePutsItsPitchClassOnTop) {
  struct Case {
    double hz;
    std::size_t pitch_class;
  };
  const std::vector<Case> cases = {
      {440.0, 9},   {220.0, 9},  {880.0, 9},  {261.63, 0}, {329.63, 4},  {392.0, 7},
      {493.88, 11}, {698.46, 5}, {739.99, 6}, {1046.5, 0}, {1244.51, 3}, {1568.0, 7},
  };
  for (const bool power : {false, true}) {
    for (const auto& c : cases) {
      const auto chroma = chroma_frames(tone(c.hz, 22050), power);
      // Frames 1 to 9 have their whole window inside the signal.
      for (std::size_t t = 1; t + 1 < chroma.frames.size(); ++t) {
        EXPECT_EQ(loudest_class(chroma.frames[t]), c.pitch_class)
            << c.hz << " Hz frame " << t << (power ? " power" : "");
      }
    }
  }
}

TEST(StructureChromaFrames, OnlyBinsBetweenTheLowEdgeAndTwoKilohertzCount) {
  const auto inside = [](double hz, bool power) {
    return frame_total(chroma_frames(tone(hz, 22050), power).frames[5]);
  };
  // 60 Hz lies in bin 11 (B flat), used from 55 Hz but not from 80 Hz. From 55 Hz that bin alone gives B flat
  // ln(1 + 100·m) with m, about half the amplitude times the window's sum, in the hundreds.
  EXPECT_GT(chroma_frames(tone(60.0, 22050), false).frames[5][10], 10.0);
  EXPECT_LT(inside(60.0, true), 1e-4 * inside(100.0, true));
  // 2,100 Hz lies above the top bin (371, 1,997 Hz): only the window's leakage reaches the used bins.
  EXPECT_LT(inside(2100.0, true), 1e-4 * inside(1000.0, true));
  EXPECT_LT(inside(2100.0, false), 0.1 * inside(1000.0, false));
}

TEST(StructureChromaFrames, PowerGrowsWithTheSquareOfTheLevel) {
  const auto quiet = chroma_frames(tone(440.0, 11025, 0.1), true);
  const auto loud = chroma_frames(tone(440.0, 11025, 0.2), true);
  EXPECT_NEAR(frame_total(loud.frames[2]) / frame_total(quiet.frames[2]), 4.0, 1e-3);
}

// A soft hiss, the same on every run.
std::vector<float> hiss(std::size_t samples, double amplitude) {
  std::vector<float> out(samples);
  std::uint64_t state = 7;
  for (float& v : out) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    v = static_cast<float>(amplitude * (static_cast<double>(state >> 33) / 0x1p31 - 0.5));
  }
  return out;
}

TEST(StructureHarmonyFrames, OnlyWhatStandsAboveTheSpectrumAroundItCounts) {
  // A click has the same magnitude in every bin, so nothing stands above its floor, where the plain frames
  // count every bin of it; silence gives nothing either.
  std::vector<float> click(22050, 0.0f);
  click[2205 * 3] = 1.0f;
  for (const auto& signal : {click, std::vector<float>(22050, 0.0f), std::vector<float>()}) {
    const auto chroma = harmony_frames(signal);
    EXPECT_EQ(chroma.frame_rate, 10.0);
    ASSERT_EQ(chroma.frames.size(), signal.size() / 2205 + 1);
    for (const auto& frame : chroma.frames) EXPECT_EQ(frame_total(frame), 0.0);
  }
  EXPECT_GT(frame_total(chroma_frames(click, false).frames[3]), 1000.0);

  // A tone under a hiss that every bin has: in every frame inside the signal the tone's class is on top, where in
  // the plain frames the hiss gathered by the 39 bins of A or B flat outweighs a tone of C sharp (20 bins).
  struct Case {
    double hz;
    std::size_t pitch_class;
  };
  for (const Case& c : {Case{440.0, 9}, Case{261.63, 0}, Case{277.18, 1}, Case{1568.0, 7}, Case{246.94, 11}}) {
    std::vector<float> signal = hiss(22050, 0.03);
    const std::vector<float> sound = tone(c.hz, signal.size(), 0.1);
    for (std::size_t i = 0; i < signal.size(); ++i) signal[i] += sound[i];
    const auto chroma = harmony_frames(signal);
    for (std::size_t t = 1; t + 1 < chroma.frames.size(); ++t) {
      EXPECT_EQ(loudest_class(chroma.frames[t]), c.pitch_class) << c.hz << " Hz frame " << t;
    }
  }
}

}  // namespace
}  // namespace vorn::structure
