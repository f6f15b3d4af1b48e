/*
 * Checks the helpers for session writers that deal with folder grouping, XML escaping, video
 * length, gain, titles and tempo text. The grouping tests build their items with track_of() and
 * feeding(), and compare complete folder lists in which members appear as indices into
 * session.items. Whether the plan has a mix decides which grouping rule applies.
 */
#include "core/daw/writing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/small_session.hpp"

namespace vorn::daw {
namespace {

BuildItem track_of(lexicon::TrackGroup group, std::string name = "T") {
  return test::session_item(std::move(name), group, 2, 0, 48000, "Audio/T.wav");
}

BuildItem feeding(lexicon::TrackGroup group, std::string output) {
  BuildItem item = track_of(group);
  item.mix = review::TrackMix{};
  item.mix->channel.output = std::move(output);
  return item;
}

review::BusMix bus_of(std::string id, std::string name, std::string role) {
  review::BusMix bus;
  bus.id = std::move(id);
  bus.name = std::move(name);
  bus.role = std::move(role);
  return bus;
}

TEST(GroupFolders, RunsOfOneGroupBecomeFoldersWithoutAMix) {
  using G = lexicon::TrackGroup;
  BuildPlan session;
  // Only neighbours are grouped: the drums at 0 to 2 and at 4 to 5 become two folders of the same
  // name, and the single bass between them stays a lone track.
  for (const auto group : {G::Drums, G::Drums, G::Drums, G::Bass, G::Drums, G::Drums}) {
    session.items.push_back(track_of(group));
  }
  // The studio's name for the group is trimmed before it becomes the folder name.
  session.style.names[G::Drums] = "  Kit  ";
  const std::vector<FolderEntry> expected = {TrackFolder{"Kit", {0, 1, 2}, std::nullopt, G::Drums}, LoneTrack{3},
                                             TrackFolder{"Kit", {4, 5}, std::nullopt, G::Drums}};
  EXPECT_EQ(group_folders(session), expected);
  EXPECT_TRUE(group_folders(BuildPlan{}).empty());
}

TEST(GroupFolders, WithAMixFoldersFollowTheSubmixBuses) {
  using G = lexicon::TrackGroup;
  BuildPlan session;
  // Only outputs that name a submix bus lead to a folder. Master, an effect bus, an unknown id and
  // an item without a mix all leave a lone track. The folder stands where its first member was and
  // takes that member's group, Guitars.
  session.items = {feeding(G::Guitars, "b1"), feeding(G::Keys, "master"),    feeding(G::Drums, "b1"),
                   feeding(G::Vocals, "fx"),  feeding(G::Vocals, "nowhere"), track_of(G::Vocals)};
  review::Mix mix;
  mix.buses = {bus_of("fx", "Reverb", "effect"), bus_of("b1", "Band Bus", "submix"), bus_of("b1", "Second", "submix")};
  session.session_mix = mix;
  // The first matching bus counts; runs of one group make no folder under this rule.
  const std::vector<FolderEntry> expected = {TrackFolder{"Band Bus", {0, 2}, "b1", G::Guitars}, LoneTrack{1},
                                             LoneTrack{3}, LoneTrack{4}, LoneTrack{5}};
  EXPECT_EQ(group_folders(session), expected);
}

TEST(XmlEscape, EntitiesTabsAndDroppedControls) {
  // Tabs survive, while line breaks, DEL and C1 controls are dropped. A byte that isn't valid
  // UTF-8 is replaced by U+FFFD.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\"b&c'd<e>f", "a&quot;b&amp;c&apos;d&lt;e&gt;f"},
      {"Lead\tVox", "Lead\tVox"},
      {"Lead\nVox\r", "LeadVox"},
      {"Bass\x7F\xC2\x9F end", "Bass end"},
      {"Bjørk – Ω", "Bjørk – Ω"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      // XML can't hold these two at all: one in a track name made the whole session unreadable
      {"Kick\uFFFE \uFFFFOut \uFFFD", "Kick Out \uFFFD"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(xml_escape(text), escaped) << text;
}

TEST(VideoLength, OwnDurationElseTheLastTrackEnd) {
  BuildPlan session;
  session.video = BuildVideo{};
  EXPECT_EQ(video_length_secs(session), 0.0);
  session.items = {test::session_item("A", lexicon::TrackGroup::Keys, 2, 1.5, 96000, "Audio/A.wav"),
                   test::session_item("B", lexicon::TrackGroup::Keys, 2, 0, 48000, "Audio/B.wav")};
  // A length that isn't a number must not spoil the maximum, so the end of A still counts: 1.5 +
  // 96000 / 48000 = 3.5.
  session.items[1].length_secs = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(video_length_secs(session), 3.5);
  session.video->duration_secs = 12.25;
  EXPECT_EQ(video_length_secs(session), 12.25);
}

TEST(LevelGain, HeldAtSixDecibelsAndSilentBelowMinus100) {
  EXPECT_EQ(level_gain(std::nullopt), 1.0);
  // The limit itself is already silent, with a gain of exactly zero.
  EXPECT_EQ(level_gain(-100.0f), 0.0);
  EXPECT_EQ(level_gain(-144.0f), 0.0);
  EXPECT_NEAR(level_gain(0.0f), 1.0, 1e-12);
  // 12 dB is held at 6, and 10^(6/20) is 1.9952623.
  EXPECT_NEAR(level_gain(12.0f), 1.9952623, 1e-6);
  EXPECT_NEAR(level_gain(-20.0f), 0.1, 1e-9);
}

TEST(SessionTitle, DropsEveryTrailingExtension) {
  BuildPlan session;
  EXPECT_EQ(session_title(session, ".fcpxml"), "Vorn session");
  session.session_file = "Song.fcpxml.fcpxml";
  EXPECT_EQ(session_title(session, ".fcpxml"), "Song");
  // The extension is removed only from the end, so one in the middle of the name stays.
  session.session_file = "Song.fcpxml.bak";
  EXPECT_EQ(session_title(session, ".fcpxml"), "Song.fcpxml.bak");
}

TEST(SessionTempoText, ShortestFormWithoutExponent) {
  EXPECT_EQ(session_tempo_text(std::nullopt), "120");
  EXPECT_EQ(session_tempo_text(98.5f), "98.5");
  EXPECT_EQ(session_tempo_text(127.33333f), "127.333");
  EXPECT_EQ(session_tempo_text(93.3333f), "93.333");
  // A large tempo must not switch to a form like 1e+07.
  EXPECT_EQ(session_tempo_text(1.0e7f), "10000000");
}

}  // namespace
}  // namespace vorn::daw
