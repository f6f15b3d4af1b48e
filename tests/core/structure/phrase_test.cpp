#include "core/structure/phrase.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "core/structure/bar_similarity.hpp"

namespace vorn::structure {
namespace {

using Matrix = std::vector<std::vector<double>>;

// Bars whose similarity depends only on their distance: `at` gives it for the distances named, `otherwise` for
// the rest. Values in quarters keep every mean exact.
Matrix by_distance(std::size_t bars, const std::map<std::size_t, double>& at, double otherwise) {
  Matrix sim(bars, std::vector<double>(bars));
  for (std::size_t i = 0; i < bars; ++i) {
    for (std::size_t j = 0; j < bars; ++j) {
      const std::size_t d = i > j ? i - j : j - i;
      const auto found = at.find(d);
      sim[i][j] = d == 0 ? 1.0 : found != at.end() ? found->second : otherwise;
    }
  }
  return sim;
}

TEST(LagSimilarity, MeansThePairsThatFarApart) {
  Matrix sim = by_distance(6, {}, 0.0);
  sim[0][2] = 0.5;
  sim[3][5] = 1.0;
  EXPECT_DOUBLE_EQ(lag_similarity(sim, 2), 1.5 / 4.0);
  EXPECT_DOUBLE_EQ(lag_similarity(sim, 0), 1.0);
  EXPECT_TRUE(std::isnan(lag_similarity(sim, 6)));
  EXPECT_TRUE(std::isnan(lag_similarity(sim, 9)));
}

TEST(PhraseLength, PicksTheDistanceAtWhichBarsStandOutAsAlike) {
  struct Case {
    const char* what;
    std::size_t bars;
    std::map<std::size_t, double> at;
    std::uint64_t phrase;
  };
  const Case cases[] = {
      {"too short for any length: 8", 5, {{4, 1.0}}, 8},
      {"no bars", 0, {}, 8},
      {"only 4 can compete, even scoring 0", 6, {}, 4},
      {"only 4 can compete, scoring low", 9, {{3, 1.0}, {5, 1.0}}, 4},
      {"4 clearly ahead", 17, {{4, 1.0}, {8, 0.5}}, 4},
      {"8 clearly ahead", 17, {{8, 1.0}, {4, 0.5}}, 8},
      // 4 ahead by less than the 0.01 that 8 is given: 8.
      {"near tie between 4 and 8", 17, {{4, 0.755}, {8, 0.75}}, 8},
      {"16 ahead", 40, {{16, 1.0}, {8, 0.5}, {4, 0.5}}, 16},
      // Equal scores keep the shorter length: 4 and 16 score 0.5 exactly, 8 scores 0.01.
      {"tie between 4 and 16", 40, {{4, 0.75}, {16, 0.75}}, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(phrase_length(by_distance(c.bars, c.at, 0.25)), c.phrase) << c.what;
  }
}

TEST(PhraseLength, ANaNScoreNeverWins) {
  Matrix sim = by_distance(8, {{4, 1.0}}, 0.25);
  sim[0][4] = std::nan("");
  EXPECT_EQ(phrase_length(sim), 8u);
}

TEST(PhraseLength, ASongOfEightBarPhrasesHasPhrase8) {
  // Eight different chords, one a bar, over and over for 32 bars; a group comes in on every other bar.
  std::vector<std::vector<double>> chroma;
  std::vector<std::vector<double>> timbre;
  std::vector<std::vector<std::uint8_t>> active;
  for (std::size_t b = 0; b < 32; ++b) {
    std::vector<double> c(12, 0.0);
    c[b % 8] = 1.0;
    c[(b % 8 + 4) % 12] = 0.5;
    chroma.push_back(c);
    timbre.emplace_back(13, 0.0);
    active.push_back({1, static_cast<std::uint8_t>(b % 2)});
  }
  EXPECT_EQ(phrase_length(bar_similarity(chroma, timbre, active, 2)), 8u);
}

}  // namespace
}  // namespace vorn::structure
