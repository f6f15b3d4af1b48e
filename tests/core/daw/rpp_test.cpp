/*
 * Checks the REAPER project text made from a BuildPlan, from single helpers such as quoting and
 * group colours up to the complete project. Two tests go through the template parser as well, so
 * that folder depth is judged by how a reader nests the tracks and not just by the ISBUS text.
 * value_of() picks single values out of the parsed track lines for them. The small session's
 * expected text is used twice, for the returned string and for the file on disk.
 */
#include "core/daw/rpp.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/template/rpp_chunks.hpp"
#include "tests/support/small_session.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::daw {
namespace {

namespace fs = std::filesystem;

// The first ISBUS number opens or closes a folder and the second shifts the depth: Drums has 1 1,
// Kick stays inside with 0 0, and Snare, the last member, closes with 2 -1. In the MIDI source the
// number after E counts ticks since the previous event. They add up to 3840, which is 4 beats of
// 960 ticks, and at 92.5 BPM those last 4 x 60 / 92.5 = 2.594595 s, the item's LENGTH.
constexpr std::string_view kSmallSessionRpp = R"(<REAPER_PROJECT 0.1 "6.0/Vorn" 0
  RIPPLE 0
  TEMPO 92.5 4 4
  SAMPLERATE 48000 1 0
  <TRACK
    NAME "Video"
    <ITEM
      POSITION 0
      LENGTH 3.500000
      NAME "Picture.mov"
      <SOURCE VIDEO
        FILE "Video/Picture.mov"
      >
    >
  >
  <TRACK
    NAME "Drums"
    PEAKCOL 23026431
    ISBUS 1 1
  >
  <TRACK
    NAME "Kick"
    PEAKCOL 23026431
    ISBUS 0 0
    NCHAN 2
    <ITEM
      POSITION 0.000000
      LENGTH 2.000000
      NAME "Kick"
      <SOURCE WAVE
        FILE "Audio/Kick.wav"
      >
    >
  >
  <TRACK
    NAME "Snare"
    PEAKCOL 23026431
    ISBUS 2 -1
    NCHAN 2
    <ITEM
      POSITION 0.000000
      LENGTH 2.000000
      NAME "Snare"
      <SOURCE WAVE
        FILE "Audio/Snare.wav"
      >
    >
  >
  <TRACK
    NAME "Bass"
    PEAKCOL 16842496
    ISBUS 0 0
    NCHAN 2
    <ITEM
      POSITION 1.500000
      LENGTH 2.000000
      NAME "Bass"
      <SOURCE WAVE
        FILE "Audio/Bass.wav"
      >
    >
  >
  <TRACK
    NAME 'Lead "Vox"'
    PEAKCOL 33516443
    ISBUS 0 0
    NCHAN 2
    <ITEM
      POSITION 0.250000
      LENGTH 1.750000
      NAME 'Lead "Vox"'
      <SOURCE WAVE
        FILE "Audio/Lead Vox.wav"
      >
    >
  >
  <TRACK
    NAME "Mix.Final"
    PEAKCOL 26775434
    ISBUS 0 0
    NCHAN 2
    <ITEM
      POSITION 0.000000
      LENGTH 3.500000
      NAME "Mix.Final"
      <SOURCE WAVE
        FILE "Audio/Mix.Final.wav"
      >
    >
  >
  <TRACK
    NAME "Keys"
    PEAKCOL 25809787
    ISBUS 0 0
    <ITEM
      POSITION 0
      LENGTH 2.594595
      NAME "Keys"
      <SOURCE MIDI
        HASDATA 1 960 QN
        E 0 90 3c 64
        E 960 80 3c 00
        E 0 90 3e 5a
        E 1 80 3e 00
        E 959 91 40 7f
        E 1920 81 40 00
        E 0 b0 7b 00
      >
    >
  >
>
)";

// The value of the first line of `lines` whose first word is `key`, at any depth.
std::string value_of(const std::vector<std::string>& lines, std::string_view key) {
  // The trailing space makes the key match as a whole word, so a longer keyword that merely begins
  // with it is passed over.
  const std::string prefix = std::string(key) + ' ';
  for (const auto& line : lines) {
    const auto start = line.find_first_not_of(' ');
    // A blank line has no first non-space character, so npos must be ruled out before compare()
    // uses it as a position.
    if (start != std::string::npos && line.compare(start, prefix.size(), prefix) == 0)
      return line.substr(start + prefix.size());
  }
  // A missing key gives an empty string, which the tests use to state that a track has no such
  // line, such as POSITION on the Drums folder.
  return {};
}

TEST(RppWriter, WritesTheSmallSessionLineForLine) {
  EXPECT_EQ(rpp_project_text(test::small_session()), kSmallSessionRpp);
}

TEST(RppWriter, ProjectReadsBackToTheSameTracksFoldersColoursAndPositions) {
  const auto project = templates::parse_rpp_template(rpp_project_text(test::small_session()));
  ASSERT_TRUE(project.has_value());
  struct Expected {
    std::string name;
    std::int32_t depth;
    std::string colour;
    std::string position;
  };
  // Depth is what the parser works out from the ISBUS lines: Bass is back at 0 only because Snare
  // closed the folder. Video and MIDI items are written at a plain 0, audio items with six
  // decimals, and the strings are compared as text.
  const std::vector<Expected> expected = {
      {"Video", 0, "", "0"},
      {"Drums", 0, "23026431", ""},
      {"Kick", 1, "23026431", "0.000000"},
      {"Snare", 1, "23026431", "0.000000"},
      {"Bass", 0, "16842496", "1.500000"},
      {"Lead \"Vox\"", 0, "33516443", "0.250000"},
      {"Mix.Final", 0, "26775434", "0.000000"},
      {"Keys", 0, "25809787", "0"},
  };
  // A wrong count must stop the test here, since the loop indexes both lists with the same i.
  ASSERT_EQ(project->tracks.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& track = project->tracks[i];
    EXPECT_EQ(templates::rpp_chunk_name(track.lines), expected[i].name);
    EXPECT_EQ(track.depth, expected[i].depth) << expected[i].name;
    EXPECT_EQ(value_of(track.lines, "PEAKCOL"), expected[i].colour) << expected[i].name;
    EXPECT_EQ(value_of(track.lines, "POSITION"), expected[i].position) << expected[i].name;
  }
  // What follows the last track is just the bracket that closes the project.
  EXPECT_EQ(project->tail, std::vector<std::string>{">"});
}

TEST(RppWriter, TempoIsRoundedToThousandthsOr120) {
  // At most three decimals are kept and trailing zeros are dropped, so 93.3333 gives 93.333 and
  // 120.0 gives 120. A session without a tempo gets 120 as well.
  const std::vector<std::pair<std::optional<float>, std::string>> cases = {{std::nullopt, "  TEMPO 120 4 4"},
                                                                           {93.3333f, "  TEMPO 93.333 4 4"},
                                                                           {120.0f, "  TEMPO 120 4 4"},
                                                                           {127.33333f, "  TEMPO 127.333 4 4"},
                                                                           {92.5f, "  TEMPO 92.5 4 4"}};
  for (const auto& [tempo, line] : cases) {
    BuildPlan session;
    session.tempo = tempo;
    // The newlines on both sides make this match one complete line, indentation included.
    EXPECT_NE(rpp_project_text(session).find("\n" + line + "\n"), std::string::npos) << line;
  }
}

TEST(RppWriter, QuotesWithWhicheverMarkTheTextLacks) {
  // Double quotes are tried first, then single quotes, then backticks. A text that holds all three
  // goes into backticks and has its own backticks turned into single quotes, so the closing mark
  // stays unambiguous. Control characters are dropped, since a line break inside a name would
  // split the line-based format.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Kick", "\"Kick\""},
      {"Pad \"soft\"", "'Pad \"soft\"'"},
      {"Joe's \"big\" `Vox`", "`Joe's \"big\" 'Vox'`"},
      {"Lead\tVox\nTake\r2", "\"LeadVoxTake2\""},
      {"Bass\xC2\x85", "\"Bass\""},  // U+0085, a C1 control
      {"", "\"\""},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(rpp_quote(text), quoted) << text;
}

// Odd counts are rounded up, so 3 gives 4 and 5 gives 6, and the floor of 2 covers both 0 and
// mono.
TEST(RppWriter, ChannelCountsBecomeAnEvenNumberOfAtLeastTwo) {
  const std::vector<std::pair<std::uint16_t, std::string>> cases = {{0, "NCHAN 2"}, {1, "NCHAN 2"}, {2, "NCHAN 2"},
                                                                    {3, "NCHAN 4"}, {5, "NCHAN 6"}, {6, "NCHAN 6"}};
  for (const auto& [channels, line] : cases) {
    const auto block = rpp_track_block(
        test::session_item("T", lexicon::TrackGroup::Keys, channels, 0, 48000, "Audio/T.wav"), 1, "0 0");
    EXPECT_NE(block.find("    " + line + "\n"), std::string::npos) << channels;
  }
}

TEST(RppWriter, TrackMixGivesVolumePanMuteAndSolo) {
  auto track = test::session_item("Gtr", lexicon::TrackGroup::Guitars, 2, 0, 48000, "Audio/Gtr.wav");
  // An item without a mix gets neither line. That differs from the first case below, where a mix
  // with nothing set still writes both lines with neutral values.
  EXPECT_EQ(rpp_track_block(track, 1, "0 0").find("VOLPAN"), std::string::npos);
  EXPECT_EQ(rpp_track_block(track, 1, "0 0").find("MUTESOLO"), std::string::npos);

  struct Case {
    std::optional<float> volume_db;
    std::optional<float> pan;
    bool mute;
    bool solo;
    std::string volpan;
    std::string mutesolo;
  };
  // Volume is written as a linear gain held at +6 dB: 10 dB gives 10^(6/20) = 1.995262, the same
  // as 6 dB would, and -6 dB gives 0.501187. -144 dB counts as silence. In MUTESOLO a mute is
  // written as 1 and a solo as 2.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, false, false, "VOLPAN 1.000000 0.0000 -1 -1 1", "MUTESOLO 0 0 0"},
      {-144.0f, -1.0f, true, false, "VOLPAN 0.000000 -1.0000 -1 -1 1", "MUTESOLO 1 0 0"},
      {10.0f, 0.25f, false, true, "VOLPAN 1.995262 0.2500 -1 -1 1", "MUTESOLO 0 2 0"},
      {-6.0f, 1.0f, true, true, "VOLPAN 0.501187 1.0000 -1 -1 1", "MUTESOLO 1 2 0"},
  };
  for (const auto& c : cases) {
    track.mix = review::TrackMix{};
    track.mix->channel.volume_db = c.volume_db;
    track.mix->channel.pan = c.pan;
    track.mix->channel.mute = c.mute;
    track.mix->channel.solo = c.solo;
    const auto block = rpp_track_block(track, 1, "0 0");
    // Searching for the three lines as one string also fixes their order, with VOLPAN and MUTESOLO
    // directly before ISBUS.
    EXPECT_NE(block.find("\n    " + c.volpan + "\n    " + c.mutesolo + "\n    ISBUS 0 0\n"), std::string::npos)
        << c.volpan << "\n"
        << block;
  }
}

TEST(RppWriter, SubmixBusesBecomeFoldersWithTheBusMix) {
  BuildPlan session;
  session.items = {test::session_item("Gtr L", lexicon::TrackGroup::Guitars, 1, 0, 48000, "Audio/Gtr L.wav"),
                   test::session_item("Kick", lexicon::TrackGroup::Drums, 1, 0, 48000, "Audio/Kick.wav"),
                   test::session_item("Gtr R", lexicon::TrackGroup::Guitars, 1, 0, 48000, "Audio/Gtr R.wav")};
  // The two guitars feed the bus although Kick lies between them, so the folder has to gather
  // members that aren't neighbours.
  for (const std::size_t i : {0, 2}) {
    session.items[i].mix = review::TrackMix{};
    session.items[i].mix->channel.output = "b7";
  }
  review::Mix mix;
  review::BusMix bus;
  bus.id = "b7";
  bus.name = "Guitar Bus";
  bus.role = "submix";
  bus.channel.volume_db = -6.0f;
  bus.channel.mute = true;
  mix.buses = {bus};
  session.session_mix = mix;

  const auto project = templates::parse_rpp_template(rpp_project_text(session));
  ASSERT_TRUE(project.has_value());
  // Three items plus one folder track for the bus. Gtr R moves up behind Gtr L, and Kick follows
  // the closed folder.
  ASSERT_EQ(project->tracks.size(), 4u);
  const std::vector<std::string> names = {"Guitar Bus", "Gtr L", "Gtr R", "Kick"};
  const std::vector<std::int32_t> depths = {0, 1, 1, 0};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(templates::rpp_chunk_name(project->tracks[i].lines), names[i]);
    EXPECT_EQ(project->tracks[i].depth, depths[i]) << names[i];
  }
  const auto& folder = project->tracks[0].lines;
  EXPECT_EQ(value_of(folder, "VOLPAN"), "0.501187 0.0000 -1 -1 1");
  EXPECT_EQ(value_of(folder, "MUTESOLO"), "1 0 0");
  EXPECT_EQ(value_of(folder, "PEAKCOL"), value_of(project->tracks[2].lines, "PEAKCOL"));  // members take its colour
  // The last member closes the folder; without this Kick would be nested at depth 1.
  EXPECT_EQ(value_of(project->tracks[2].lines, "ISBUS"), "2 -1");
}

TEST(RppWriter, MidiEndsOnATickOfItsOwn) {
  BuildMidi empty;
  empty.name = "Empty";
  empty.length_beats = 2.5;
  // With no notes the closing event sits at the clip's end: 2.5 beats x 960 ticks = 2400.
  EXPECT_NE(rpp_midi_track_block(empty, 120, 1).find("HASDATA 1 960 QN\n        E 2400 b0 7b 00\n"), std::string::npos);

  BuildMidi past_end = empty;
  past_end.length_beats = 1;
  // Each note gives start and length in beats, then pitch, velocity and channel. The first ends at
  // beat 3, tick 2880, well past the one-beat clip.
  past_end.notes = {{0, 3, 60, 64, 0}, {-1, 0.5, 61, 64, 0}};
  const auto block = rpp_midi_track_block(past_end, 60, 1);
  // The note before the clip starts at tick 0; its end (-480) is held one tick after its start.
  EXPECT_NE(block.find("E 0 90 3c 40\n        E 0 90 3d 40\n        E 1 80 3d 00\n        E 2879 80 3c 00\n"
                       "        E 0 b0 7b 00\n"),
            std::string::npos)
      << block;
  // The item's length still follows the clip and not its notes: one beat at 60 BPM is one second.
  EXPECT_NE(block.find("LENGTH 1.000000"), std::string::npos);
}

TEST(RppWriter, GroupColourPrefersAStudioColourThatParses) {
  lexicon::GroupStyle style;
  EXPECT_EQ(rpp_group_colour(style, lexicon::TrackGroup::Drums), 0x15F5AFFu);
  style.colours[lexicon::TrackGroup::Drums] = "#0000ff";
  // Red is in the lowest byte and blue in the third, with 0x1000000 added on top, so #0000ff turns
  // into 0x1FF0000.
  EXPECT_EQ(rpp_group_colour(style, lexicon::TrackGroup::Drums), 0x1FF0000u);
  // Five digits don't parse as a colour, so the group's built-in one is used again.
  style.colours[lexicon::TrackGroup::Drums] = "#12345";
  EXPECT_EQ(rpp_group_colour(style, lexicon::TrackGroup::Drums), 0x15F5AFFu);
}

TEST(RppWriter, WritesTheFileAndReportsOneItCantCreate) {
  test::TempDir dir;
  const auto session = test::small_session();
  const fs::path path = dir / "Song.RPP";
  // The temporary stream is closed at the end of this statement, so the old text is in the file
  // before write_rpp replaces it.
  std::ofstream(path) << "an older file, longer than nothing at all, that must not survive the write\n";
  ASSERT_TRUE(write_rpp(session, path).has_value());
  EXPECT_EQ(test::slurp(path), kSmallSessionRpp);

  const auto refused = write_rpp(session, dir / "missing folder" / "Song.RPP");
  ASSERT_FALSE(refused.has_value());
  const auto* io = refused.error().as<error::Io>();
  // as() gives a null pointer for another kind of error, so this has to hold before the path is
  // read.
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, dir / "missing folder" / "Song.RPP");
}

}  // namespace
}  // namespace vorn::daw
