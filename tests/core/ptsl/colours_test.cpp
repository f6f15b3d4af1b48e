/*
 * Checks how colour texts become RGB values and how a track group is matched to one of them.
 * Parsing turns one text into a colour or nothing, collecting keeps what parsed as the palette,
 * and the index functions return a position in that palette. Such a position therefore counts only
 * the colours that were kept.
 */
#include "core/ptsl/colours.hpp"

#include <gtest/gtest.h>

namespace vorn::ptsl {
namespace {

using lexicon::TrackGroup;

// With eight digits the first two are dropped, so FFFF5A5F and 00ff5a5f both give 255, 90, 95.
// Seven digits are refused, not shortened.
TEST(ParseTrackColour, TakesSixOrEightDigitsAfterAnyHashes) {
  const std::pair<std::string, std::optional<Rgb>> cases[] = {{"#FF5A5F", Rgb{255, 90, 95}},
                                                              {"  ##ff5a5f ", Rgb{255, 90, 95}},
                                                              {"FFFF5A5F", Rgb{255, 90, 95}},
                                                              {"#00ff5a5f", Rgb{255, 90, 95}},
                                                              {"#FF5A5", std::nullopt},
                                                              {"#GG5A5F", std::nullopt},
                                                              {"", std::nullopt},
                                                              {"#FF5A5F0", std::nullopt},
                                                              {"rgb(1,2,3)", std::nullopt}};
  for (const auto& [text, colour] : cases) EXPECT_EQ(parse_track_colour(text), colour) << text;
}

// Non-text entries are skipped like unreadable text: #00FF00 moves from position 3 to 1.
TEST(CollectTrackColours, LeavesOutWhatDoesNotParseAndMovesTheRestDown) {
  const std::vector<nlohmann::json> list = {"#FF0000", 12, "nonsense", "#00FF00", nullptr, "#0000FF"};
  EXPECT_EQ(collect_track_colours(list), (std::vector<Rgb>{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}));
}

TEST(GroupPaletteIndex, PicksTheNearestColourAndTheLowerIndexOnATie) {
  const std::vector<Rgb> red_green = {{255, 0, 0}, {0, 255, 0}};
  EXPECT_EQ(group_palette_index(red_green, TrackGroup::Drums), 0u);
  EXPECT_EQ(group_palette_index(red_green, TrackGroup::Keys), 1u);
  EXPECT_EQ(group_palette_index({{1, 2, 3}}, TrackGroup::Vocals), 0u);
  EXPECT_EQ(group_palette_index({}, TrackGroup::Vocals), std::nullopt);
  // Green counts twice as much as red: a miss of 10 in green is farther than one of 12 in red.
  EXPECT_EQ(nearest_palette_index({{100, 110, 100}, {112, 100, 100}}, {100, 100, 100}), 1u);
  // Both colours miss by 10 in red, one above and one below, so index 0 wins.
  EXPECT_EQ(nearest_palette_index({{110, 100, 100}, {90, 100, 100}}, {100, 100, 100}), 0u);
}

}  // namespace
}  // namespace vorn::ptsl
