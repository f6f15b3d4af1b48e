/*
 * Checks how a session's tracks are merged into a REAPER template: the template is parsed, groups
 * are matched to its folders and buses, new chunks are inserted, and the text is written out
 * again. Inserting a track shifts the positions of those after it, so two things must be kept
 * right together: the ISBUS changes that open and close folders, and the AUXRECV lines that refer
 * to tracks by position. Most tests parse the result again and compare names, depths and those
 * lines. The expected positions depend on the two template texts and the shared small session, so
 * adding a track to any of them moves the numbers.
 */
#include "core/template/rpp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/daw/rpp.hpp"
#include "tests/support/small_session.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::templates {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Folders for drums (with a sub-folder), bass and vocals; the vocal folder also receives from the bass DI.
constexpr std::string_view kFolderTemplate =
    "<REAPER_PROJECT 0.1 \"7.0/linux\" 1700000000\n"
    "  RIPPLE 0\n"
    "  TEMPO 120 4 4\n"
    "  SAMPLERATE 44100 0 0\n"
    "  <TRACK\n"
    "    NAME DRUMS\n"
    "    PEAKCOL 100\n"
    "    ISBUS 1 1\n"
    "  >\n"
    "  <TRACK\n"
    "    NAME \"Drum Sub\"\n"
    "    ISBUS 1 1\n"
    "  >\n"
    "  <TRACK\n"
    "    NAME \"Room Mic\"\n"
    "    ISBUS 2 -2\n"
    "  >\n"
    "  <TRACK\n"
    "    NAME Bass\n"
    "    ISBUS 1 1\n"
    "  >\n"
    "  <TRACK\n"
    "    NAME \"Bass DI\"\n"
    "    ISBUS 2 -1\n"
    "  >\n"
    "  <TRACK\n"
    "    NAME Vocals\n"
    "    ISBUS 1 1\n"
    "    AUXRECV 4 0 1 0 0 0 0 0 0 -1:U 0 -1 ''\n"
    "    <FXCHAIN\n"
    "      SHOW 0\n"
    "    >\n"
    "  >\n"
    "  <TRACK\n"
    "    NAME \"Vox Tune\"\n"
    "    ISBUS 2 -1\n"
    "  >\n"
    ">\n";

// A drum bus at template position 4 and a return that receives from three template tracks.
constexpr std::string_view kBusTemplate =
    "<REAPER_PROJECT 0.1 \"7.0/linux\" 1700000000\r\n"
    "  TEMPO 100 4 4\r\n"
    "  <TRACK\r\n    NAME Click\r\n  >\r\n"
    "  <TRACK\r\n    NAME Guide\r\n  >\r\n"
    "  <TRACK\r\n    NAME \"FX Return\"\r\n    AUXRECV 5 0 1 0 0 0 0 0 0 -1:U 0 -1 ''\r\n"
    "    AUXRECV +3 0 1\r\n    AUXRECV 12 0 1\r\n    AUXRECV x 0 1\r\n  >\r\n"
    "  <TRACK\r\n    NAME Piano\r\n  >\r\n"
    "  <TRACK\r\n    NAME \"Drum Bus\"\r\n    ISBUS 0 0\r\n    <FXCHAIN\r\n    >\r\n  >\r\n"
    "  <TRACK\r\n    NAME Strings\r\n  >\r\n"
    ">\r\n";

// Two guitars are needed to get a new folder: a group with a single item, such as Bass, is added
// as a bare track when the template has no place for it.
daw::BuildPlan session_with_guitars() {
  auto session = test::small_session();
  session.items.push_back(test::session_item("Gtr L", lexicon::TrackGroup::Guitars, 1, 0, 48000, "Audio/Gtr L.wav"));
  session.items.push_back(test::session_item("Gtr R", lexicon::TrackGroup::Guitars, 1, 0, 48000, "Audio/Gtr R.wav"));
  return session;
}

// The value of the track's own `key` line.
std::string own_value(const Lines& lines, std::string_view key) {
  // The trailing space makes the key match as a whole word. It also means that a key line without
  // a value reads the same as no line at all: an empty string.
  const std::string prefix = std::string(key) + ' ';
  for (const std::size_t i : rpp_top_level_lines(lines)) {
    const auto start = lines[i].find_first_not_of(" \t");
    if (lines[i].compare(start, prefix.size(), prefix) == 0) return lines[i].substr(start + prefix.size());
  }
  return {};
}

// Parsing the output again proves that it is still a balanced project and lets the tests compare
// track by track. ASSERT macros need a function returning void, so failures are recorded with
// EXPECT and an empty template is used in place of the missing value.
RppTemplate filled(const daw::BuildPlan& session, std::string_view template_text) {
  auto project = parse_rpp_template(template_text);
  EXPECT_TRUE(project.has_value());
  auto out = parse_rpp_template(fill_rpp_template(session, project.value_or(RppTemplate{})));
  EXPECT_TRUE(out.has_value());
  return out.value_or(RppTemplate{});
}

TEST(RppTemplate, TargetsAreFoldersReceiversAndBusNames) {
  const auto folders = parse_rpp_template(kFolderTemplate);
  ASSERT_TRUE(folders.has_value());
  // The first number is the track's position in the template, so the tracks left out, Room Mic and
  // Bass DI, leave gaps. Vocals is both a folder and a receiver but is listed once, as a folder.
  EXPECT_EQ(
      rpp_targets(folders->tracks),
      (std::vector<RppTarget>{{0, "DRUMS", true}, {1, "Drum Sub", true}, {3, "Bass", true}, {5, "Vocals", true}}));
  // Neither target here is a folder. FX Return has AUXRECV lines and Drum Bus is known by its
  // name, since its ISBUS line is "0 0".
  const auto buses = parse_rpp_template(kBusTemplate);
  ASSERT_TRUE(buses.has_value());
  EXPECT_EQ(rpp_template_targets(*buses), (std::vector<TemplateTarget>{{"FX Return", false}, {"Drum Bus", false}}));
}

TEST(RppTemplate, GroupsGoIntoTheirFoldersAndTheRestAfterTheTemplate) {
  const auto session = session_with_guitars();
  const auto project = filled(session, kFolderTemplate);
  struct Expected {
    std::string name;
    std::int32_t depth;
    std::string isbus;
  };
  // New tracks go to the end of a folder, so the closing step moves to the last one. Room Mic
  // closed two levels with -2; now it closes only Drum Sub with -1, and Snare closes DRUMS. In the
  // same way Bass DI and Vox Tune drop to "0 0" and hand their -1 to the new track after them.
  // Mix.Final and Guitars have no target and follow the template, and the MIDI track Keys comes
  // last.
  const std::vector<Expected> expected = {
      {"DRUMS", 0, "1 1"},   {"Drum Sub", 1, "1 1"}, {"Room Mic", 2, "2 -1"},     {"Kick", 1, "0 0"},
      {"Snare", 1, "2 -1"},  {"Bass", 0, "1 1"},     {"Bass DI", 1, "0 0"},       {"Bass", 1, "2 -1"},
      {"Vocals", 0, "1 1"},  {"Vox Tune", 1, "0 0"}, {"Lead \"Vox\"", 1, "2 -1"}, {"Mix.Final", 0, "0 0"},
      {"Guitars", 0, "1 1"}, {"Gtr L", 1, "0 0"},    {"Gtr R", 1, "2 -1"},        {"Keys", 0, "0 0"},
  };
  ASSERT_EQ(project.tracks.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& lines = project.tracks[i].lines;
    EXPECT_EQ(rpp_chunk_name(lines), expected[i].name) << i;
    EXPECT_EQ(project.tracks[i].depth, expected[i].depth) << expected[i].name;
    EXPECT_EQ(own_value(lines, "ISBUS"), expected[i].isbus) << expected[i].name;
  }
  // The vocal folder's receive from the bass DI follows it to its new place; its other lines stay.
  EXPECT_EQ(project.tracks[8].lines,
            (Lines{"  <TRACK", "    NAME Vocals", "    ISBUS 1 1", "    AUXRECV 6 0 1 0 0 0 0 0 0 -1:U 0 -1 ''",
                   "    <FXCHAIN", "      SHOW 0", "    >", "  >"}));
  EXPECT_EQ(own_value(project.tracks[0].lines, "PEAKCOL"), "100");
  // Session tracks are the plain writer's, coloured by their group; a new folder has the group's name and colour.
  EXPECT_EQ(own_value(project.tracks[7].lines, "PEAKCOL"),
            std::to_string(daw::rpp_group_colour(session.style, lexicon::TrackGroup::Bass)));
  EXPECT_EQ(own_value(project.tracks[12].lines, "PEAKCOL"),
            std::to_string(daw::rpp_group_colour(session.style, lexicon::TrackGroup::Guitars)));
  // Only the first value of TEMPO and SAMPLERATE is taken from the session; the time signature and
  // the other numbers stay the template's.
  EXPECT_EQ(project.head, (Lines{"<REAPER_PROJECT 0.1 \"7.0/linux\" 1700000000", "  RIPPLE 0", "  TEMPO 92.5 4 4",
                                 "  SAMPLERATE 48000 0 0"}));
  EXPECT_EQ(project.tail, Lines{">"});
}

TEST(RppTemplate, TracksForABusComeBeforeItAndAreReceivedByIt) {
  daw::BuildPlan session;
  session.sample_rate = 44100;
  // Hat comes after Keys in the session but must still join the other drums in front of the bus,
  // so this order shows that tracks are gathered by group.
  session.items = {test::session_item("Kick", lexicon::TrackGroup::Drums, 1, 0, 48000, "Audio/Kick.wav"),
                   test::session_item("Snare", lexicon::TrackGroup::Drums, 1, 0, 48000, "Audio/Snare.wav"),
                   test::session_item("Keys", lexicon::TrackGroup::Keys, 2, 0, 48000, "Audio/Keys.wav"),
                   test::session_item("Hat", lexicon::TrackGroup::Drums, 1, 0, 48000, "Audio/Hat.wav")};
  const std::string text = fill_rpp_template(session, *parse_rpp_template(kBusTemplate));
  // The template uses CRLF and the inserted lines must too. The first newline has to follow a
  // return directly, and both characters must occur equally often, so a new line ending in a bare
  // newline would be noticed.
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
  EXPECT_EQ(text.find("\n\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(text.begin(), text.end(), '\r'));

  const auto project = parse_rpp_template(text);
  ASSERT_TRUE(project.has_value());
  // Three tracks go in at position 4, so Drum Bus moves from 4 to 7 and Strings from 5 to 8, while
  // the tracks before them keep their places. Keys finds no target and goes to the end.
  const std::vector<std::string> names = {"Click", "Guide", "FX Return", "Piano",   "Kick",
                                          "Snare", "Hat",   "Drum Bus",  "Strings", "Keys"};
  ASSERT_EQ(project->tracks.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(rpp_chunk_name(project->tracks[i].lines), names[i]);
    EXPECT_EQ(project->tracks[i].depth, 0) << names[i];
  }
  // MAINSEND 0 turns off the direct way to the master. Without it the drums would be heard twice,
  // once directly and once through the bus that receives them. Keys feeds no bus and gets no such
  // line.
  for (const std::size_t i : {4, 5, 6}) EXPECT_EQ(own_value(project->tracks[i].lines, "MAINSEND"), "0 0") << names[i];
  EXPECT_EQ(project->tracks[4].lines[2], "    MAINSEND 0 0");  // right after its NAME line
  EXPECT_EQ(own_value(project->tracks[9].lines, "MAINSEND"), "");
  // One receive is added for each new track, naming its final position 4, 5 or 6. The lines go
  // before the FXCHAIN block, so that they belong to the track itself.
  EXPECT_EQ(project->tracks[7].lines,
            (Lines{"  <TRACK", "    NAME \"Drum Bus\"", "    ISBUS 0 0", "    AUXRECV 4 0 1 0 0 0 0 0 0 -1:U 0 -1 ''",
                   "    AUXRECV 5 0 1 0 0 0 0 0 0 -1:U 0 -1 ''", "    AUXRECV 6 0 1 0 0 0 0 0 0 -1:U 0 -1 ''",
                   "    <FXCHAIN", "    >", "  >"}));
  // Only receives that name a track of the template are renumbered: 5 becomes 8, and +3 still
  // means Piano and is written as 3. The template has six tracks, so 12 names none of them, and x
  // isn't a number; both lines stay as they were. The ISBUS line is new, since the template's
  // track had none.
  EXPECT_EQ(project->tracks[2].lines,
            (Lines{"  <TRACK", "    NAME \"FX Return\"", "    ISBUS 0 0", "    AUXRECV 8 0 1 0 0 0 0 0 0 -1:U 0 -1 ''",
                   "    AUXRECV 3 0 1", "    AUXRECV 12 0 1", "    AUXRECV x 0 1", "  >"}));
  // The session has no tempo: the template's stays; it has no SAMPLERATE line and gets none.
  EXPECT_EQ(project->head, (Lines{"<REAPER_PROJECT 0.1 \"7.0/linux\" 1700000000", "  TEMPO 100 4 4"}));
}

TEST(RppTemplate, TemplateWithoutTargetsGetsEveryTrackAfterItsOwn) {
  auto session = session_with_guitars();
  // Without MIDI no Keys track follows, so Gtr R is the last one.
  session.midi.clear();
  session.tempo = 127.33333f;
  const auto project = filled(session, "<REAPER_PROJECT 0.1\n  TEMPO 120 4 4\n  <TRACK\n    NAME Click\n  >\n>\n");
  // Drums and Guitars have two items each and get a folder of their own; the groups with one item
  // stand at the top level.
  const std::vector<std::string> names = {"Click",        "Drums",     "Kick",    "Snare", "Bass",
                                          "Lead \"Vox\"", "Mix.Final", "Guitars", "Gtr L", "Gtr R"};
  const std::vector<std::int32_t> depths = {0, 0, 1, 1, 0, 0, 0, 0, 1, 1};
  ASSERT_EQ(project.tracks.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(rpp_chunk_name(project.tracks[i].lines), names[i]);
    EXPECT_EQ(project.tracks[i].depth, depths[i]) << names[i];
  }
  EXPECT_EQ(own_value(project.tracks[0].lines, "ISBUS"), "0 0");
  // The tempo is rounded when written, and a short value such as 92.5 gets no extra zeros.
  EXPECT_EQ(project.head[1], "  TEMPO 127.333 4 4");
}

TEST(RppTemplate, FolderAtTheEndWithoutChildrenTakesTheTracks) {
  daw::BuildPlan session;
  session.items = {test::session_item("Kick", lexicon::TrackGroup::Drums, 1, 0, 48000, "Audio/Kick.wav"),
                   test::session_item("Snare", lexicon::TrackGroup::Drums, 1, 0, 48000, "Audio/Snare.wav")};
  // The template's folder is opened but not closed by any track of its own. The new tracks become
  // its children and the last one supplies the missing -1; the folder's own line stays "1 1".
  const auto project = filled(session, "<REAPER_PROJECT 0.1\n  <TRACK\n    NAME Drums\n    ISBUS 1 1\n  >\n>\n");
  ASSERT_EQ(project.tracks.size(), 3u);
  EXPECT_EQ(own_value(project.tracks[0].lines, "ISBUS"), "1 1");
  EXPECT_EQ(own_value(project.tracks[1].lines, "ISBUS"), "0 0");
  EXPECT_EQ(own_value(project.tracks[2].lines, "ISBUS"), "2 -1");
}

TEST(RppTemplate, SessionWithoutAudioStillGetsMarkersTempoAndMidi) {
  auto session = test::small_session();
  session.items.clear();
  const auto project = filled(session, kFolderTemplate);
  // Seven template tracks plus the MIDI track. With nothing put into the vocal folder, its closing
  // line must stay where it was, or Keys would end up inside the folder.
  ASSERT_EQ(project.tracks.size(), 8u);
  EXPECT_EQ(own_value(project.tracks[6].lines, "ISBUS"), "2 -1");  // Vox Tune closes the vocal folder
  EXPECT_EQ(rpp_chunk_name(project.tracks[7].lines), "Keys");
  EXPECT_EQ(project.tracks[7].depth, 0);
  EXPECT_EQ(project.head[2], "  TEMPO 92.5 4 4");
}

TEST(RppTemplate, SessionTrackChunkIsThePlainWritersBlock) {
  const auto item = test::session_item("Kick", lexicon::TrackGroup::Drums, 1, 0, 48000, "Audio/Kick.wav");
  const auto chunk = session_track_chunk(item, 7);
  std::string joined;
  // Chunk lines are kept without line ends, so the newlines are put back before comparing with the
  // text of the plain writer.
  for (const auto& line : chunk.lines) joined += line + "\n";
  EXPECT_EQ(joined, daw::rpp_track_block(item, 7, "0 0"));
  // The folder chunk opens one level and nothing in it closes that level, so whoever adds it must
  // let a later track do so.
  EXPECT_EQ(rpp_folder_track_chunk("Drums", 5).lines,
            (Lines{"  <TRACK", "    NAME \"Drums\"", "    PEAKCOL 5", "    ISBUS 1 1", "  >"}));
}

TEST(RppTemplate, WritingFailsCleanly) {
  test::TempDir dir;
  const auto session = test::small_session();
  const fs::path out = dir / "Song.RPP";

  // A template that can't be read must not leave an output file behind. Both refusals are tested
  // before the successful write, since afterwards the file would exist anyway.
  EXPECT_FALSE(write_rpp_from_template(session, dir / "Missing.RPP", out).has_value());
  EXPECT_FALSE(fs::exists(out));

  const auto not_a_project = dir.write("Not.RPP", "hello\n");
  const auto refused = write_rpp_from_template(session, not_a_project, out);
  ASSERT_FALSE(refused.has_value());
  // A readable file that isn't a project gives a Message error, while trouble with a file itself
  // gives Io.
  EXPECT_TRUE(refused.error().is<error::Message>());
  EXPECT_FALSE(fs::exists(out));

  const auto good = dir.write("Template.RPP", kFolderTemplate);
  // The template is fine here, but the target directory was not created. The error has to carry
  // the output path, not the template's.
  const auto nowhere = write_rpp_from_template(session, good, dir / "missing" / "Song.RPP");
  ASSERT_FALSE(nowhere.has_value());
  ASSERT_TRUE(nowhere.error().is<error::Io>());
  EXPECT_EQ(nowhere.error().as<error::Io>()->path, dir / "missing" / "Song.RPP");

  ASSERT_TRUE(write_rpp_from_template(session, good, out).has_value());
  // The file must hold exactly what the fill step returns, with nothing added or converted while
  // writing.
  EXPECT_EQ(test::slurp(out), fill_rpp_template(session, *parse_rpp_template(kFolderTemplate)));
}

}  // namespace
}  // namespace vorn::templates
