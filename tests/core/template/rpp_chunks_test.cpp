/*
 * Checks the text layer under the REAPER templates: splitting a project into head, track chunks
 * and tail, joining it again, and reading or changing single lines inside a chunk. Most tests feed
 * text straight to the parser; the last goes through files. Nesting is the rule that runs through
 * it all: a line counts for a track only when it sits directly in that track's chunk, not in an
 * item or extension inside it. Folder depth isn't stored in the format but summed up from the
 * ISBUS lines of the tracks before.
 */
#include "core/template/rpp_chunks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace vorn::templates {
namespace {

using Lines = std::vector<std::string>;

constexpr std::string_view kRefusal =
    "That template isn't a REAPER project Vorn can read (it should start with <REAPER_PROJECT).";

// Four tracks with folder markers, an extension chunk holding a TRACK of its own, and lines between tracks.
constexpr std::string_view kProject =
    "<REAPER_PROJECT 0.1 \"7.0/linux\" 1700000000\n"
    "  TEMPO 120 4 4\n"
    "  <EXTENSION\n"
    "    <TRACK\n"
    "    >\n"
    "  >\n"
    "  <TRACK {A}\n"
    "    NAME \"Drum Bus\"\n"
    "    ISBUS 1 1\n"
    "  >\n"
    "  <TRACKS\n"
    "  >\n"
    "  <TRACK\n"
    "    NAME Kick\n"
    "    ISBUS 0 0\n"
    "    <ITEM\n"
    "      NAME \"Item name\"\n"
    "    >\n"
    "  >\n"
    "  MASTERVOL 1\n"
    "  <TRACK\n"
    "    NAME 'Snare'\n"
    "    ISBUS 2 -1\n"
    "  >\n"
    "  <TRACK\n"
    "    ISBUS 0 0\n"
    "    <ITEM\n"
    "      NAME \"Only the item's\"\n"
    "    >\n"
    "  >\n"
    ">\n";

Result<RppTemplate> parsed(std::string_view text) { return parse_rpp_template(text); }

// The TRACK inside EXTENSION is nested, so it stays in the head and doesn't start the track list.
// TRACKS only begins like TRACK and goes to the tail, as does the loose MASTERVOL line. A folder
// change takes effect after its own track: Drum Bus is at 0 and its +1 puts Kick at 1, while Snare
// is still at 1 and its -1 brings the next track back to 0. That last track has a NAME only inside
// its item, so its name is empty.
TEST(RppChunks, SplitsHeadTracksAndTail) {
  const auto project = parsed(kProject);
  ASSERT_TRUE(project.has_value()) << core_error_message(project.error());
  EXPECT_EQ(project->head, (Lines{"<REAPER_PROJECT 0.1 \"7.0/linux\" 1700000000", "  TEMPO 120 4 4", "  <EXTENSION",
                                  "    <TRACK", "    >", "  >"}));
  ASSERT_EQ(project->tracks.size(), 4u);
  const std::vector<std::string> names = {"Drum Bus", "Kick", "Snare", ""};
  const std::vector<std::int32_t> depths = {0, 1, 1, 0};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(rpp_chunk_name(project->tracks[i].lines), names[i]);
    EXPECT_EQ(project->tracks[i].depth, depths[i]) << i;
  }
  EXPECT_EQ(project->tail, (Lines{"  <TRACKS", "  >", "  MASTERVOL 1", ">"}));
  EXPECT_FALSE(project->crlf);
}

// The round trip isn't exact: lines between tracks have no place of their own and come out after
// the last track. The expected text is the fixture with those lines cut out and put back before
// the closing line. The 14 is the length of the MASTERVOL line with its newline, and size() - 2 is
// the spot before the final ">" and its newline.
TEST(RppChunks, RendersBackWithLinesBetweenTracksMovedAfterThem) {
  const auto project = parsed(kProject);
  ASSERT_TRUE(project.has_value());
  std::string expected(kProject);
  const std::string moved = "  <TRACKS\n  >\n";
  expected.erase(expected.find(moved), moved.size());
  expected.erase(expected.find("  MASTERVOL 1\n"), 14);
  expected.insert(expected.size() - 2, moved + "  MASTERVOL 1\n");
  EXPECT_EQ(render_rpp_template(*project), expected);
}

// One CRLF line among plain ones is enough to set the flag, and then each line is written with
// CRLF, including a last line that had no ending at all. A return in the middle of a line is
// ordinary text: it doesn't set the flag and survives unchanged.
TEST(RppChunks, LineEndsComeOutUniform) {
  const auto crlf = parsed("<REAPER_PROJECT 0.1\n  <TRACK\r\n  >\n>");
  ASSERT_TRUE(crlf.has_value());
  EXPECT_TRUE(crlf->crlf);
  EXPECT_EQ(render_rpp_template(*crlf), "<REAPER_PROJECT 0.1\r\n  <TRACK\r\n  >\r\n>\r\n");

  const auto stray_return = parsed("<REAPER_PROJECT 0.1\n  NOTES a\rb\n>\n");
  ASSERT_TRUE(stray_return.has_value());
  EXPECT_FALSE(stray_return->crlf);
  EXPECT_EQ(render_rpp_template(*stray_return), "<REAPER_PROJECT 0.1\n  NOTES a\rb\n>\n");
}

TEST(RppChunks, ProjectWithoutTracksKeepsItsClosingLineInTheTail) {
  // Whatever follows the closing line (the blank line an editor leaves at the end) goes with it, so that tracks
  // added later still land inside the project.
  struct Case {
    std::string text;
    Lines tail;
  };
  const std::vector<Case> cases = {
      {"<REAPER_PROJECT 0.1\n  TEMPO 120 4 4\n>\n", {">"}},
      {"<REAPER_PROJECT 0.1\n  TEMPO 120 4 4\n>\n\n", {">", ""}},
      {"<REAPER_PROJECT 0.1\n  TEMPO 120 4 4\n>\n   \n", {">", "   "}},
      {"<REAPER_PROJECT 0.1\r\n  TEMPO 120 4 4\r\n>\r\n\r\n", {">", ""}},
  };
  for (const auto& c : cases) {
    // Adds the input text to any failure in this round, since the checks below don't print it
    // themselves.
    SCOPED_TRACE(c.text);
    const auto project = parsed(c.text);
    ASSERT_TRUE(project.has_value());
    // The closing line must not end up in the head even though no track separates the two. The
    // head is the same for the CRLF row because line ends are stripped while splitting.
    EXPECT_EQ(project->head, (Lines{"<REAPER_PROJECT 0.1", "  TEMPO 120 4 4"}));
    EXPECT_TRUE(project->tracks.empty());
    EXPECT_EQ(project->tail, c.tail);
  }
}

TEST(RppChunks, RefusesWhatIsntABalancedProject) {
  // The nesting count has to be watched line by line, not just at the end. The last text goes 1,
  // 0, -1, 0: it ends balanced but closes more than it opened on the way. In the sixth, the only
  // ">" closes the TRACK and leaves the project open. A byte order mark before the tag is refused
  // too, while blanks and tabs before it are allowed, as the check after the loop shows.
  const std::vector<std::string> cases = {
      "",
      " \n\t\n",
      "\xEF\xBB\xBF<REAPER_PROJECT 0.1\n>\n",
      "<REAPER_PROJEC\n>\n",
      "<REAPER_PROJECT 0.1\n>\n>\n",
      "<REAPER_PROJECT 0.1\n  <TRACK\n    NAME x\n>\n",
      "<REAPER_PROJECT 0.1\n  <NOTES\n",
      "<REAPER_PROJECT 0.1\n>\n>\n<X\n",
  };
  for (const auto& text : cases) {
    const auto project = parsed(text);
    ASSERT_FALSE(project.has_value()) << text;
    EXPECT_EQ(core_error_message(project.error()), kRefusal) << text;
  }
  EXPECT_TRUE(parsed(" \t<REAPER_PROJECT 0.1\n>\n").has_value());
}

TEST(RppChunks, DepthsNeverGoBelowZero) {
  // The running depths are 0 (the -1 is clamped), 0, 1, 2, then 2 - 2 = 0. Without the clamp the
  // second track would be at -1 and all later ones one level too low. The text has no project line
  // around it, and a chunk that isn't closed gives no track.
  const auto tracks = parse_rpp_tracks(
      "  <TRACK\n    ISBUS 2 -1\n  >\n  <TRACK\n    ISBUS 1 1\n  >\n  <TRACK\n    ISBUS 1 1\n  >\n"
      "  <TRACK\n    ISBUS 2 -2\n  >\n  <TRACK\n  >\n");
  std::vector<std::int32_t> depths;
  for (const auto& track : tracks) depths.push_back(track.depth);
  EXPECT_EQ(depths, (std::vector<std::int32_t>{0, 0, 1, 2, 0}));
  EXPECT_TRUE(parse_rpp_tracks("  <TRACK\n").empty());
}

TEST(RppChunks, NamesAndFolderChanges) {
  // Double quotes, single quotes and backticks are removed only as a matching pair, so "Open'
  // keeps both marks and a lone quote is itself the name. The key must match as a whole word,
  // which rules out NAMES.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"NAME \"Drum Bus\"", "Drum Bus"}, {"NAME 'Lead Vox'", "Lead Vox"}, {"NAME Bass", "Bass"}, {"NAME \"\"", ""},
      {"NAME \"Open'", "\"Open'"},       {"NAME `Gtr`  ", "Gtr"},         {"NAMES x", ""},       {"NAME \"", "\""}};
  for (const auto& [line, name] : names) EXPECT_EQ(rpp_chunk_name({"<TRACK", "  " + line, ">"}), name) << line;

  // The change is the second number. If it is missing, not a whole number or too big for 32 bits,
  // it counts as 0, so a damaged line leaves the folder structure alone.
  const std::vector<std::pair<std::string, std::int32_t>> changes = {
      {"ISBUS 1 1", 1},  {"ISBUS 2 -1", -1}, {"ISBUS 0 0", 0},   {"ISBUS 1", 0},
      {"ISBUS 2 +3", 3}, {"ISBUS 1 x", 0},   {"ISBUS 1 1.5", 0}, {"ISBUS 1 99999999999", 0}};
  for (const auto& [line, change] : changes) EXPECT_EQ(rpp_folder_change({"<TRACK", "  " + line, ">"}), change) << line;
  // An ISBUS line inside an item doesn't belong to the track.
  EXPECT_EQ(rpp_folder_change({"<TRACK", "  <ITEM", "    ISBUS 1 1", "  >", ">"}), 0);
}

TEST(RppChunks, SetKeyReplacesOrInsertsOnlyTheTracksOwnLine) {
  Lines with = {"  <TRACK", "    NAME x", "    MAINSEND 1 0", "    <ITEM", "      MAINSEND 1 0", "    >", "  >"};
  set_rpp_key(with, "MAINSEND", "0 0");
  EXPECT_EQ(with,
            (Lines{"  <TRACK", "    NAME x", "    MAINSEND 0 0", "    <ITEM", "      MAINSEND 1 0", "    >", "  >"}));

  // A missing key goes in right after the NAME line with the same indent, here two tabs. The
  // MAINSEND in the item must not be taken for the track's own.
  Lines without = {"\t<TRACK", "\t\tPEAKCOL 1", "\t\tNAME x", "\t\t<ITEM", "\t\t\tMAINSEND 1 0", "\t\t>", "\t>"};
  set_rpp_key(without, "MAINSEND", "0 0");
  EXPECT_EQ(without[3], "\t\tMAINSEND 0 0");
  EXPECT_EQ(without[2], "\t\tNAME x");

  Lines nameless = {"<TRACK", "ISBUS 0 0", ">"};
  set_rpp_key(nameless, "MAINSEND", "0 0");
  EXPECT_EQ(nameless, (Lines{"<TRACK", "MAINSEND 0 0", "ISBUS 0 0", ">"}));

  // With no line to copy the indent from, four spaces are used. Even an empty chunk gets the line
  // instead of failing.
  Lines tiny = {"<TRACK"};
  set_rpp_key(tiny, "ISBUS", "1 1");
  EXPECT_EQ(tiny, (Lines{"<TRACK", "    ISBUS 1 1"}));

  Lines empty;
  set_rpp_key(empty, "ISBUS", "1 1");
  EXPECT_EQ(empty, Lines{"    ISBUS 1 1"});
}

TEST(RppChunks, SetFirstValueKeepsIndentAndLaterValues) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  TEMPO 120 4 4", "  TEMPO 98.5 4 4"},
      {"  TEMPO   120   4   4   ", "  TEMPO 98.5 4 4"},
      {"TEMPO", "TEMPO 98.5"},
  };
  for (const auto& [line, replaced] : cases) {
    // Only the first whole-word TEMPO line changes: TEMPOENV before it and the second TEMPO after
    // it must stay. Runs of spaces between the values shrink to one and trailing ones go.
    Lines lines = {"<REAPER_PROJECT", "  TEMPOENV 1", line, "  TEMPO 1 2 3"};
    set_rpp_first_value(lines, "TEMPO", "98.5");
    EXPECT_EQ(lines, (Lines{"<REAPER_PROJECT", "  TEMPOENV 1", replaced, "  TEMPO 1 2 3"})) << line;
  }
  // Unlike set_rpp_key, a missing key is not added.
  Lines none = {"<REAPER_PROJECT", "  RIPPLE 0"};
  set_rpp_first_value(none, "SAMPLERATE", "48000");
  EXPECT_EQ(none, (Lines{"<REAPER_PROJECT", "  RIPPLE 0"}));
}

TEST(RppChunks, ReadingAFileNeedsUtf8) {
  test::TempDir dir;
  const auto good = dir.write("Good.RPP", "<REAPER_PROJECT 0.1\n  <TRACK\n  >\n>\n");
  const auto project = read_rpp_template(good);
  ASSERT_TRUE(project.has_value());
  EXPECT_EQ(project->tracks.size(), 1u);

  // The byte E9 followed by a newline isn't valid UTF-8. This is reported as an Io error carrying
  // the path, the same kind as for a missing file, and not as kRefusal.
  const auto latin1 = dir.write("Latin1.RPP", "<REAPER_PROJECT 0.1\n  NOTES caf\xE9\n>\n");
  const auto refused = read_rpp_template(latin1);
  ASSERT_FALSE(refused.has_value());
  ASSERT_TRUE(refused.error().is<error::Io>());
  EXPECT_EQ(refused.error().as<error::Io>()->path, latin1);

  const auto missing = read_rpp_template(dir / "Missing.RPP");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is<error::Io>());
}

}  // namespace
}  // namespace vorn::templates
