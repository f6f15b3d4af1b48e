/*
 * Pins down the text and file handling behind tidying a folder: how a TidyLog becomes JSON and is
 * read back, which relative paths are accepted, how a journal reaches the disk, and who may hold
 * the folder's lock. The text and path-rule tests work on plain values, while the disk tests build
 * a TempDir and look at what is left in it. A journal write goes by way of a name ending in
 * ".partial", so those tests look at that name as well as the journal's own. Failures are told
 * apart by their whole message or by the path an Io error carries.
 */
#include "core/tidy/journal.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace vorn::tidy {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::TempDir;

// The values stand in the order asset id, from, to, size, set aside, as the JSON expected below
// shows.
const TidyMove kKick{"a1", "kick.wav", "Drums/01 Kick.wav", 1234, false};
const TidyMove kOld{"a2", "Old/take 3.wav", "Set aside/Old/take 3.wav", 99, true};

TEST(TidyJournalText, ASettledJournalHasNoRunningKey) {
  TidyLog log;
  log.moves = {kKick};
  log.created_dirs = {"Drums"};
  const auto text = json::write_indented(log);
  ASSERT_TRUE(text.has_value());
  // The whole text is compared, so key order, the two-space indent and the lack of a final newline
  // all count. log.running is empty here and leaves no key behind, not even a null.
  EXPECT_EQ(*text,
            "{\n"
            "  \"version\": 1,\n"
            "  \"moves\": [\n"
            "    {\n"
            "      \"assetId\": \"a1\",\n"
            "      \"from\": \"kick.wav\",\n"
            "      \"to\": \"Drums/01 Kick.wav\",\n"
            "      \"size\": 1234,\n"
            "      \"setAside\": false\n"
            "    }\n"
            "  ],\n"
            "  \"createdDirs\": [\n"
            "    \"Drums\"\n"
            "  ]\n"
            "}");
}

TEST(TidyJournalText, ARunWithoutAnEarlierJournalWritesBeforeAsNull) {
  TidyLog log;
  // The empty third value is written as "before":null, while the empty fourth one leaves no trace
  // in the text. An empty running, in contrast to an empty before, is left out altogether.
  log.running = TidyRunning{".vorn-tidy-812-", {kOld}, std::nullopt, {}};
  const auto text = json::write_compact(log);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            R"({"version":1,"moves":[],"createdDirs":[],"running":{"tempPrefix":".vorn-tidy-812-","moves":[)"
            R"({"assetId":"a2","from":"Old/take 3.wav","to":"Set aside/Old/take 3.wav","size":99,"setAside":true}],)"
            R"("before":null}})");
  // Reading the text back must give an equal log, so null has to return as an empty before.
  auto back = read_tidy_journal(*text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, log);
}

struct Reading {
  std::string name;
  std::string text;
  bool readable;
};

// Unknown keys, a higher version and an absent or null running are accepted, so such journals stay
// readable. A lacking required key, a wrong type, a repeated key or anything but white space after
// the value makes the whole text unreadable; no partly filled log comes back. In "a version beyond
// 32 bits", 4294967296 is 2^32, one more than an unsigned 32-bit number can hold. In "nested too
// deep", 130 arrays sit under an unknown key, so the depth limit holds even for values the log has
// no place for.
TEST(ReadTidyJournal, WhatReadsAndWhatIsDamaged) {
  const std::string move = R"({"assetId":"a","from":"x.wav","to":"Bass/x.wav","size":5,"setAside":false})";
  const std::vector<Reading> cases = {
      {"a later release's extra key and version", R"({"version":2,"moves":[],"createdDirs":[],"undoable":true})", true},
      {"running null", R"({"version":1,"moves":[],"createdDirs":[],"running":null})", true},
      {"running left out", R"({"version":1,"moves":[)" + move + R"(],"createdDirs":[]})", true},
      {"the array form", R"([1,[["a","x.wav","Bass/x.wav",5,false]],["Bass"]])", true},
      {"white space around", "\n  {\"version\":1,\"moves\":[],\"createdDirs\":[]}  \n", true},
      {"a run without before", R"({"version":1,"moves":[],"createdDirs":[],"running":{"tempPrefix":"p","moves":[]}})",
       true},
      {"no createdDirs", R"({"version":1,"moves":[]})", false},
      {"no version", R"({"moves":[],"createdDirs":[]})", false},
      {"a move without setAside",
       R"({"version":1,"moves":[{"assetId":"a","from":"x","to":"y","size":5}],"createdDirs":[]})", false},
      {"a negative size",
       R"({"version":1,"moves":[{"assetId":"a","from":"x","to":"y","size":-5,"setAside":false}],"createdDirs":[]})",
       false},
      {"a version beyond 32 bits", R"({"version":4294967296,"moves":[],"createdDirs":[]})", false},
      {"setAside as a number",
       R"({"version":1,"moves":[{"assetId":"a","from":"x","to":"y","size":5,"setAside":1}],"createdDirs":[]})", false},
      {"a key given twice", R"({"version":1,"version":1,"moves":[],"createdDirs":[]})", false},
      {"a run without its prefix", R"({"version":1,"moves":[],"createdDirs":[],"running":{"moves":[]}})", false},
      {"text after the value", R"({"version":1,"moves":[],"createdDirs":[]} x)", false},
      {"two values", R"({"version":1,"moves":[],"createdDirs":[]}{})", false},
      {"nested too deep",
       R"({"version":1,"moves":[],"createdDirs":[],"x":)" + std::string(130, '[') + std::string(130, ']') + "}", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_tidy_journal(c.text).has_value(), c.readable) << c.name;

  // The index picks the "running null" entry, so a case put in ahead of it would change what is
  // checked here. The table shows only that the text reads; this shows that null means no run.
  const auto no_run = read_tidy_journal(cases[1].text);
  ASSERT_TRUE(no_run.has_value());
  EXPECT_FALSE(no_run->running);
}

struct Inside {
  std::string relative;
  bool inside;
};

// Both slashes separate parts, whatever the platform. A ".." part is refused even when it would
// cancel out: "Drums\..\Kick.wav" would end at Kick.wav in the folder, yet it fails. A leading
// slash or a drive letter also fails, and so do "" and ".", which name no file below the root.
TEST(ResolveInFolder, TheInsideRule) {
  const std::vector<Inside> cases = {
      {"Drums/Kick.wav", true},
      {"./Drums/./Kick.wav", true},
      {"Drums\\Kick.wav", true},
      {"Kick.wav", true},
      {"../Kick.wav", false},
      {"Drums/../../Kick.wav", false},
      {"Drums\\..\\Kick.wav", false},
      {"/etc/passwd", false},
      {"\\Kick.wav", false},
      {"C:Kick.wav", false},
      {"c:\\Kick.wav", false},
      {"\\\\server\\share\\a.wav", false},
      {"//server/share/a.wav", false},
      {"", false},
      {".", false},
  };
  const fs::path root = "/music/Song";
  for (const auto& c : cases) {
    const auto full = resolve_in_folder(root, c.relative);
    EXPECT_EQ(full.has_value(), c.inside) << c.relative;
    // Testing full as well keeps error() from being called on a result that holds a path; the
    // mismatch has been reported by then.
    if (!c.inside && !full) {
      EXPECT_EQ(core_error_message(full.error()), "“" + c.relative + "” isn't inside the folder.");
    }
  }
  EXPECT_EQ(resolve_in_folder(root, "Drums/Kick.wav"), root / "Drums" / "Kick.wav");
}

// Links matter only in the folders above the last part. "Out" leads to Elsewhere and is refused,
// though its text passes the plain path rule, while "In" ends at Real, still below the root. The
// last part isn't followed, so link.wav is accepted although it points outside.
TEST(TidyFolder, RefusesAPathWhoseFoldersLeadOutThroughALink) {
  TempDir dir;
  const fs::path root = dir / "Song";
  fs::create_directories(root / "Real");
  fs::create_directories(dir / "Elsewhere");
  fs::create_symlink(dir / "Elsewhere", root / "Out");
  fs::create_symlink(root / "Real", root / "In");
  fs::create_symlink(dir / "Elsewhere" / "file.wav", root / "link.wav");
  const TidyFolder folder(root);
  EXPECT_TRUE(folder.resolve("Real/a.wav"));
  EXPECT_TRUE(folder.resolve("In/a.wav")) << "a link that stays inside";
  EXPECT_TRUE(folder.resolve("New/Deeper/a.wav")) << "folders not made yet";
  EXPECT_TRUE(folder.resolve("link.wav")) << "renaming a link moves the link";
  const auto out = folder.resolve("Out/a.wav");
  ASSERT_FALSE(out);
  EXPECT_EQ(core_error_message(out.error()), "“Out/a.wav” isn't inside the folder.");
}

TEST(WriteTidyJournal, ReplacesThroughThePartialFile) {
  TempDir dir;
  const fs::path journal = dir / ".vorn-tidy.json";
  TidyLog log;
  log.moves = {kKick};
  // The last argument is true for a first journal, which must not replace anything, and false when
  // an existing journal is to be replaced.
  ASSERT_TRUE(write_tidy_journal(journal, log, true));
  log.moves.push_back(kOld);
  ASSERT_TRUE(write_tidy_journal(journal, log, false));
  EXPECT_EQ(read_tidy_journal(slurp(journal)), log);
  EXPECT_FALSE(fs::exists(dir / ".vorn-tidy.json.partial"));

  // Text given to write_journal_text is stored byte for byte: 0xff can't occur in UTF-8, yet it
  // must come back unchanged. The space after it also ends the hex escape.
  ASSERT_TRUE(write_journal_text(journal, "exactly\xff these bytes"));
  EXPECT_EQ(slurp(journal), "exactly\xff these bytes");
}

TEST(WriteTidyJournal, AFirstWriteNeverReplacesAJournalThatAppeared) {
  TempDir dir;
  const fs::path journal = dir.write(".vorn-tidy.json", "another window's journal");
  const auto written = write_tidy_journal(journal, TidyLog{}, true);
  ASSERT_FALSE(written);
  const auto* io = written.error().as<error::Io>();
  ASSERT_NE(io, nullptr);
  // The error names the journal, the file the caller knows, rather than the partial one. The
  // refused first write also clears its partial file away.
  EXPECT_EQ(io->path, journal);
  EXPECT_EQ(slurp(journal), "another window's journal");
  EXPECT_FALSE(fs::exists(dir / ".vorn-tidy.json.partial"));
}

TEST(WriteTidyJournal, AFailedRenameNamesTheJournalAndKeepsItsText) {
  TempDir dir;
  const fs::path journal = dir / ".vorn-tidy.json";
  // A folder at the journal's name can't be replaced by renaming a file onto it, so the write gets
  // as far as the partial file and fails at the last step.
  fs::create_directories(journal / "in the way");
  const auto written = write_tidy_journal(journal, TidyLog{}, false);
  ASSERT_FALSE(written);
  const auto* io = written.error().as<error::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, journal);
  EXPECT_TRUE(fs::is_directory(journal / "in the way"));
  EXPECT_TRUE(fs::is_regular_file(dir / ".vorn-tidy.json.partial")) << "left where it is";

  // A partial file that can't be made is named as such.
  fs::remove_all(journal);
  // The partial file left by the failed rename has to go first, or the folder of that name
  // couldn't be made.
  fs::remove(dir / ".vorn-tidy.json.partial");
  fs::create_directories(dir / ".vorn-tidy.json.partial");
  const auto unmade = write_tidy_journal(journal, TidyLog{}, false);
  ASSERT_FALSE(unmade);
  ASSERT_NE(unmade.error().as<error::Io>(), nullptr);
  EXPECT_EQ(unmade.error().as<error::Io>()->path, dir / ".vorn-tidy.json.partial");
  EXPECT_FALSE(fs::exists(journal));
}

// A folder from elsewhere (an archive, a synced share) may hold a link at the partial journal's name: the journal
// is written as a new file beside it, never through it to a file outside the folder.
TEST(WriteTidyJournal, NeverWritesThroughALinkAtThePartialName) {
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "a first journal" : "a journal replaced");
    TempDir dir;
    const fs::path folder = dir / "Session";
    fs::create_directories(folder);
    const fs::path precious = dir.write("precious.txt", "the user's own words");
    fs::create_symlink(precious, folder / ".vorn-tidy.json.partial");
    const fs::path journal = folder / ".vorn-tidy.json";
    // The link is already in place at this point, so in the second pass write_journal_text has to
    // cope with it too.
    if (!first) ASSERT_TRUE(write_journal_text(journal, "{}"));
    TidyLog log;
    log.moves = {kKick};
    ASSERT_TRUE(write_tidy_journal(journal, log, first));
    EXPECT_EQ(slurp(precious), "the user's own words");
    // symlink_status doesn't follow links, so this proves the journal is a file of its own and not
    // the link renamed into place.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(journal)));
    EXPECT_EQ(read_tidy_journal(slurp(journal)), log);
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / ".vorn-tidy.json.partial")));
  }
}

constexpr std::string_view kRefused =
    "Another Vorn window is moving files in this folder right now. Wait for it to finish, then try again. Nothing was "
    "changed.";

// The refusal belongs to the handle, not the process: a lock owned by the process would let the
// second call through. The inner block matters, since leaving it destroys the first handle, which
// releases the lock and deletes its file.
TEST(TakeTidyLock, ASecondHandleIsRefusedEvenInTheSameProcess) {
  TempDir dir;
  {
    auto first = take_tidy_lock(dir.path());
    ASSERT_TRUE(first.has_value());
    // The result has two layers: the outer one says whether the tidy may go on, the inner one
    // whether a lock is really held.
    ASSERT_TRUE(first->has_value());
    EXPECT_TRUE(fs::exists(dir / ".vorn-tidy.lock"));

    const auto second = take_tidy_lock(dir.path());
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(core_error_message(second.error()), kRefused);
  }
  EXPECT_FALSE(fs::exists(dir / ".vorn-tidy.lock")) << "released and deleted";
  auto again = take_tidy_lock(dir.path());
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->has_value());
}

TEST(TakeTidyLock, ALockFileThatCantBeMadeMeansGoingOnWithoutOne) {
  TempDir dir;
  // A folder at the lock's name keeps the lock file from being opened. That isn't a refusal: the
  // outer result has a value and the inner one is empty.
  fs::create_directories(dir / ".vorn-tidy.lock");
  const auto lock = take_tidy_lock(dir.path());
  ASSERT_TRUE(lock.has_value());
  EXPECT_FALSE(lock->has_value());
  EXPECT_TRUE(fs::is_directory(dir / ".vorn-tidy.lock"));
}

TEST(TakeTidyLock, ALockLeftByAKilledHolderIsTakenAndCleared) {
  TempDir dir;
  // The file alone doesn't mean the folder is locked; nobody holds this one, so it can be taken at
  // once.
  dir.write(".vorn-tidy.lock", "");
  {
    auto lock = take_tidy_lock(dir.path());
    ASSERT_TRUE(lock.has_value());
    EXPECT_TRUE(lock->has_value());
  }
  EXPECT_FALSE(fs::exists(dir / ".vorn-tidy.lock"));
}

// A link planted at the lock's name would have the lock file made wherever it points; it is never followed.
TEST(TakeTidyLock, NeverMakesTheLockThroughALink) {
  TempDir dir;
  fs::create_directories(dir / "Session");
  fs::create_directories(dir / "elsewhere");
  // The link's target doesn't exist but its parent folder does, so following the link while
  // creating the lock would really make this file.
  const fs::path planted = dir / "elsewhere" / "planted";
  fs::create_symlink(planted, dir / "Session" / ".vorn-tidy.lock");
  {
    const auto lock = take_tidy_lock(dir / "Session");
    // Whether a lock is held isn't checked, only that the tidy isn't refused.
    ASSERT_TRUE(lock.has_value()) << core_error_message(lock.error());
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(planted)));
}

TEST(TidyTempName, PrefixIndexAndTmp) {
  // The process id in the prefix keeps the temporary names of two running processes apart.
  EXPECT_EQ(tidy_temp_prefix(), ".vorn-tidy-" + std::to_string(::getpid()) + "-");
  EXPECT_EQ(tidy_temp_name(".vorn-tidy-812-", 3), ".vorn-tidy-812-3.tmp");
}

}  // namespace
}  // namespace vorn::tidy
