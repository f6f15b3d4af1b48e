#include "core/delivery/versions.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace vorn::delivery {
namespace {

TEST(IsStemPath, FoldersHoldingStemAndNamesWithTheWordStem) {
  struct Case {
    const char* path;
    bool stem;
  };
  for (const auto& c : std::vector<Case>{{"Stems/Bass.wav", true},
                                         {"Song/STEMS/Bass.wav", true},
                                         {"Drum stems/Kick.wav", true},
                                         {"Systems/Kick.wav", true},
                                         {"Multitracks/Kick.wav", true},
                                         {"multitrack/Kick.wav", true},
                                         {"Multitrack Takes/Kick.wav", false},
                                         {"Song Stems.wav", true},
                                         {"Song_stem_Drums.wav", true},
                                         {"MyStem_Bass.wav", true},
                                         {"Stemwinder.wav", false},
                                         {"Song.stem", false},
                                         {"Mixes/Song.wav", false},
                                         {"", false}}) {
    EXPECT_EQ(is_stem_path(c.path), c.stem) << c.path;
  }
}

GroupEntry mix(std::string rel_path, std::string track) {
  VersionGuess guess{{}, lexicon::Confidence::Low, {}, track, {}};
  for (char c : track) guess.track_key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return GroupEntry{std::move(rel_path), std::move(guess), false};
}

GroupEntry stem(std::string rel_path) { return GroupEntry{std::move(rel_path), {}, true}; }

TEST(GroupTracks, StemsJoinTheTrackWithTheLongestKeyTheirPathNames) {
  std::vector<GroupEntry> entries = {
      mix("sea.wav", "sea"),           mix("Sea Song.wav", "Sea Song"), mix("SEA SONG 2.wav", "Sea Song"),
      stem("Stems/Sea_Song-Bass.wav"), stem("Stems/SeaKeys.wav"),       stem("Stems/Drums.wav")};
  entries[2].guess.kinds = {VersionKind::Instrumental};
  const Grouping grouping = group_tracks(entries, std::vector<VersionKind>{VersionKind::FullMix});
  ASSERT_EQ(grouping.tracks.size(), 2u);
  EXPECT_EQ(grouping.tracks[0].track_key, "sea");
  EXPECT_EQ(grouping.tracks[0].stems, std::vector<std::string>{"Stems/SeaKeys.wav"});
  EXPECT_EQ(grouping.tracks[1].track, "Sea Song");
  EXPECT_EQ(grouping.tracks[1].stems, std::vector<std::string>{"Stems/Sea_Song-Bass.wav"});
  ASSERT_EQ(grouping.tracks[1].found.size(), 1u);
  EXPECT_EQ(grouping.tracks[1].found[0].files, std::vector<std::string>{"SEA SONG 2.wav"});
  EXPECT_EQ(grouping.tracks[1].missing, std::vector<VersionKind>{VersionKind::FullMix});
  EXPECT_EQ(grouping.loose_stems, std::vector<std::string>{"Stems/Drums.wav"});
}

TEST(GroupTracks, WithOneTrackEveryStemIsItsAndWithNoneEveryStemIsLoose) {
  const std::vector<GroupEntry> one = {mix("Song.wav", "Song"), stem("Stems/Drums.wav")};
  const Grouping grouped = group_tracks(one, {});
  ASSERT_EQ(grouped.tracks.size(), 1u);
  EXPECT_EQ(grouped.tracks[0].stems, std::vector<std::string>{"Stems/Drums.wav"});
  EXPECT_TRUE(grouped.loose_stems.empty());

  const std::vector<GroupEntry> none = {stem("Stems/Drums.wav"), stem("Stems/Bass.wav")};
  EXPECT_EQ(group_tracks(none, {}).loose_stems, (std::vector<std::string>{"Stems/Drums.wav", "Stems/Bass.wav"}));
}

TEST(GuessVersion, EveryMixIsATrackOfItsOwnName) {
  const VersionGuess guess = guess_version("Sea Song (Instrumental).wav", 12.0);
  EXPECT_TRUE(guess.kinds.empty());
  EXPECT_EQ(guess.track, "Sea Song (Instrumental)");
  EXPECT_EQ(guess.track_key, "sea song (instrumental)");
}

}  // namespace
}  // namespace vorn::delivery
