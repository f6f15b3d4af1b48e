#include "core/structure/keys.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/structure/bar_chroma.hpp"
#include "core/structure/chroma_frames.hpp"

namespace vorn::structure {
namespace {

std::vector<double> classes(std::initializer_list<std::size_t> set) {
  std::vector<double> v(12, 0.0);
  for (const std::size_t k : set) v[k] = 1.0;
  return v;
}

// The Krumhansl–Kessler major ratings, tonic first, turned so that the tonic falls on `tonic`.
std::vector<double> major_ratings_on(std::size_t tonic) {
  const double ratings[12] = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
  std::vector<double> v(12);
  for (std::size_t k = 0; k < 12; ++k) v[(k + tonic) % 12] = ratings[k];
  return v;
}

TEST(EstimateKey, FindsTheKeyOfTriadsAndProfiles) {
  struct Case {
    std::vector<double> values;
    Key key;
  };
  const Case cases[] = {
      {classes({0, 4, 7}), {0, "major"}},            // C E G
      {classes({9, 0, 4}), {9, "minor"}},            // A C E
      {classes({7, 11, 2}), {7, "major"}},           // G B D
      {major_ratings_on(3), {3, "major"}},           // Eb, with a correlation of exactly 1
      {std::vector<double>(12, 0.0), {0, "major"}},  // flat: no correlation is a number
      {std::vector<double>(12, 2.5), {0, "major"}}, {{}, {0, "major"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(estimate_key(c.values), c.key) << key_name(c.key);
  }
}

TEST(EstimateKey, ANaNValueLeavesNoKeyWithACorrelation) {
  // G B D alone is G major; a NaN among the values makes every correlation NaN, and a NaN never wins.
  std::vector<double> with_nan = classes({7, 11, 2});
  with_nan[5] = std::nan("");
  EXPECT_EQ(estimate_key(with_nan), (Key{0, "major"}));
}

TEST(KeyName, SpellsTheTonicAndTheMode) {
  struct Case {
    Key key;
    const char* text;
  };
  for (const Case& c :
       {Case{{0, "major"}, "C major"}, Case{{3, "major"}, "Eb major"}, Case{{9, "minor"}, "A minor"},
        Case{{6, "minor"}, "F# minor"}, Case{{10, "major"}, "Bb major"}, Case{{8, "minor"}, "Ab minor"}}) {
    EXPECT_EQ(key_name(c.key), c.text);
  }
}

TEST(ColumnSums, SumsEachIndexOverTheVectors) {
  const std::vector<std::vector<double>> vectors = {{1, 2, 3}, {10, 20, 30}, {100}};
  EXPECT_EQ(column_sums(vectors, 0, 3), (std::vector<double>{111, 22, 33}));
  EXPECT_EQ(column_sums(vectors, 1, 3), (std::vector<double>{22, 33}));
  EXPECT_EQ(column_sums({}, 0, 12), std::vector<double>(12, 0.0));
}

// A two-second triad on MIDI note `root`, its root doubled an octave up, as a keyboard would voice it.
std::vector<float> triad(int root, bool minor) {
  std::vector<float> out(44100, 0.0f);
  for (const int note : {root, root + (minor ? 3 : 4), root + 7, root + 12}) {
    const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] += static_cast<float>(0.2 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 22050.0));
    }
  }
  return out;
}

std::vector<float> joined(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(SongKey, HearsTheKeyOfAChordProgression) {
  struct Case {
    std::vector<float> song;
    const char* key;
  };
  // Two-second bars, one chord each.
  const Case cases[] = {
      // G C G D G Em D G in G major
      {joined({triad(67, false), triad(72, false), triad(67, false), triad(74, false), triad(67, false),
               triad(76, true), triad(74, false), triad(67, false)}),
       "G major"},
      // Am Dm E Am in A minor
      {joined({triad(69, true), triad(74, true), triad(76, false), triad(69, true)}), "A minor"},
      // Eb Ab Bb Eb in Eb major
      {joined({triad(75, false), triad(80, false), triad(70, false), triad(75, false)}), "Eb major"},
  };
  for (const Case& c : cases) {
    std::vector<double> bars;
    for (std::size_t b = 0; b <= c.song.size() / 44100; ++b) bars.push_back(2.0 * static_cast<double>(b));
    const auto chroma = bar_chroma(chroma_frames(c.song, false), bars);
    EXPECT_EQ(song_key(chroma), c.key);
  }
  EXPECT_EQ(song_key(std::vector<std::vector<double>>(6, std::vector<double>(12, 0.0))), "C major");
  EXPECT_EQ(song_key({}), "C major");
}

TEST(BarKeys, EachBarHearsFourBarsBeforeItItselfAndThreeAfter) {
  // Silence everywhere but one bar of A minor: a bar's key is A minor exactly when that bar is in its window,
  // else the C major of no harmony.
  struct Case {
    std::size_t bars;
    std::size_t marked;
    std::size_t first;  // bars first .. last hear the marked bar
    std::size_t last;
  };
  for (const Case c : {Case{12, 5, 2, 9}, Case{12, 0, 0, 4}, Case{12, 11, 8, 11}, Case{3, 1, 0, 2}}) {
    std::vector<std::vector<double>> chroma(c.bars, std::vector<double>(12, 0.0));
    chroma[c.marked] = classes({9, 0, 4});
    const std::vector<Key> keys = bar_keys(chroma);
    ASSERT_EQ(keys.size(), c.bars);
    for (std::size_t i = 0; i < c.bars; ++i) {
      const bool hears = i >= c.first && i <= c.last;
      EXPECT_EQ(keys[i], hears ? (Key{9, "minor"}) : (Key{0, "major"})) << "bar " << i << " of " << c.bars;
    }
  }
  EXPECT_TRUE(bar_keys({}).empty());
}

}  // namespace
}  // namespace vorn::structure
