/*
 * Follows a moment marked in a heard cutdown from note_from_mark, which turns it into a Note,
 * through append_cutdown_note to what read_cutdown_notes, notes_for_track and cutdown_notes_export
 * give back. A store is a text file with one compact JSON object a line. Several tests write its
 * bytes themselves with line_of, so that damaged, duplicated or cut lines can be put in front of
 * the reader and the appender. Appending behaves in two ways, and the tests cover both: below
 * kMaxNotes notes the file only grows, and at that number it is rewritten through a part file
 * without its oldest note.
 */
#include "core/cutdown/notes_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/json/json.hpp"
#include "core/structure/stems_key.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/store_writers.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::cutdown {
namespace {

namespace fs = std::filesystem;

// NaN isn't equal even to itself, so a note holding it can't be compared with EXPECT_EQ; the tests
// ask std::isnan instead.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A note told apart from every other by its instant.
Note note_at(std::int64_t at_unix, std::string track = "0123456789abcdef0123456789abcdef") {
  // The test of the eleven keys spells these values out again as text, so a change here has to be
  // made there too.
  return Note{.at_unix = at_unix,
              .track = std::move(track),
              .length = 30.0,
              .mix_type = "full",
              .segments = {{0, 8}, {24, 32}},
              .source_secs = {{0.0, 15.238}, {45.714, 60.952}},
              .joins_at = {15.238},
              .end_kind = "real",
              .final_hit_at = std::nullopt,
              .time = 12.5,
              .word = "join"};
}

// write_compact gives the object without a line end, so the line feed is added here. Tests that
// compare whole files rely on these being the very bytes append_cutdown_note writes.
std::string line_of(const Note& note) { return *json::write_compact(note) + "\n"; }

// Gives the path only and creates nothing, so a test that appends here first also shows that a
// missing store is created.
fs::path store_in(const test::TempDir& dir) { return dir / std::string(kNotesStoreFile); }

// A store of `count` notes at instants 0 to count - 1, written as the program writes them.
fs::path store_of(const test::TempDir& dir, std::int64_t count) {
  std::string text;
  // Every instant differs, so none of these lines merge and the number of lines equals the number
  // of notes.
  for (std::int64_t i = 0; i < count; ++i) text += line_of(note_at(i));
  return dir.write(std::string(kNotesStoreFile), text);
}

// Keeps the order of the notes, so comparing the result checks their places as well as which ones
// are there.
std::vector<std::int64_t> instants_in(const std::vector<Note>& notes) {
  std::vector<std::int64_t> out;
  for (const auto& note : notes) out.push_back(note.at_unix);
  return out;
}

// Two stems on disk and the bar lines of a short track: bars a little over 1.9 s long.
struct MarkedTrack {
  // Held beside the paths in stems so that the directory lasts as long as they do. It must stay
  // the first member, ready before the constructor writes into it.
  test::TempDir dir;
  std::vector<structure::StemFile> stems;
  // Five lines bound four bars, numbered 0 to 3; a piece that ends at bar 4 ends on the last line,
  // 7.619.
  std::vector<double> bars{0.0, 1.9047, 3.8096, 5.7142, 7.619};
  MarkedTrack() {
    // Four bytes stand in for each stem, since no test here needs sound, just files at these
    // paths.
    for (const char* name : {"Bass", "Drums"}) {
      stems.push_back({dir.write(std::string(name) + ".wav", "RIFF"), name});
    }
  }
};

Mark mark_at(double time, std::optional<std::string> word = std::nullopt) {
  return Mark{.heard = {.length = 30.0,
                        .candidate = HeardEdit{.segments = {{0, 2}, {3, 4}}, .end_kind = "button"},
                        .joins = {{.edit_at = 3.80951}},
                        .final_hit = HeardHit{.at = 29.4996}},
              .mix_type = "instrumental",
              .time = time,
              .word = std::move(word),
              .at_unix = 1'700'000'000};
}

// The exact text pins the format: whole floats keep their ".0" while the instant and the bar
// numbers have none, a missing word is written as null rather than left out, and an instant before
// 1970 is allowed.
TEST(NotesStore, ANoteIsOneCompactLineWithItsElevenKeysInOrder) {
  Note note = note_at(-5);
  note.word.reset();
  note.final_hit_at = 29.5;
  EXPECT_EQ(line_of(note),
            R"({"atUnix":-5,"track":"0123456789abcdef0123456789abcdef","length":30.0,"mixType":"full",)"
            R"("segments":[[0,8],[24,32]],"sourceSecs":[[0.0,15.238],[45.714,60.952]],"joinsAt":[15.238],)"
            R"("endKind":"real","finalHitAt":29.5,"time":12.5,"word":null})"
            "\n");
}

TEST(NotesStore, ReadingKeepsWholeNotesAndSkipsEveryOtherLine) {
  // Ends in a comma on purpose, so that a case can add its own last keys and the closing brace.
  const std::string good = R"({"atUnix":1,"track":"t","length":30,"mixType":"full","segments":[[0,8]],)"
                           R"("sourceSecs":[[0.0,15.0]],"joinsAt":[],"endKind":"real","time":3,)";
  struct Case {
    std::string name;
    std::string line;
    bool kept;
  };
  // The first case takes the trailing comma off again. The two atUnix cases put a new number in
  // front of everything from the first comma on; 9223372036854775808 is 2^63, one more than a
  // signed 64-bit integer holds.
  const Case cases[] = {
      {"whole, integers for floats, the optional keys missing", good.substr(0, good.size() - 1) + "}", true},
      {"with null optional keys", good + R"("finalHitAt":null,"word":null})", true},
      {"with an unknown key", good + R"("mood":"calm","word":"mix"})", true},
      {"keys in another order",
       R"({"time":3,"track":"t","atUnix":1,"length":30.0,"endKind":"real",)"
       R"("mixType":"full","joinsAt":[],"segments":[],"sourceSecs":[]})",
       true},
      {"white space around the object", " \t" + good + R"("word":"join"})" + " \t", true},
      {"without endKind",
       R"({"atUnix":1,"track":"t","length":30,"mixType":"full","segments":[],)"
       R"("sourceSecs":[],"joinsAt":[],"time":3})",
       false},
      {"followed by a comma", good + R"("word":"join"},)", false},
      {"followed by other text", good + R"("word":"join"} x)", false},
      {"a key given twice", good + R"("time":4})", false},
      {"atUnix with a fraction", R"({"atUnix":1.5)" + good.substr(good.find(',')) + "\"word\":null}", false},
      {"atUnix past 64 signed bits",
       R"({"atUnix":9223372036854775808)" + good.substr(good.find(',')) + "\"word\":null}", false},
      {"a negative bar",
       R"({"atUnix":1,"track":"t","length":30,"mixType":"full","segments":[[-1,8]],)"
       R"("sourceSecs":[],"joinsAt":[],"endKind":"real","time":3})",
       false},
      {"a word that isn't text", good + R"("word":7})", false},
      {"not JSON", "atUnix=1", false},
      {"blank", "   ", false},
  };
  for (const auto& c : cases) {
    const test::TempDir dir;
    // A good note after the case's line shows the reading went on past it.
    const std::string text = c.line + "\n" + line_of(note_at(99));
    const auto notes = read_cutdown_notes(dir.write(std::string(kNotesStoreFile), text));
    // A kept line gives two notes with the one at 99, a skipped line leaves that one alone; a
    // reader that gave up at the bad line would return none.
    ASSERT_EQ(notes.size(), c.kept ? 2u : 1u) << c.name;
    EXPECT_EQ(notes.back().at_unix, 99) << c.name;
  }
}

TEST(NotesStore, MissingEmptyAndBlankStoresReadAsNoneAndALineThatIsntUtf8AsNothing) {
  const test::TempDir dir;
  EXPECT_TRUE(read_cutdown_notes(dir / "missing.jsonl").empty());
  EXPECT_TRUE(read_cutdown_notes(dir.write("empty.jsonl", "")).empty());
  // Holds an empty line, one of spaces, one with just a carriage return and another empty one;
  // none of them may count as a note.
  EXPECT_TRUE(read_cutdown_notes(dir.write("blank.jsonl", "\n  \n\r\n\n")).empty());
  // One good note and one stray byte that isn't UTF-8: only the stray line is lost.
  const fs::path broken = dir.write("broken.jsonl", line_of(note_at(1)) + "\xff\n");
  // Whether the text is UTF-8 has to be judged line by line: a check of the whole file would lose
  // the good note because of one byte.
  const auto notes = read_cutdown_notes(broken);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].at_unix, 1);

  // A mark still lands in such a store, as one more line, and reads back with the note before it.
  ASSERT_TRUE(append_cutdown_note(broken, note_at(2)));
  // Compares bytes, since the append must leave the unreadable line where it is and not tidy the
  // store on the way.
  EXPECT_EQ(test::slurp(broken), line_of(note_at(1)) + "\xff\n" + line_of(note_at(2)));
  EXPECT_EQ(read_cutdown_notes(broken).size(), 2u);
}

TEST(NotesStore, CarriageReturnLineEndsReadAsLineFeeds) {
  const test::TempDir dir;
  std::string lf;
  std::string crlf;
  for (std::int64_t i = 0; i < 3; ++i) {
    const std::string line = line_of(note_at(i));
    lf += line;
    // Takes the line feed off and puts both characters back, so the two files differ in nothing
    // but their line ends.
    crlf += line.substr(0, line.size() - 1) + "\r\n";
  }
  const auto from_lf = read_cutdown_notes(dir.write("lf.jsonl", lf));
  EXPECT_EQ(instants_in(from_lf), (std::vector<std::int64_t>{0, 1, 2}));
  // Compares whole notes, not just instants, so a carriage return left in any field would show.
  EXPECT_EQ(read_cutdown_notes(dir.write("crlf.jsonl", crlf)), from_lf);
}

// A later line replaces an earlier one when both tell of the same moment. The word and the mix
// type aren't part of what makes a moment, so a second mark can correct them; the length is.
TEST(NotesStore, ALaterLineOfTheSameMomentTakesTheEarlierOnesPlace) {
  const test::TempDir dir;
  Note first = note_at(1);
  Note other = note_at(2);
  Note again = note_at(1);
  again.word = "ending";
  again.mix_type = "underscore";
  // Another length is another moment, and so is a length that isn't a number, even beside an equal one.
  Note longer = note_at(1);
  longer.length = 60.0;
  Note unmeasured = note_at(3);
  unmeasured.length = kNaN;
  // Six lines give five notes: the fourth line replaces the first in its place at index 0, the
  // longer one stays apart at index 3, and both unmeasured ones stay because NaN never equals NaN.
  const auto notes = read_cutdown_notes(dir.write(
      std::string(kNotesStoreFile),
      line_of(first) + line_of(other) + line_of(unmeasured) + line_of(again) + line_of(longer) + line_of(unmeasured)));
  ASSERT_EQ(instants_in(notes), (std::vector<std::int64_t>{1, 2, 3, 1, 3}));
  EXPECT_EQ(notes[0].word, "ending");
  EXPECT_EQ(notes[0].mix_type, "underscore");
  EXPECT_EQ(notes[3].length, 60.0);
  EXPECT_TRUE(std::isnan(notes[2].length)) << "a length written as null reads back as not measured";
}

TEST(NotesStore, AppendingAddsOneLineBelowTheCapAndRewritesTheNewestAtIt) {
  struct Case {
    std::int64_t held;
    // A store that held nothing has just the new note, so its list has one entry.
    std::vector<std::int64_t> first_two;  // of the store afterwards
    std::size_t lines;
  };
  // With 4999 held the new note fills the store and 0 is still first. With 5000 held one has to
  // go: 0 is dropped, the store starts at 1 and stays at 5000 lines.
  const Case cases[] = {
      {0, {100000}, 1},
      {4999, {0, 1}, 5000},
      {5000, {1, 2}, 5000},
  };
  for (const auto& c : cases) {
    const test::TempDir dir;
    const fs::path store = c.held == 0 ? store_in(dir) : store_of(dir, c.held);
    const std::string before = test::slurp(store);
    // The new instant is far above those store_of hands out, so it can't merge with a held note
    // and be counted wrongly.
    ASSERT_TRUE(append_cutdown_note(store, note_at(100000))) << c.held;
    const auto notes = read_cutdown_notes(store);
    EXPECT_EQ(test::line_count(store), c.lines) << c.held;
    // Must stop the test on failure: std::equal below reads as many instants as first_two holds
    // and doesn't check that there are enough.
    ASSERT_EQ(notes.size(), c.lines) << c.held;
    EXPECT_EQ(notes.back().at_unix, 100000) << c.held;
    const auto instants = instants_in(notes);
    EXPECT_TRUE(std::equal(c.first_two.begin(), c.first_two.end(), instants.begin())) << c.held;
    // At the cap the old bytes can't remain as the beginning, because the first line is the one
    // dropped.
    if (c.held < static_cast<std::int64_t>(kMaxNotes)) {
      EXPECT_TRUE(test::slurp(store).starts_with(before)) << "below the cap the store only grows";
    }
    // The rewrite goes through this file beside the store, and nothing of it may be left once the
    // call has succeeded.
    EXPECT_FALSE(fs::exists(dir / "cutdown-notes.part")) << c.held;
  }
}

TEST(NotesStore, TheCapCountsMergedNotesAndTheRewriteDropsTheirDuplicateLines) {
  const test::TempDir dir;
  // 4999 notes in 5001 lines: two of them were marked again. Below the cap, so the mark appends.
  std::string text;
  for (std::int64_t i = 0; i < 4999; ++i) text += line_of(note_at(i));
  // Both instants are in the store already, so these add two lines and no notes.
  text += line_of(note_at(7)) + line_of(note_at(8));
  const fs::path store = dir.write(std::string(kNotesStoreFile), text);
  ASSERT_TRUE(append_cutdown_note(store, note_at(100000)));
  // 5001 lines and one more. Had the cap counted lines, this mark would have set off a rewrite and
  // the duplicates would be gone by now.
  EXPECT_EQ(test::line_count(store), 5002u);
  EXPECT_EQ(read_cutdown_notes(store).size(), 5000u);

  // Now at the cap: the next mark rewrites the store, one line a note.
  ASSERT_TRUE(append_cutdown_note(store, note_at(100001)));
  const auto notes = read_cutdown_notes(store);
  // 5002 lines come down to 5000: the two duplicates go, and the new note takes the room of the
  // oldest, 0.
  EXPECT_EQ(test::line_count(store), 5000u);
  ASSERT_EQ(notes.size(), 5000u);
  EXPECT_EQ(notes.front().at_unix, 1);
  // With 0 dropped, 7 stands at index 6. Had the second mark moved it, it would be near the end,
  // and would outlive notes first marked after it.
  EXPECT_EQ(notes[6].at_unix, 7) << "a merged note keeps its first place";
  EXPECT_EQ(notes.back().at_unix, 100001);
}

TEST(NotesStore, ANoteAppendedAfterALineLeftCutShortReadsOnItsOwn) {
  const test::TempDir dir;
  const fs::path store = store_in(dir);
  const std::string whole = line_of(note_at(1));
  // Forty characters end inside the track's value, so the piece is no whole object and has no line
  // feed after it.
  const std::string cut = line_of(note_at(2)).substr(0, 40);  // a writer stopped part-way through its line
  test::write_file(store, whole + cut);
  ASSERT_TRUE(append_cutdown_note(store, note_at(3)));
  EXPECT_EQ(instants_in(read_cutdown_notes(store)), (std::vector<std::int64_t>{1, 3}));
  // The append has to see that the last line is unfinished and write a line feed first. Without it
  // the new note would continue the cut line, and the reader would skip both as one.
  EXPECT_EQ(test::slurp(store), whole + cut + "\n" + line_of(note_at(3)));
}

TEST(NotesStore, AFailedAppendNamesTheStoreAndAFailedRewriteLeavesItWhole) {
  const test::TempDir dir;
  const fs::path store = store_in(dir);
  // A directory in the store's place can't be opened for writing as a file, which makes the append
  // fail on any platform without changing permissions.
  fs::create_directories(store / "inside");
  const auto appended = append_cutdown_note(store, note_at(1));
  ASSERT_FALSE(appended);
  EXPECT_NE(core_error_message(appended.error()).find(std::string(kNotesStoreFile)), std::string::npos)
      << core_error_message(appended.error());

  // A part file that can't be written stops the rewrite before the store is touched.
  const test::TempDir full;
  // Has to be full, since a store below the cap is appended to and never needs the part file.
  const fs::path held = store_of(full, 5000);
  const std::string before = test::slurp(held);
  // Has something inside it, so that removing it as one would a leftover file fails too.
  fs::create_directories(full / "cutdown-notes.part" / "inside");
  const auto rewritten = append_cutdown_note(held, note_at(100000));
  ASSERT_FALSE(rewritten);
  EXPECT_NE(core_error_message(rewritten.error()).find("cutdown-notes.part"), std::string::npos)
      << core_error_message(rewritten.error());
  // The old notes may be replaced only once the new file is complete, so a failure before that
  // leaves each byte as it was.
  EXPECT_EQ(test::slurp(held), before);
}

// Two processes mark 200 moments each into a store near its cap, so that both rewrite it again and again while the
// other appends: every one of their notes is there afterwards, in each writer's own order.
TEST(NotesStore, TwoProcessesAppendingAtOnceLoseNothing) {
  // 4900 notes and 2 × 200 more make 5300, so the store passes its cap after 100 appends and the
  // other 300 each drop a note. The oldest go first, so those dropped all come from the first
  // 4900.
  constexpr std::int64_t kEach = 200;
  const test::TempDir dir;
  const fs::path store = store_of(dir, 4900);
  test::run_two_writers(kEach, [&](std::int64_t writer, std::int64_t i) {
    // The factor is larger than kEach, so the two writers' instants never meet and no note of one
    // merges with a note of the other.
    return append_cutdown_note(store, note_at(writer * 10000 + i)).has_value();
  });
  const auto instants = instants_in(read_cutdown_notes(store));
  // Exactly full: a rewrite that started from a stale reading would lose the other writer's note,
  // and one that didn't trim would leave more.
  EXPECT_EQ(instants.size(), kMaxNotes);
  test::expect_each_writers_stamps(instants, kEach);
}

TEST(NotesStore, AMarkBecomesANoteOfTheHeardEditOnTheTracksBars) {
  const MarkedTrack track;
  // The spaces and the capital are there to be removed: the stored word is in lower case and
  // trimmed.
  const auto note = note_from_mark(track.stems, track.bars, mark_at(12.0625, " Join "));
  ASSERT_TRUE(note) << core_error_message(note.error());
  EXPECT_EQ(note->at_unix, 1'700'000'000);
  EXPECT_EQ(note->track, structure::stems_key(track.stems, kNotesStemsKeyKind));
  // The same stems give another key under another kind, so a note's track can't be matched against
  // keys made with kCutdownStemsKeyKind.
  EXPECT_NE(note->track, structure::stems_key(track.stems, structure::kCutdownStemsKeyKind));
  EXPECT_EQ(note->length, 30.0);
  EXPECT_EQ(note->mix_type, "instrumental");
  EXPECT_EQ(note->segments, (std::vector<BarPiece>{{0, 2}, {3, 4}}));
  // Each bar number is looked up in the bar lines and rounded to milliseconds: bar 2 starts at
  // 3.8096, stored as 3.81, and bar 3 at 5.7142, stored as 5.714.
  EXPECT_EQ(note->source_secs, (std::vector<SourceSpan>{{0.0, 3.81}, {5.714, 7.619}}));
  EXPECT_EQ(note->joins_at, (std::vector<double>{3.81}));
  EXPECT_EQ(note->end_kind, "button");
  EXPECT_EQ(note->final_hit_at, 29.5);
  // 12062.5 ms: a half rounds away from zero.
  EXPECT_EQ(note->time, 12.063);
  EXPECT_EQ(note->word, "join");
}

TEST(NotesStore, BarsPastTheBarListTakeTheLastBarLineAndNoBarsGiveZero) {
  const MarkedTrack track;
  Mark mark = mark_at(1.0);
  // The last line has index 4. The first piece starts inside the list and ends past it; the second
  // lies past it altogether and comes out with no length.
  mark.heard.candidate->segments = {{3, 9}, {12, 40}};
  const auto beyond = note_from_mark(track.stems, track.bars, mark);
  ASSERT_TRUE(beyond);
  EXPECT_EQ(beyond->source_secs, (std::vector<SourceSpan>{{5.714, 7.619}, {7.619, 7.619}}));
  // An empty list has no last line to fall back on, so this case must be handled before the last
  // element is asked for.
  const auto bare = note_from_mark(track.stems, {}, mark);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->source_secs, (std::vector<SourceSpan>{{0.0, 0.0}, {0.0, 0.0}}));
}

// Each structure can come as an object with named keys or as an array with the values by position,
// and the two may be mixed at any depth.
TEST(NotesStore, TheHeardEditIsReadFromEitherFormWithWhatItLeavesOutAsAbsent) {
  struct Case {
    std::string_view text;
    bool read;
    std::size_t joins = 0;
    // Kept apart from hit_at because a hit whose place isn't known differs from no hit:
    // {"final_hit":{}} is a hit without a place, {"final_hit":null} is none.
    bool has_hit = false;
    std::optional<double> hit_at;
    std::string end_kind;
  };
  // Left-out parts are fine, but not all of them: length, a candidate's segments and a join's
  // place are required. Null stands for a missing candidate or final hit, not for joins or
  // end_kind. An array with more values than the structure has fields is refused, as with [1,2]
  // for a hit.
  const Case cases[] = {
      {R"({"length":30})", true, 0, false, std::nullopt, ""},
      {R"([30])", true, 0, false, std::nullopt, ""},
      {R"([30,{"segments":[[0,8]]}])", true, 0, false, std::nullopt, ""},
      {R"({"length":30,"candidate":[[[0,8]]]})", true, 0, false, std::nullopt, ""},
      {R"({"length":30,"candidate":{"segments":[[0,8]],"end_kind":"button","kind":"x"},"joins":[[8.0],{"edit_at":9}]})",
       true, 2, false, std::nullopt, "button"},
      {R"({"length":30,"final_hit":{}})", true, 0, true, std::nullopt, ""},
      {R"({"length":30,"final_hit":[]})", true, 0, true, std::nullopt, ""},
      {R"({"length":30,"final_hit":[null]})", true, 0, true, std::nullopt, ""},
      {R"({"length":30,"final_hit":{"at":null,"intact":true}})", true, 0, true, std::nullopt, ""},
      {R"({"length":30,"final_hit":[29.5]})", true, 0, true, 29.5, ""},
      {R"({"length":30,"final_hit":null,"candidate":null})", true, 0, false, std::nullopt, ""},
      {R"({"length":30,"final_hit":[1,2]})", false, 0, false, std::nullopt, ""},
      {R"({"length":30,"joins":null})", false, 0, false, std::nullopt, ""},
      {R"({"length":30,"joins":[[]]})", false, 0, false, std::nullopt, ""},
      {R"({"length":30,"candidate":{"end_kind":"real"}})", false, 0, false, std::nullopt, ""},
      {R"({"length":30,"candidate":{"segments":[[0,8]],"end_kind":null}})", false, 0, false, std::nullopt, ""},
      {R"([30,null,[],null,1])", false, 0, false, std::nullopt, ""},
      {R"({})", false, 0, false, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto heard = json::read_text<Heard>(c.text);
    ASSERT_EQ(heard.has_value(), c.read) << (heard ? "" : heard.error().message);
    // A refused text has nothing more to look at, and the line above has already checked that the
    // refusal was expected.
    if (!heard) continue;
    EXPECT_EQ(heard->length, 30.0);
    EXPECT_EQ(heard->joins.size(), c.joins);
    ASSERT_EQ(heard->final_hit.has_value(), c.has_hit);
    if (heard->final_hit) {
      EXPECT_EQ(heard->final_hit->at, c.hit_at);
    }
    if (heard->candidate) {
      EXPECT_EQ(heard->candidate->end_kind, c.end_kind);
    }
  }
}

TEST(NotesStore, AHitWithoutAPlaceLeavesTheNotesFinalHitOut) {
  const MarkedTrack track;
  Mark mark = mark_at(1.0);
  // The hit is present but its place is empty, so the note must take the inner value and not just
  // ask whether there was a hit.
  mark.heard.final_hit = HeardHit{.at = std::nullopt};
  const auto note = note_from_mark(track.stems, track.bars, mark);
  ASSERT_TRUE(note) << core_error_message(note.error());
  EXPECT_EQ(note->final_hit_at, std::nullopt);
}

TEST(NotesStore, AMarksTimeAndWordAreCheckedInOrder) {
  constexpr std::string_view kOutside = "That moment isn't inside the cutdown.";
  constexpr std::string_view kWords = "The word is one of: join, section, ending, level, repeats, mix.";
  const MarkedTrack track;
  struct Case {
    double time;
    std::optional<std::string> word;
    std::string_view refusal;  // empty: accepted
    double stored_time;
    std::optional<std::string> stored_word;
  };
  // A time up to one second past the length is accepted and stored as the length: 30.5 and 31.0
  // both become 30.0, while 31.001 is refused. Words are trimmed, a no-break space included, and
  // blank ones count as no word. The last case is wrong in both ways and gets the message about
  // the time, which shows that the time is checked first.
  const Case cases[] = {
      {0.0, std::nullopt, "", 0.0, std::nullopt},
      {-0.0, "JOIN", "", 0.0, "join"},
      {30.5, "\u00a0Section\t", "", 30.0, "section"},
      {31.0, "   ", "", 30.0, std::nullopt},
      {31.001, std::nullopt, kOutside, 0, std::nullopt},
      {-0.001, std::nullopt, kOutside, 0, std::nullopt},
      {kNaN, std::nullopt, kOutside, 0, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt, kOutside, 0, std::nullopt},
      {1.0, "", "", 1.0, std::nullopt},
      {1.0, "REPEATS", "", 1.0, "repeats"},
      {1.0, "chorus", kWords, 0, std::nullopt},
      {40.0, "chorus", kOutside, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto note = note_from_mark(track.stems, track.bars, mark_at(c.time, c.word));
    if (c.refusal.empty()) {
      ASSERT_TRUE(note) << c.time << ": " << core_error_message(note.error());
      EXPECT_EQ(note->time, c.stored_time) << c.time;
      EXPECT_EQ(note->word, c.stored_word) << c.time;
    } else {
      ASSERT_FALSE(note) << c.time;
      EXPECT_EQ(core_error_message(note.error()), c.refusal) << c.time;
    }
  }

  // Nothing heard comes first, whatever else is wrong.
  Mark unheard = mark_at(-4.0, "chorus");
  unheard.heard.candidate.reset();
  const auto refused = note_from_mark(track.stems, track.bars, unheard);
  ASSERT_FALSE(refused);
  EXPECT_EQ(core_error_message(refused.error()), "Listen to the cutdown first, then mark the moment.");
}

TEST(NotesStore, AMarkWhoseHeardTimesArentNumbersOnceRoundedIsRefused) {
  // Stored as null, such a time would make the reader skip the whole line: the note lost, the mark said kept.
  const MarkedTrack track;
  // 1e308 is a finite double, but rounding to milliseconds multiplies it by 1000, which is past
  // the largest double and gives infinity. A check made before rounding would let it through.
  Mark far_join = mark_at(3.0);
  far_join.heard.joins = {{.edit_at = 1e308}};
  Mark far_hit = mark_at(3.0);
  far_hit.heard.final_hit = HeardHit{.at = 1e308};
  // The time equals the length here, so it does lie inside the cutdown, and rounding is what gets
  // the mark refused.
  Mark far_length = mark_at(1e308);
  far_length.heard.length = 1e308;
  for (const Mark& mark : {far_join, far_hit, far_length}) {
    const auto note = note_from_mark(track.stems, track.bars, mark);
    ASSERT_FALSE(note);
    EXPECT_EQ(core_error_message(note.error()), "That moment isn't inside the cutdown.");
  }
}

TEST(NotesStore, ATracksNotesAreThoseOfItsKeyAndTheExportHoldsThemAll) {
  const test::TempDir dir;
  const fs::path store = store_in(dir);
  for (const auto& [at, track] :
       std::vector<std::pair<std::int64_t, std::string>>{{1, "aaaa"}, {2, "bbbb"}, {3, "aaaa"}, {4, "aaaab"}}) {
    ASSERT_TRUE(append_cutdown_note(store, note_at(at, track)));
  }
  // "aaaab" begins with the key and is still left out: keys are compared whole, and the next line
  // shows that case counts.
  EXPECT_EQ(instants_in(notes_for_track(store, "aaaa")), (std::vector<std::int64_t>{1, 3}));
  EXPECT_TRUE(notes_for_track(store, "AAAA").empty());

  const auto text = cutdown_notes_export(store, "0.1.0");
  ASSERT_TRUE(text);
  EXPECT_FALSE(text->ends_with('\n'));
  const auto tree = json::parse_tree(*text);
  ASSERT_TRUE(tree);
  EXPECT_EQ((*tree)["vornCutdownNotes"], 1);
  EXPECT_EQ((*tree)["appVersion"], "0.1.0");
  // The export takes no track, so notes of all three keys are in it, in the order of the store.
  ASSERT_EQ((*tree)["notes"].size(), 4u);
  EXPECT_EQ((*tree)["notes"][3]["track"], "aaaab");
  EXPECT_TRUE(text->starts_with("{\n  \"vornCutdownNotes\": 1,\n  \"appVersion\": \"0.1.0\",\n  \"notes\": [\n"))
      << *text;
  // Unlike the lines of the store, the export is indented by two spaces a level, with each number
  // of an array on its own line.
  EXPECT_NE(text->find("\"segments\": [\n        [\n          0,\n          8\n        ],"), std::string::npos)
      << *text;
}

TEST(NotesStore, TheExportOfAnEmptyStoreHasAnEmptyList) {
  const test::TempDir dir;
  // The file doesn't exist here, and that is an export without notes, not an error.
  const auto text = cutdown_notes_export(store_in(dir), "0.1.0");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "{\n  \"vornCutdownNotes\": 1,\n  \"appVersion\": \"0.1.0\",\n  \"notes\": []\n}");
}

}  // namespace
}  // namespace vorn::cutdown
