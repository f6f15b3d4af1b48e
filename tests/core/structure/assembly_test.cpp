/*
 * Checks the last step of building a structure map, in which finish_structure_map takes a stem set
 * and the moved-in StructureParts and returns the finished map. The tests cover which drum fills
 * survive, how per-bar numbers are rounded and how stems are listed. The fill test and the
 * phrase_starts test share sections_at, which turns start and end pairs into sections. Expected
 * values are written out by hand, so a change in a rounding or boundary rule shows up as an exact
 * mismatch.
 */
#include "core/structure/assembly.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vorn::structure {
namespace {

std::vector<Section> sections_at(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& spans) {
  std::vector<Section> out;
  for (const auto& [start, end] : spans) {
    Section s;
    s.start = start;
    s.end = end;
    s.label = "A";
    out.push_back(s);
  }
  return out;
}

TEST(Assembly, FillsAreKeptOnlyInTheBarBeforeAPhraseStarts) {
  struct Case {
    std::uint64_t phrase;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    std::vector<std::size_t> fill_bars;
    std::vector<std::size_t> kept;
  };
  // A fill in bar b is kept when b + 1 is a phrase start or a section end. In the first case the
  // starts are 0, 8, 16 and 24, so 7, 15 and 23 stay and 11 goes.
  const Case cases[] = {
      {8, {{0, 8}, {8, 16}, {16, 24}}, {7, 11, 15, 23}, {7, 15, 23}},
      // 16 lies past the first section's end; 20 is the second's end and still counts.
      {8, {{0, 12}, {12, 20}}, {7, 11, 15, 19}, {7, 11, 19}},
      // Every section start counts, whatever the phrase.
      {16, {{0, 5}, {5, 9}, {9, 14}}, {3, 4, 8, 12}, {4, 8}},
  };
  for (const auto& c : cases) {
    const std::uint64_t bars = c.spans.back().second;
    StructureParts parts;
    parts.phrase = c.phrase;
    parts.sections = sections_at(c.spans);
    parts.fills.assign(bars, 0);
    // Odd bars get 2 and even bars 1, so the comparison also catches a kept fill whose value was
    // changed. Each b must lie below the last section's end, which sizes the vector.
    for (const std::size_t b : c.fill_bars) parts.fills[b] = static_cast<std::uint8_t>(1 + b % 2);
    std::vector<std::uint8_t> kept(bars, 0);
    for (const std::size_t b : c.kept) kept[b] = parts.fills[b];
    // Copied before the move below, after which parts.fills can no longer be relied on.
    const std::vector<std::uint8_t> busy = parts.fills;
    const StructureMap map = finish_structure_map({}, std::move(parts));
    EXPECT_EQ(map.fill, kept) << c.phrase;
    EXPECT_EQ(map.fill_busy, busy) << c.phrase;
  }
}

TEST(Assembly, PhraseStartsRunFromEverySectionStartToItsEnd) {
  // Counting restarts at each section, so 12 + 8 gives 20 and 16 never appears. The shared
  // boundary 12 is listed once.
  EXPECT_EQ(phrase_starts(sections_at({{0, 12}, {12, 20}}), 8), (std::vector<std::uint64_t>{0, 8, 12, 20}));
  EXPECT_EQ(phrase_starts(sections_at({{0, 8}, {8, 16}}), 4), (std::vector<std::uint64_t>{0, 4, 8, 12, 16}));
}

TEST(Assembly, RoundsTheBarNumbersForTheRecordHalfToEven) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  StructureParts parts;
  // -3.125, 0.375 and 0.125 are exact in binary, so they are true ties: they go to the even digit,
  // giving -3.12, 0.38 and 0.12. NaN must pass through.
  parts.bar_db = {-3.125, -10.0 + 1e-11, nan};
  parts.lead_bar = {0.375, 0.125, nan};
  // Chroma keeps three decimals, so the tie 0.0625 becomes 0.062.
  parts.chroma = {std::vector<double>(12, 0.0625), std::vector<double>(12, 0.1234)};
  parts.timbre = {std::vector<double>(13, -1.0005), std::vector<double>(13, 2.5)};
  parts.group_db = {{-3.1}};  // already rounded by its stage
  const StructureMap map = finish_structure_map({}, std::move(parts));
  ASSERT_EQ(map.bar_db.size(), 3u);
  EXPECT_EQ(map.bar_db[0], -3.12);
  EXPECT_EQ(map.bar_db[1], -10.0);
  EXPECT_TRUE(std::isnan(map.bar_db[2]));
  ASSERT_EQ(map.lead_bar.size(), 3u);
  EXPECT_EQ(map.lead_bar[0], 0.38);
  EXPECT_EQ(map.lead_bar[1], 0.12);
  EXPECT_TRUE(std::isnan(map.lead_bar[2]));
  EXPECT_EQ(map.chroma,
            (std::vector<std::vector<double>>{std::vector<double>(12, 0.062), std::vector<double>(12, 0.123)}));
  EXPECT_EQ(map.timbre[1], std::vector<double>(13, 2.5));
  EXPECT_EQ(map.group_db, (std::vector<std::vector<double>>{{-3.1}}));
}

TEST(Assembly, ListsTheSetsStemsByNameRoleAndFile) {
  StemAudioSet set;
  set.title = "Night Drive";
  const auto add = [&set](std::string name, std::filesystem::path path, std::string role) {
    StemAudio stem;
    stem.name = std::move(name);
    stem.path = std::move(path);
    stem.role = std::move(role);
    set.stems.push_back(std::move(stem));
  };
  // The backslash must count as a separator on every platform, including those where
  // std::filesystem treats it as an ordinary character.
  add("Kick", "C:\\Mix\\Stems\\Kick.wav", "drums");
  add("vocal (3 tracks)", "/songs/night/__group_vocal", "vocal");
  // A lone 0xE9 byte is not valid UTF-8; the listed name carries U+FFFD, encoded as EF BF BD, in
  // its place.
  add("Odd", std::string("/songs/night/caf\xe9.wav"), "other");
  add("Folder", "/songs/night/", "other");
  StructureParts parts;
  parts.similarity = {{1.0, 0.5}, {0.5, 1.0}};
  const StructureMap map = finish_structure_map(set, std::move(parts));
  EXPECT_EQ(map.id, "Night Drive");
  const std::vector<StemInfo> stems = {{"Kick", "drums", "Kick.wav"},
                                       {"vocal (3 tracks)", "vocal", "__group_vocal"},
                                       {"Odd", "other", "caf\xef\xbf\xbd.wav"},
                                       {"Folder", "other", ""}};
  EXPECT_EQ(map.stems, stems);
  EXPECT_EQ(map.similarity, (std::vector<std::vector<double>>{{1.0, 0.5}, {0.5, 1.0}}));
}

}  // namespace
}  // namespace vorn::structure
