/*
 * Checks what is measured for each section of a song: mean level, energy, lead, vocal_rep, the
 * groups that play, and the key given to its bars. The record tests take a flat song, overwrite
 * the lists they care about and then call summary(), which reads the members as they stand at that
 * moment. Spans are half-open bar ranges, and every per-bar list needs one entry for each bar.
 * Groups and keys are tested by calling their own functions directly.
 */
#include "core/structure/section_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::structure {
namespace {

// A song of `bars` bars with every per-bar list filled with the given values.
struct Song {
  std::vector<SectionSpan> spans;
  std::vector<std::string> labels;
  std::vector<double> bar_db;
  std::vector<std::string> groups;
  // One row per bar and one column per entry of `groups`, in the same order; 1 means the group
  // plays in that bar.
  std::vector<std::vector<std::uint8_t>> active;
  std::vector<double> lead_bar;
  std::vector<std::uint32_t> vocal_rep;

  SectionSummary summary() const {
    // The braces fill the input by position. bar_db and lead_bar are both lists of doubles, so the
    // compiler may not catch a swap.
    return summarise_sections({spans, labels, bar_db, groups, active, lead_bar, vocal_rep});
  }
};

// Every section is labelled "A" and every bar is at -10 dB. The rows of `active` are empty to
// match the empty `groups`, so a test that sets groups has to refill `active` as well.
Song flat_song(std::vector<SectionSpan> spans, std::size_t bars) {
  Song song;
  // Counts the spans before the next line moves them away.
  song.labels.assign(spans.size(), "A");
  song.spans = std::move(spans);
  song.bar_db.assign(bars, -10.0);
  song.active.assign(bars, {});
  song.lead_bar.assign(bars, 0.0);
  song.vocal_rep.assign(bars, 0);
  return song;
}

TEST(SectionRecords, MeansOverTheBarsAreRoundedHalfToEven) {
  struct Case {
    std::vector<double> lead_bar;
    std::vector<std::uint32_t> vocal_rep;
    double lead;
    double vocal_rep_mean;
  };
  // Eighths are exact in binary, so these means are true ties at two decimals: 0.125 goes down to
  // 0.12 and 0.375 up to 0.38, where rounding half up would give 0.13 for the first.
  const Case cases[] = {
      {{0.0, 0.25}, {0, 0}, 0.12, 0.0},  // 0.125
      {{0.25, 0.5}, {1, 2}, 0.38, 1.5},  // 0.375
      {{1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, {1, 0, 0, 0, 0, 0, 0, 0}, 0.12, 0.12},
  };
  for (const auto& c : cases) {
    Song song = flat_song({{0, c.lead_bar.size()}}, c.lead_bar.size());
    song.lead_bar = c.lead_bar;
    song.vocal_rep = c.vocal_rep;
    const SectionSummary s = song.summary();
    ASSERT_EQ(s.sections.size(), 1u);
    EXPECT_EQ(s.sections[0].lead, c.lead);
    EXPECT_EQ(s.sections[0].vocal_rep, c.vocal_rep_mean);
  }
}

TEST(SectionRecords, CarrySpanLabelAndMeanLevel) {
  Song song = flat_song({{0, 2}, {2, 5}}, 5);
  song.labels = {"intro", "B"};
  song.bar_db = {-20.0, -30.0, -3.125, -3.125, -3.125};
  const SectionSummary s = song.summary();
  ASSERT_EQ(s.sections.size(), 2u);
  EXPECT_EQ(s.sections[0].start, 0u);
  EXPECT_EQ(s.sections[0].end, 2u);
  EXPECT_EQ(s.sections[0].label, "intro");
  // Decibels are averaged as they are: -20 and -30 give -25, where a mean of their powers would
  // give about -22.6.
  EXPECT_EQ(s.sections[0].db, -25.0);
  EXPECT_EQ(s.sections[1].label, "B");
  EXPECT_EQ(s.sections[1].db, -3.12);
  EXPECT_EQ(s.levels[1], -3.125);  // the hook works on the unrounded level
}

TEST(SectionRecords, EnergyFallsATwelfthPerDecibelBelowTheLoudest) {
  Song song = flat_song({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}, 5);
  // The loudest bar is at -4 dB. -10 is 6 dB below it, so 1 - 6/12 = 0.5, and -7 gives 0.75. -30
  // would come to about -1.17 and is held at 0.
  song.bar_db = {-4.0, -10.0, -16.0, -30.0, -7.0};
  const SectionSummary s = song.summary();
  const std::vector<double> energies = {1.0, 0.5, 0.0, 0.0, 0.75};
  EXPECT_EQ(s.energies, energies);
}

TEST(SectionRecords, ASectionWithoutBarsHasNoLevelAndNothingElse) {
  Song song = flat_song({{0, 2}, {2, 2}, {2, 4}}, 4);
  song.groups = {"drums"};
  song.active.assign(4, {1});
  song.lead_bar.assign(4, 0.5);
  song.vocal_rep.assign(4, 2);
  const SectionSummary s = song.summary();
  const Section& empty = s.sections[1];
  // NaN is unequal even to itself, so EXPECT_EQ could never pass here.
  EXPECT_TRUE(std::isnan(empty.db));
  EXPECT_EQ(empty.lead, 0.0);
  EXPECT_EQ(empty.vocal_rep, 0.0);
  EXPECT_TRUE(empty.groups.empty());
  EXPECT_TRUE(std::isnan(s.levels[1]));
  EXPECT_TRUE(std::isnan(s.energies[1]));
  // The others are measured as if it weren't there.
  EXPECT_EQ(s.energies[0], 1.0);
  EXPECT_EQ(s.sections[2].groups, std::vector<std::string>{"drums"});
}

TEST(SectionGroups, AGroupPlayingInHalfTheBarsIsListedInGroupOrder) {
  const std::vector<std::string> groups = {"drums", "bass", "vocal"};
  // Over 8 bars: drums in 4 (half), bass in all 8, vocal in 3.
  std::vector<std::vector<std::uint8_t>> active;
  for (std::size_t b = 0; b < 8; ++b) active.push_back({b < 4, 1, b < 3});
  EXPECT_EQ(section_groups(groups, active, {0, 8}), (std::vector<std::string>{"drums", "bass"}));
  // Bars 1 to 7: drums in 3 of 7 is under half.
  EXPECT_EQ(section_groups(groups, active, {1, 8}), (std::vector<std::string>{"bass"}));
  // Bars 0 to 5: vocal in 3 of 6.
  EXPECT_EQ(section_groups(groups, active, {0, 6}), (std::vector<std::string>{"drums", "bass", "vocal"}));
  // With no bars, 0 playing out of 0 could pass as half, so the empty span has its own check.
  EXPECT_TRUE(section_groups(groups, active, {5, 5}).empty());
}

// A bar sounding the triad on `root` (its third major or minor): 1.0 on its three pitch classes.
std::vector<double> triad(std::size_t root, bool minor) {
  std::vector<double> chroma(12, 0.0);
  chroma[root % 12] = 1.0;
  chroma[(root + (minor ? 3 : 4)) % 12] = 1.0;
  chroma[(root + 7) % 12] = 1.0;
  return chroma;
}

TEST(SectionKeys, ASectionOfEightBarsOrMoreTakesOneKeyForAllItsBars) {
  // Bars 0-14 sound C major, bars 15-22 A minor; every bar starts out as Eb major.
  std::vector<std::vector<double>> chroma;
  for (std::size_t b = 0; b < 15; ++b) chroma.push_back(triad(0, false));
  for (std::size_t b = 15; b < 23; ++b) chroma.push_back(triad(9, true));
  const Key eb_major{3, "major"};
  std::vector<Key> keys(23, eb_major);
  const std::vector<SectionSpan> spans = {{0, 7}, {7, 15}, {15, 23}};
  // Keys are rewritten in place. Bars 0-6 sound C major as well, so their staying Eb major shows
  // that the section's length decides, not its sound.
  apply_section_keys(spans, chroma, keys);
  for (std::size_t b = 0; b < 7; ++b) EXPECT_EQ(keys[b], eb_major) << "7 bars keep their keys: bar " << b;
  for (std::size_t b = 7; b < 15; ++b) EXPECT_EQ(keys[b], (Key{0, "major"})) << b;
  for (std::size_t b = 15; b < 23; ++b) EXPECT_EQ(keys[b], (Key{9, "minor"})) << b;
}

}  // namespace
}  // namespace vorn::structure
