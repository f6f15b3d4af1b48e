#include "core/structure/section_bounds.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/structure/bar_similarity.hpp"

namespace vorn::structure {
namespace {

using Matrix = std::vector<std::vector<double>>;

// A similarity of 1 between bars of the same material (the same letter of `layout`) and `across` between others.
Matrix similarity_of(const std::string& layout, double across) {
  Matrix sim(layout.size(), std::vector<double>(layout.size()));
  for (std::size_t i = 0; i < layout.size(); ++i) {
    for (std::size_t j = 0; j < layout.size(); ++j) sim[i][j] = layout[i] == layout[j] ? 1.0 : across;
  }
  return sim;
}

std::vector<std::size_t> starts(const SectionBounds& bounds) {
  std::vector<std::size_t> out;
  for (const SectionSpan& s : bounds.spans) out.push_back(s.start);
  if (!bounds.spans.empty()) out.push_back(bounds.spans.back().end);
  return out;
}

TEST(LoudFloor, IsThirtyDecibelsUnderTheLoudestBarAndTheIntroBarTheFirstAboveIt) {
  const double nan = std::nan("");
  const double minus_inf = -std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> bar_db;
    double floor;
    std::uint64_t intro;
  };
  const Case cases[] = {
      {{-60, -45, -20, -10}, -40, 2}, {{-40, -10, -12}, -40, 1},  // exactly on the floor is not above it
      {{nan, -5, -50}, -35, 1},                                   // NaN is skipped and never above
      {{-10, -60}, -40, 0},           {{nan, nan}, minus_inf, 0}, {{}, minus_inf, 0},
  };
  for (const Case& c : cases) {
    const LoudFloor got = loud_floor(c.bar_db);
    EXPECT_EQ(got.floor_db, c.floor);
    EXPECT_EQ(got.intro_bar, c.intro);
  }
}

TEST(SectionBoundaries, BarsThatAllSoundAlikeAreCutOnTheFourBarGrid) {
  const std::vector<double> bar_db(32, -12.0);
  const std::vector<std::vector<std::uint8_t>> active(32, {1, 0});
  const SectionBounds got = section_boundaries(bar_db, active, 2, similarity_of(std::string(32, 'A'), 0.0));
  EXPECT_EQ(got.loud.intro_bar, 0u);
  EXPECT_EQ(starts(got), (std::vector<std::size_t>{0, 4, 8, 12, 16, 20, 24, 28, 32}));
}

// A quiet intro of 4 bars, then verse (V), chorus (C), verse, chorus of 8 bars each: the chorus is 6 dB louder,
// brings in a second group, and its bars are alike to each other but not to the verse's.
struct VerseChorusSong {
  std::string layout =
      std::string(4, 'I') + std::string(8, 'V') + std::string(8, 'C') + std::string(8, 'V') + std::string(8, 'C');
  std::vector<double> bar_db;
  std::vector<std::vector<std::uint8_t>> active;
  Matrix sim;

  VerseChorusSong() {
    for (const char c : layout) {
      bar_db.push_back(c == 'I' ? -55.0 : c == 'V' ? -16.0 : -10.0);
      active.push_back({1, static_cast<std::uint8_t>(c == 'C' ? 1 : 0)});
    }
    sim = similarity_of(layout, 0.3);
  }
};

TEST(SectionBoundaries, FindTheVerseAndChorusAfterAQuietIntro) {
  const VerseChorusSong song;
  const SectionBounds got = section_boundaries(song.bar_db, song.active, 2, song.sim);
  EXPECT_EQ(got.loud.floor_db, -40.0);
  EXPECT_EQ(got.loud.intro_bar, 4u);
  EXPECT_EQ(starts(got), (std::vector<std::size_t>{0, 4, 12, 20, 28, 36}));
}

TEST(SectionBoundaries, AChangeOfEveryGroupAndTheLevelStandsOutOffTheGrid) {
  // 16 alike bars; at line 6, off the 4-bar grid, both groups come in and the level rises by 9 dB.
  std::vector<double> bar_db(16, -29.0);
  std::vector<std::vector<std::uint8_t>> active(16, {0, 0});
  for (std::size_t b = 6; b < 16; ++b) {
    bar_db[b] = -20.0;
    active[b] = {1, 1};
  }
  const SectionBounds got = section_boundaries(bar_db, active, 2, similarity_of(std::string(16, 'A'), 0.0));
  EXPECT_EQ(starts(got), (std::vector<std::size_t>{0, 6, 16}));
}

TEST(SectionBoundaries, ALastSectionCanBeTwoBarsLong) {
  // The change comes at line 18 of 20: the strongest peak is kept first, and the grid line at 16 is then too
  // close to it.
  std::vector<double> bar_db(20, -29.0);
  std::vector<std::vector<std::uint8_t>> active(20, {0});
  for (std::size_t b = 18; b < 20; ++b) {
    bar_db[b] = -20.0;
    active[b] = {1};
  }
  const SectionBounds got = section_boundaries(bar_db, active, 1, similarity_of(std::string(20, 'A'), 0.0));
  EXPECT_EQ(starts(got), (std::vector<std::size_t>{0, 18, 20}));
}

// A verse and a chorus of 8 bars and a 4-bar outro, then a last hit on line 20 that rings for 4 more bars: two
// bars that sound like the outro, then two (R) where the ring has fallen 16 dB and the groups have died away.
TEST(SectionBoundaries, NoSectionStartsOnALastHitOrInItsRing) {
  const std::string layout = std::string(8, 'V') + std::string(8, 'C') + std::string(6, 'O') + std::string(2, 'R');
  std::vector<double> bar_db;
  std::vector<std::vector<std::uint8_t>> active;
  for (const char c : layout) {
    bar_db.push_back(c == 'R' ? -32.0 : c == 'C' ? -10.0 : -16.0);
    active.push_back({static_cast<std::uint8_t>(c != 'R'), static_cast<std::uint8_t>(c == 'C')});
  }
  const Matrix sim = similarity_of(layout, 0.2);
  struct Case {
    std::optional<std::size_t> hit_bar;
    std::vector<std::size_t> starts;
  };
  const Case cases[] = {
      {std::nullopt, {0, 8, 16, 22, 24}},  // the ring's fall makes a section of its own
      {20, {0, 8, 16, 24}},                // the ring ends the last section
      {22, {0, 8, 16, 24}},                // a line on the hit itself starts nothing
      {23, {0, 8, 16, 22, 24}},            // a change before the hit still counts
  };
  for (const Case& c : cases) {
    const SectionBounds got = section_boundaries(bar_db, active, 2, sim, std::nullopt, c.hit_bar);
    EXPECT_EQ(starts(got), c.starts) << "hit bar " << (c.hit_bar ? std::to_string(*c.hit_bar) : "none");
  }
}

TEST(SectionBoundaries, ShortSongsKeepTheirIntroAndOneSection) {
  struct Case {
    std::vector<double> bar_db;
    std::vector<std::size_t> starts;
  };
  const Case cases[] = {
      {{-12}, {0, 1}},
      {{-12, -12, -12}, {0, 3}},
      {{-70, -12, -12}, {0, 1, 3}},  // intro_bar + 2 >= bars: no peak
      {{-70, -70, -12, -11, -12}, {0, 2, 5}},
      // Under 8 bars the level changes alone score: the peaks at lines 2 and 3 lie within 3 bars of the start,
      // the one at 5 leaves a last section of 2 bars.
      {{-12, -12, -30, -30, -30, -30, -12}, {0, 5, 7}},
  };
  for (const Case& c : cases) {
    const std::size_t n = c.bar_db.size();
    const std::vector<std::vector<std::uint8_t>> active(n, std::vector<std::uint8_t>{1});
    const SectionBounds got = section_boundaries(c.bar_db, active, 1, similarity_of(std::string(n, 'A'), 0.0));
    EXPECT_EQ(starts(got), c.starts) << n << " bars";
  }
}

}  // namespace
}  // namespace vorn::structure
