/*
 * Pins down the records that tag writes leave on disk and the helpers around them: which relative
 * paths are accepted, how backup sets are named and numbered, and how journals, copies records and
 * package records are saved and read. Saved text is compared character by character and, for
 * journals and copies records, read back and compared with the value it came from. Each test works
 * in temporary folders of its own. A journal can only be saved into a folder that exists, so a set
 * is made before its journal.
 */
#include "core/metadata/write_records.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::metadata {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::TempDir;

// Backslashes turn into slashes, and a "." or an empty part in the middle drops out. A ".." is
// refused even where the result would stay inside, as in "a/../b.wav", and so is a text that
// begins with a root, a drive letter or "./".
TEST(MetadataRecords, RelativePathRuleAcceptsPlainNamesOnly) {
  struct Case {
    std::string text;
    std::string accepted;  // empty: refused
  };
  // The last text is given with its length of 7, because a plain literal would end at the zero
  // byte and leave just "a", an ordinary name.
  const std::vector<Case> cases = {
      {"a/b.wav", "a/b.wav"},
      {"a\\b.wav", "a/b.wav"},
      {"a/./b.wav", "a/b.wav"},
      {"a//b.wav", "a/b.wav"},
      {"b.wav", "b.wav"},
      {"", ""},
      {"./a.wav", ""},
      {"../a.wav", ""},
      {"a/../b.wav", ""},
      {"a/..", ""},
      {"/a.wav", ""},
      {"\\a.wav", ""},
      {"\\\\server\\share\\a.wav", ""},
      {"C:a.wav", ""},
      {"C:/a.wav", ""},
      {".", ""},
      {std::string("a\0b.wav", 7), ""},
  };
  for (const auto& c : cases) {
    const auto got = safe_relative_path(c.text);
    if (c.accepted.empty()) {
      ASSERT_FALSE(got) << c.text;
      // The message quotes the text as it was given, not a tidied form of it.
      EXPECT_EQ(core_error_message(got.error()), "\"" + c.text + "\" isn't a file inside the folder.");
    } else {
      ASSERT_TRUE(got) << c.text;
      // Compared in the generic form, which has forward slashes on every platform.
      EXPECT_EQ(got->generic_string(), c.accepted);
    }
  }
}

// A path can be harmless as text and still lead out of the folder through a link on disk, so this
// check needs real folders and links.
TEST(MetadataRecords, PathInsideRefusesEveryWayThroughALink) {
  TempDir root;
  TempDir outside;
  fs::create_directories(root / "real");
  outside.write("a.wav", "RIFF");
  // One link stands for a folder in the middle of a path and the other for the file at its end;
  // both have to be refused.
  fs::create_directory_symlink(outside.path(), root / "sub");
  fs::create_symlink(outside / "a.wav", root / "x.wav");

  for (const std::string text : {"sub/a.wav", "x.wav", "real/../sub/a.wav"}) {
    const auto got = path_inside(root.path(), text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(core_error_message(got.error()), "\"" + text + "\" isn't a file inside the folder.");
  }
  // A file that isn't there yet is inside all the same: the caller's read or write reports it.
  for (const std::string text : {"real/a.wav", "real/new/b.wav", "c.wav"}) {
    // In "real/new/b.wav" even the folder is missing. Parts that don't exist don't make the path
    // refused.
    const auto got = path_inside(root.path(), text);
    ASSERT_TRUE(got) << text;
    EXPECT_EQ(*got, root.path() / text);
  }
}

// The first set takes the plain name, and the next ones of the same second add -1 and -2. The
// backup folder isn't made by the test: creating the first set makes it.
TEST(MetadataRecords, BackupSetsOfOneSecondTakeNumberedNames) {
  TempDir root;
  const auto backups = backup_folder_of(root.path());
  EXPECT_EQ(backups, root / ".vorn-metadata-backup");

  const auto first = create_backup_set(backups, 1700000000);
  const auto second = create_backup_set(backups, 1700000000);
  const auto third = create_backup_set(backups, 1700000000);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(*first, backups / "set-1700000000");
  EXPECT_EQ(*second, backups / "set-1700000000-1");
  EXPECT_EQ(*third, backups / "set-1700000000-2");
  EXPECT_TRUE(fs::is_empty(*third));

  // A file standing at a set's name is taken too, and a time before 1970 reads as 0.
  TempDir other;
  other.write("set-0", "");
  // The time -5 counts as 0, and since a file already stands at set-0 the set becomes set-0-1 and
  // the file is left alone.
  const auto early = create_backup_set(other.path(), -5);
  ASSERT_TRUE(early);
  EXPECT_EQ(*early, other / "set-0-1");
}

TEST(MetadataRecords, TheThousandthClashInOneSecondGivesUp) {
  TempDir backups;
  fs::create_directory(backups / "set-42");
  // Together with the plain name this takes 999 names, which leaves set-42-999 as the last one
  // free.
  for (int n = 1; n <= 998; ++n) fs::create_directory(backups / ("set-42-" + std::to_string(n)));
  const auto last = create_backup_set(backups.path(), 42);
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, backups / "set-42-999");

  // The call above used up the last name, so this one has to end in an error and not go on to a
  // four-digit number.
  const auto none = create_backup_set(backups.path(), 42);
  ASSERT_FALSE(none);
  EXPECT_EQ(core_error_message(none.error()), "Too many metadata backups were started at once. Try again in a moment.");
}

// "file" is a regular file, so no folder can be made below it, whatever rights the user has.
TEST(MetadataRecords, ABackupFolderThatCantBeMadeIsAnIoErrorOnIt) {
  TempDir root;
  root.write("file", "x");
  const auto got = create_backup_set(root / "file" / ".vorn-metadata-backup", 1);
  ASSERT_FALSE(got);
  ASSERT_TRUE(got.error().is<error::Io>());
  EXPECT_NE(core_error_message(got.error()).find(".vorn-metadata-backup"), std::string::npos);
}

// Holds the layout to the character: two spaces per level, keys in a fixed order and no line break
// at the end. A change in how the text is produced shows up here even if the reader would still
// accept it.
TEST(MetadataRecords, JournalIsWrittenIndentedWithRestoredOnlyWhenTrue) {
  TempDir set;
  const auto path = set / "journal.json";
  Journal journal;
  journal.created_unix = 1700000000;
  // The quotes in the name show that they are escaped. `restored` keeps its default of false, so
  // its key must not appear in the text.
  journal.entries.push_back({"a/b \"1\".wav", "0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210"});
  ASSERT_TRUE(write_journal(path, journal));
  EXPECT_EQ(slurp(path),
            "{\n"
            "  \"version\": 1,\n"
            "  \"createdUnix\": 1700000000,\n"
            "  \"entries\": [\n"
            "    {\n"
            "      \"relPath\": \"a/b \\\"1\\\".wav\",\n"
            "      \"originalHash\": \"0123456789abcdef0123456789abcdef\",\n"
            "      \"newHash\": \"fedcba9876543210fedcba9876543210\"\n"
            "    }\n"
            "  ],\n"
            "  \"undone\": false\n"
            "}");
  // A save goes through this temporary name, and a successful one leaves nothing there.
  EXPECT_FALSE(fs::exists(set / "journal.json.partial"));

  journal.entries[0].restored = true;
  journal.undone = true;
  ASSERT_TRUE(write_journal(path, journal));
  const auto text = slurp(path);
  // Looks for the two lines together, which fixes the place of "restored" right after "newHash".
  EXPECT_NE(text.find("      \"newHash\": \"fedcba9876543210fedcba9876543210\",\n      \"restored\": true\n"),
            std::string::npos);
  const auto back = read_journal(text);
  ASSERT_TRUE(back) << core_error_message(back.error());
  EXPECT_EQ(*back, journal);

  // A journal without entries gives "[]" on one line, and the optional keys at the end stay away.
  ASSERT_TRUE(write_journal(path, Journal{}));
  EXPECT_EQ(slurp(path), "{\n  \"version\": 1,\n  \"createdUnix\": 0,\n  \"entries\": [],\n  \"undone\": false\n}");
}

// The two optional keys come after "undone", so a journal that has neither looks just like one
// from before they existed.
TEST(MetadataRecords, JournalKeepsItsSequenceAndUndoTriedLastAndOnlyWhenSet) {
  TempDir set;
  const auto path = set / "journal.json";
  Journal journal;
  journal.created_unix = 5;
  journal.sequence = 12;
  journal.undo_tried = true;
  ASSERT_TRUE(write_journal(path, journal));
  EXPECT_EQ(slurp(path),
            "{\n  \"version\": 1,\n  \"createdUnix\": 5,\n  \"entries\": [],\n  \"undone\": false,\n"
            "  \"sequence\": 12,\n  \"undoTried\": true\n}");
  const auto back = read_journal(slurp(path));
  ASSERT_TRUE(back) << core_error_message(back.error());
  EXPECT_EQ(*back, journal);

  // Journals from before, in either form, read with neither.
  for (const std::string text :
       {R"({"version":1,"createdUnix":5,"entries":[],"undone":true})", R"([1,5,[["a.wav","1","2"]],true])"}) {
    // A missing sequence reads as no value and not as 0, so a set from before sequences can still
    // be told from one that has a number.
    const auto old = read_journal(text);
    ASSERT_TRUE(old) << text << ": " << core_error_message(old.error());
    EXPECT_EQ(old->sequence, std::nullopt) << text;
    EXPECT_FALSE(old->undo_tried) << text;
  }
}

// The next sequence is one more than the greatest found: 7, none and 2 give 8, and with no
// sequence at all it starts at 1. At the top of the range it stays where it is, since adding one
// would wrap to 0 and make the newest set look the oldest.
TEST(MetadataRecords, TheNextBackupSetTakesASequenceAboveEveryJournal) {
  struct Case {
    std::string name;
    std::vector<std::optional<std::uint64_t>> journals;  // the sequences of the sets already there
    std::uint64_t next;
  };
  const std::vector<Case> cases = {
      {"no set", {}, 1},
      {"sets from before sequences", {std::nullopt, std::nullopt}, 1},
      {"the greatest, wherever it lies", {7, std::nullopt, 2}, 8},
      {"the top", {UINT64_MAX, 3}, UINT64_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const auto backups = backup_folder_of(root.path());
    fs::create_directories(backups);
    for (std::size_t i = 0; i < c.journals.size(); ++i) {
      // The index serves as the time, so the sets get the names set-0, set-1 and so on. In the
      // third case the greatest sequence thus belongs to the set with the earliest time.
      const auto set = create_backup_set(backups, static_cast<std::int64_t>(i));
      ASSERT_TRUE(set);
      Journal journal;
      journal.sequence = c.journals[i];
      ASSERT_TRUE(write_journal(*set / kJournalName, journal));
    }
    // Neither a damaged journal nor a stray file counts.
    fs::create_directories(backups / "set-damaged");
    // Both files name the sequence 99, so counting either would give 100 in the first three cases.
    // This one lacks its closing brace; the other is sound but lies directly in the backup folder
    // and not in a set.
    root.write(".vorn-metadata-backup/set-damaged/journal.json", R"({"version":1,"createdUnix":5,"sequence":99)");
    root.write(".vorn-metadata-backup/journal.json", R"({"version":1,"createdUnix":5,"entries":[],"undone":false,)"
                                                     R"("sequence":99})");
    EXPECT_EQ(next_backup_sequence(backups), c.next);
  }
  // A backup folder that doesn't exist is no error: the first write in a folder starts at 1.
  EXPECT_EQ(next_backup_sequence(TempDir().path() / "missing"), 1u);
}

// The files are given out of order and come out sorted by byte value, in which capitals go before
// small letters: "B.wav", then "a/c.wav", then "b.wav".
TEST(MetadataRecords, CopiesRecordListsFilesInByteOrder) {
  TempDir out;
  const auto path = out / "Vorn Audio metadata.json";
  CopiesManifest manifest;
  manifest.source = "/music/Mix";
  manifest.files = {{"b.wav", "22"}, {"B.wav", ""}, {"a/c.wav", "11"}};
  ASSERT_TRUE(write_copies_manifest(path, manifest));
  EXPECT_EQ(slurp(path),
            "{\n"
            "  \"version\": 1,\n"
            "  \"source\": \"/music/Mix\",\n"
            "  \"files\": {\n"
            "    \"B.wav\": \"\",\n"
            "    \"a/c.wav\": \"11\",\n"
            "    \"b.wav\": \"22\"\n"
            "  }\n"
            "}");
  const auto back = read_copies_manifest(slurp(path));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, manifest);

  manifest.files.clear();
  ASSERT_TRUE(write_copies_manifest(path, manifest));
  EXPECT_EQ(slurp(path), "{\n  \"version\": 1,\n  \"source\": \"/music/Mix\",\n  \"files\": {}\n}");
}

TEST(MetadataRecords, ARecordHoldingAPathThatIsntUtf8IsNotWritten) {
  TempDir out;
  const auto path = out / "Vorn Audio metadata.json";
  CopiesManifest manifest;
  // The byte 0xff never occurs in valid UTF-8, so this path can't be put into JSON text as it
  // stands.
  manifest.source = fs::path(std::string("/music/\xff"));
  const auto written = write_copies_manifest(path, manifest);
  ASSERT_FALSE(written);
  EXPECT_EQ(core_error_message(written.error()), "Internal error: path contains invalid UTF-8 characters");
  // Neither the record nor a temporary is there: the refusal leaves nothing behind on disk.
  EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST(MetadataRecords, PackageRecordIsFourFixedLines) {
  TempDir out;
  const auto path = out / "Vorn Audio package.json";
  ASSERT_TRUE(write_package_record(path, Record{.csv = "Metadata.csv", .sha256 = "00ff"}));
  EXPECT_EQ(slurp(path), "{\n  \"csv\": \"Metadata.csv\",\n  \"sha256\": \"00ff\"\n}");
  // The file name is also the default of the field, so a record made without one names the same
  // file.
  EXPECT_EQ(Record{}.csv, "Metadata.csv");
}

// Each record can be read as an object with named fields or as an array with the same fields in
// fixed order. Errors are matched by a part of the message, enough to tell which field or rule was
// broken.
TEST(MetadataRecords, ReadersTakeObjectsAndArraysAndNameWhatIsWrong) {
  struct Case {
    std::string text;
    std::string error;  // a part of the error; empty when it reads
  };
  // The first text has the extra keys "x" and "later", which are ignored, while a known key given
  // twice is refused. In the array form an entry may leave out its fourth value, but the journal
  // itself may not: three values out of four are an invalid length.
  const std::vector<Case> journals = {
      {R"({"version":1,"createdUnix":5,"entries":[{"relPath":"a.wav","originalHash":"1","newHash":"2","x":[1]}],)"
       R"("undone":false,"later":{}})",
       ""},
      {R"([1,5,[["a.wav","1","2"],["b.wav","3","4",true]],true])", ""},
      {R"({"version":1,"createdUnix":5,"entries":[]})", "missing field `undone`"},
      {R"({"version":1,"createdUnix":5,"entries":[{"relPath":"a.wav","newHash":"2"}],"undone":false})",
       "missing field `originalHash`"},
      {R"({"version":1,"version":1,"createdUnix":5,"entries":[],"undone":false})", "duplicate field `version`"},
      {R"({"version":1,"createdUnix":5,"entries":[],"undone":false} x)", "trailing characters"},
      {R"([1,5,[]])", "invalid length"},
  };
  for (const auto& c : journals) {
    const auto got = read_journal(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.text << ": " << core_error_message(got.error());
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_NE(core_error_message(got.error()).find(c.error), std::string::npos) << core_error_message(got.error());
    }
  }
  // The checks from here on pick the first two texts of the table by index, so new cases belong
  // after them.
  const auto object = read_journal(journals[0].text);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->entries.at(0), (JournalEntry{"a.wav", "1", "2", false}));
  const auto array = read_journal(journals[1].text);
  ASSERT_TRUE(array);
  EXPECT_TRUE(array->undone);
  EXPECT_EQ(array->entries.at(1), (JournalEntry{"b.wav", "3", "4", true}));

  // The copies record follows the same rules: an array is read by position, an unknown key such as
  // "extra" is passed over, and a missing field is named in the error.
  const auto manifest = read_copies_manifest(R"([1,"/m",{"a.wav":"9"}])");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->files.at("a.wav"), "9");
  const auto missing = read_copies_manifest(R"({"version":1,"source":"/m","extra":2})");
  ASSERT_FALSE(missing);
  EXPECT_NE(core_error_message(missing.error()).find("missing field `files`"), std::string::npos);
}

// Nothing reads a temporary left beside a record, so a save that fails takes it away: on a full drive it would only
// hold the room the next try needs.
TEST(MetadataRecords, AFailedRenameLeavesTheEarlierRecordAndNoTemporary) {
  TempDir set;
  // A folder standing at the record's name can't be replaced by the rename.
  const auto path = set / "journal.json";
  fs::create_directory(path);
  // The file inside makes the folder one that isn't empty, and its content shows afterwards that
  // the failed save left it alone.
  set.write("journal.json/keep", "earlier");
  Journal journal;
  journal.created_unix = 7;
  const auto written = write_journal(path, journal);
  ASSERT_FALSE(written);
  ASSERT_TRUE(written.error().is<error::Io>());
  // The temporary could be written here and only the last step failed, so the error names the
  // record itself.
  EXPECT_EQ(written.error().as<error::Io>()->path, path);
  EXPECT_EQ(slurp(path / "keep"), "earlier");
  EXPECT_FALSE(fs::exists(set / "journal.json.partial"));

  // A temporary that can't be made is the error on the temporary.
  const auto nowhere = write_journal(set / "missing" / "journal.json", journal);
  ASSERT_FALSE(nowhere);
  ASSERT_TRUE(nowhere.error().is<error::Io>());
  EXPECT_EQ(nowhere.error().as<error::Io>()->path, set / "missing" / "journal.json.partial");
}

// The tree has nested folders, a file and a link to a folder outside, and only the real folders
// may come back.
TEST(MetadataRecords, FolderWalkGivesEveryFolderAndNoLink) {
  TempDir root;
  TempDir outside;
  fs::create_directories(root / "a" / "b");
  fs::create_directories(root / "c");
  fs::create_directories(outside / "deep");
  root.write("a/file.wav", "x");
  fs::create_directory_symlink(outside.path(), root / "a" / "link");

  // The walk is the state the calls share: each call moves it on to the next folder, so one
  // iterator serves a whole pass.
  fs::recursive_directory_iterator walk(root.path());
  std::set<fs::path> folders;
  while (auto next = next_walk_directory(walk)) folders.insert(next->lexically_relative(root.path()));
  // A set is compared because the order in which a folder is listed isn't fixed. Neither the link
  // nor the "deep" folder behind it may appear.
  EXPECT_EQ(folders, (std::set<fs::path>{"a", "a/b", "c"}));
  // A walk that has ended can be asked again and still gives nothing.
  EXPECT_FALSE(next_walk_directory(walk));
}

}  // namespace
}  // namespace vorn::metadata
