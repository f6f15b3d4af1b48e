#include "core/structure/bar_similarity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/analysis/beats.hpp"
#include "core/structure/bar_chroma.hpp"
#include "core/structure/chroma_frames.hpp"

namespace vorn::structure {
namespace {

std::vector<double> unit(std::size_t index, std::size_t size) {
  std::vector<double> v(size, 0.0);
  v[index] = 1.0;
  return v;
}

TEST(BarSimilarity, WeighsHarmonyToneColourAndPlayingGroups) {
  struct Bar {
    std::vector<double> chroma;
    std::vector<double> timbre;
    std::vector<std::uint8_t> active;
  };
  struct Case {
    const char* what;
    Bar a;
    Bar b;
    std::size_t groups;
    double similarity;
  };
  const std::vector<double> flat_timbre(13, 0.0);
  const std::vector<double> ones(13, 1.0);
  std::vector<double> only_first_timbre(13, 0.0);
  only_first_timbre[0] = std::sqrt(13.0);  // a timbre part of length 1 after the division by √13
  const Case cases[] = {
      {"alike", {unit(0, 12), ones, {1, 0}}, {unit(0, 12), ones, {1, 0}}, 2, 1.0},
      {"other chord", {unit(0, 12), flat_timbre, {}}, {unit(5, 12), flat_timbre, {}}, 0, 0.0},
      {"timbre weighs like chroma",
       {unit(0, 12), flat_timbre, {}},
       {unit(0, 12), only_first_timbre, {}},
       0,
       1.0 / std::sqrt(2.0)},
      // One group, playing in one bar only: (c + t) / √((c + t + 0.64)(c + t)) with c + t = 1 + 13/13.
      {"one group differs", {unit(0, 12), ones, {1}}, {unit(0, 12), ones, {0}}, 1, 2.0 / std::sqrt(2.64 * 2.0)},
      // Four groups playing weigh 0.8 in all, as much as one group of one.
      {"all of four groups differ",
       {unit(0, 12), flat_timbre, {1, 1, 1, 1}},
       {unit(0, 12), flat_timbre, {0, 0, 0, 0}},
       4,
       1.0 / std::sqrt(1.64)},
      {"half of four groups differ",
       {unit(0, 12), flat_timbre, {1, 1, 0, 0}},
       {unit(0, 12), flat_timbre, {1, 1, 1, 1}},
       4,
       (1.0 + 0.32) / std::sqrt((1.0 + 0.32) * 1.64)},
  };
  for (const Case& c : cases) {
    const std::vector<std::vector<double>> chroma = {c.a.chroma, c.b.chroma};
    const std::vector<std::vector<double>> timbre = {c.a.timbre, c.b.timbre};
    const std::vector<std::vector<std::uint8_t>> active = {c.a.active, c.b.active};
    const auto sim = bar_similarity(chroma, timbre, active, c.groups);
    ASSERT_EQ(sim.size(), 2u);
    EXPECT_NEAR(sim[0][1], c.similarity, 1e-8) << c.what;
    EXPECT_EQ(sim[0][1], sim[1][0]) << c.what;
    EXPECT_NEAR(sim[0][0], 1.0, 1e-8) << c.what;
  }
}

TEST(BarFeatures, HaveTwentyFiveValuesAndOnePerGroup) {
  EXPECT_EQ(bar_features(unit(0, 12), std::vector<double>(13, 0.0), {}, 0).size(), 25u);
  EXPECT_EQ(bar_features(unit(0, 12), std::vector<double>(13, 0.0), std::vector<std::uint8_t>{1, 0, 1}, 3).size(), 28u);
  for (const double v : bar_features(std::vector<double>(12, 0.0), std::vector<double>(13, 0.0), {}, 0)) {
    EXPECT_EQ(v, 0.0);  // an empty bar stays zero, and so is alike to nothing
  }
}

std::vector<float> chord(std::initializer_list<double> hz, double seconds) {
  std::vector<float> out(static_cast<std::size_t>(seconds * 22050.0), 0.0f);
  for (const double f : hz) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] += static_cast<float>(0.2 * std::sin(2.0 * std::numbers::pi * f * static_cast<double>(i) / 22050.0));
    }
  }
  return out;
}

TEST(BarSimilarity, ASongOfBarsAABBAAHearsItsRepeats) {
  // Two-second bars: A is a C major chord with bass and keys playing, B an F# major chord with the keys alone.
  const std::vector<float> a = chord({261.63, 329.63, 392.0}, 2.0);
  const std::vector<float> b = chord({369.99, 466.16, 554.37}, 2.0);
  std::vector<float> song;
  for (const auto* bar : {&a, &a, &b, &b, &a, &a}) song.insert(song.end(), bar->begin(), bar->end());
  const std::vector<double> bars = {0, 2, 4, 6, 8, 10, 12};
  const std::size_t frames = song.size() / 441 + 1;
  const auto chroma = bar_chroma(chroma_frames(song, false), bars);
  const auto spectrogram = analysis::beat_spectrogram(analysis::make_beat_front_end(), song);
  const auto timbre = bar_timbre(spectrogram, bars, frames, cosine_basis());
  const std::vector<std::vector<std::uint8_t>> active = {{1, 1}, {1, 1}, {0, 1}, {0, 1}, {1, 1}, {1, 1}};
  const auto sim = bar_similarity(chroma, timbre, active, 2);

  ASSERT_EQ(sim.size(), 6u);
  const char pattern[] = "AABBAA";
  for (std::size_t i = 0; i < 6; ++i) {
    ASSERT_EQ(sim[i].size(), 6u);
    for (std::size_t j = 0; j < 6; ++j) {
      EXPECT_EQ(sim[i][j], sim[j][i]);
      // Bars hear a little of their neighbours at their edges, so alike bars are not quite 1.
      if (pattern[i] == pattern[j]) {
        EXPECT_GT(sim[i][j], 0.95) << i << " " << j;
      } else {
        EXPECT_LT(sim[i][j], 0.3) << i << " " << j;
      }
    }
  }
}

}  // namespace
}  // namespace vorn::structure
