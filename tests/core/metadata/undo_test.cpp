/*
 * Runs tag writes on small throwaway albums and checks that undoing them gives back what was
 * there. The fixture writes either copies into a new folder or in place with a backup set; a test
 * then disturbs the disk (edits, obstacles, links, shifted clocks) and calls the matching undo.
 * What links a write to its undo lies on disk: a record inside the copies folder, or a
 * journal.json in each backup set. Digests and contents to compare with are therefore taken before
 * the write or edit they are meant to outlast.
 */
#include "core/metadata/undo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/clock.hpp"
#include "core/base/error.hpp"
#include "core/metadata/write_run.hpp"
#include "core/os/digest.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/whole_file.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/tagged_audio.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::metadata {
namespace {

namespace fs = std::filesystem;

// The next hidden names of its own this process would give a staged `name` in `folder` (a restore copies through
// one of them), for planting what stands in a restore's way.
std::vector<fs::path> next_staged_names(const fs::path& folder, std::string_view name) {
  // The number in the probe counts as used, so the names returned start one above it. Call this
  // after any write the test makes, or the write may use up the numbers meant for the restore.
  const std::string probe = os::own_staged_file_path(folder, name).filename().string();  // ".NAME-PID-N.vorn-partial"
  // The probe is taken apart from its end, since the name itself may hold dots and dashes: in
  // ".my-song.wav-4242-7.vorn-partial" the last dash before the suffix is the one in front of 7.
  const auto dot = probe.rfind(".vorn-partial");
  const auto dash = probe.rfind('-', dot);
  const auto last = std::stoull(probe.substr(dash + 1, dot - dash - 1));
  std::vector<fs::path> names;
  // With 7 in the probe this gives the numbers 8 to 23. A run of names is needed because the
  // restore may spend a few numbers on other files before it reaches `name`.
  for (auto k = last + 1; k <= last + 16; ++k) {
    names.push_back(folder / (probe.substr(0, dash + 1) + std::to_string(k) + probe.substr(dot)));
  }
  return names;
}
using test::TempDir;

const Tags kOld{{TagField::Title, "Old"}};
// Differs from the old tags in the title and adds a genre the files didn't have, so a write
// changes every file of the fixture.
const Tags kNew{{TagField::Title, "New"}, {TagField::Genre, "Pop"}};

// A file that can't be read gives a marker text, so the comparison with the expected content fails
// and shows why.
std::string slurp(const fs::path& path) { return os::read_whole_file(path, 1 << 26).value_or("<unreadable>"); }

// The album and the folder for copies lie side by side in one temporary folder, so a digest of the
// album never takes in delivered copies. The test framework builds a new fixture for each test, so
// no backup set carries over from one to the next.
class TagUndo : public ::testing::Test {
 protected:
  fs::path root() const { return dir_.path() / "Album"; }
  fs::path destination() const { return dir_.path() / "Out"; }

  // The files lie at three depths, so an undo has to reach nested folders. The destination is made
  // here and not by a write, which is why an undo of copies has to leave it standing.
  void SetUp() override {
    fs::create_directories(destination());
    test::tagged_wav(root(), "a.wav", kOld, 1);
    test::tagged_wav(root(), "sub/b.wav", kOld, 2);
    test::tagged_wav(root(), "sub/deep/c.wav", kOld, 3);
  }

  // The journal's entries are later checked by index and follow this order: 0 is a.wav, 1 is
  // sub/b.wav, 2 is sub/deep/c.wav.
  std::vector<WriteItem> all_new() const { return {{"a.wav", kNew}, {"sub/b.wav", kNew}, {"sub/deep/c.wav", kNew}}; }

  // Uses EXPECT because the ASSERT macros can only stand in functions that return void. After a
  // failed write the caller goes on with an empty result, but the test is already marked as
  // failed.
  TagWriteResult write(WriteTarget target) {
    auto result = run_tag_writes(TagWriteJob{root(), nullptr, nullptr}, {all_new(), std::move(target)});
    EXPECT_TRUE(result) << core_error_message(result.error());
    return result.value_or(TagWriteResult{});
  }

  TempDir dir_;
};

// Of three copies, a.wav and sub/deep/c.wav go and make the count of 2. The edited sub/b.wav stays
// and holds sub/ with it, while sub/deep/ is empty by then and goes. "My notes" is just as empty
// but wasn't made by the write, so it stays.
TEST_F(TagUndo, CopiesGoExceptOneChangedSinceAndOnlyTheWritesOwnEmptyFoldersAreRemoved) {
  const auto out_dir = write(write_target::Copies{destination()}).folder;
  test::write_file(out_dir / "sub/b.wav", "edited after delivery");
  fs::create_directories(out_dir / "My notes");

  const auto removed = undo_tagged_copies(out_dir);
  ASSERT_TRUE(removed) << core_error_message(removed.error());
  EXPECT_EQ(removed->removed, 2u);
  EXPECT_TRUE(removed->folder_kept);
  EXPECT_EQ(test::tree_of(out_dir), (std::set<std::string>{"My notes/", "sub/", "sub/b.wav"}));

  // The first undo took the record with it although the folder was kept, so a second one is
  // refused as in a folder no write ever made.
  const auto again = undo_tagged_copies(out_dir);
  ASSERT_FALSE(again);
  EXPECT_EQ(core_error_message(again.error()),
            "This folder wasn't made by Vorn's metadata writer, so there's nothing to undo.");
}

// With nothing changed the copies folder itself goes too, and the destination around it is left
// empty but in place.
TEST_F(TagUndo, AnUntouchedCopiesFolderGoesWhole) {
  const auto out_dir = write(write_target::Copies{destination()}).folder;
  const auto removed = undo_tagged_copies(out_dir);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->removed, 3u);
  EXPECT_FALSE(removed->folder_kept);
  EXPECT_TRUE(fs::is_empty(destination()));
}

// The record is written by hand, to show that an undo doesn't take its paths on trust. Of the four
// files listed only gone.wav may be deleted, so the count is 1.
TEST_F(TagUndo, ACopiesRecordDeletesOnlyWhatItMayAndWhatStillMatches) {
  const fs::path out_dir = destination() / "Made";
  test::write_file(out_dir / "kept.wav", "x");
  test::write_file(out_dir / "gone.wav", "y");
  test::write_file(destination() / "outside.wav", "z");
  // The link leads back to the destination, so "link/outside.wav" and "../outside.wav" reach the
  // same file, one through a link and one by climbing out.
  fs::create_directory_symlink(destination(), out_dir / "link");
  const auto hash = [&](const fs::path& p) { return os::short_file_hash(p).value(); };
  // Both entries for outside.wav carry its true hash. A mismatch therefore can't be what spares
  // the file: only the check on the path can.
  const std::string record = R"({"version":1,"source":"/x","files":{)"
                             R"("kept.wav":"",)"
                             R"("gone.wav":")" +
                             hash(out_dir / "gone.wav") +
                             R"(",)"
                             R"("../outside.wav":")" +
                             hash(destination() / "outside.wav") +
                             R"(",)"
                             R"("link/outside.wav":")" +
                             hash(destination() / "outside.wav") + R"("}})";
  test::write_file(out_dir / ".vorn" / "Vorn Audio metadata.json", record);

  const auto removed = undo_tagged_copies(out_dir);
  ASSERT_TRUE(removed) << core_error_message(removed.error());
  EXPECT_EQ(removed->removed, 1u);
  EXPECT_TRUE(removed->folder_kept);
  EXPECT_TRUE(fs::exists(destination() / "outside.wav"));
  EXPECT_TRUE(fs::exists(out_dir / "kept.wav"));
  EXPECT_FALSE(fs::exists(out_dir / "gone.wav"));
  // Asks about the link itself, not the folder it leads to: the undo must neither remove it nor go
  // through it.
  EXPECT_TRUE(fs::is_symlink(out_dir / "link"));
}

TEST_F(TagUndo, AFolderWithoutAUsableRecordIsRefusedAndKeptAsItIs) {
  // Only the start of the sentence is compared, because the parser's own words follow it. A case
  // without a record gets a folder holding nothing but a.wav.
  struct Case {
    std::string name;
    std::optional<std::string> record;
    std::string sentence_start;
  };
  // The third record is sound JSON but has no "source": a record with a field missing is refused
  // as a whole, even when its list of files can be read.
  const std::vector<Case> cases = {
      {"no record", std::nullopt, "This folder wasn't made by Vorn's metadata writer, so there's nothing to undo."},
      {"not JSON", "{\"version\":", "The record of what was written is damaged: "},
      {"a field missing", R"({"version":1,"files":{}})", "The record of what was written is damaged: missing field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = destination() / c.name;
    test::write_file(folder / "a.wav", "a");
    if (c.record) test::write_file(folder / ".vorn" / "Vorn Audio metadata.json", *c.record);
    // Taken once the damaged record is in place, so the comparison after the refusal covers the
    // folder just as the undo was given it.
    const auto before = test::tree_digest(folder);
    const auto removed = undo_tagged_copies(folder);
    ASSERT_FALSE(removed);
    EXPECT_TRUE(core_error_message(removed.error()).starts_with(c.sentence_start))
        << core_error_message(removed.error());
    EXPECT_EQ(test::tree_digest(folder), before);
  }
}

// Follows one set through three states: open after the write, set aside while an edit stands in
// the way, and open again once the edited file is back as the write left it.
TEST_F(TagUndo, InPlaceUndoPutsBackTheOriginalsAndKeepsTheOriginalOfAnEditedFileUntilItCanGoBack) {
  const auto before = test::tree_digest(root());
  const auto set = write(write_target::InPlace{}).folder;
  EXPECT_TRUE(can_undo_in_place(root()));
  // Kept so the edit can be reversed further down: the undo replaces a file only while it holds
  // the content the write gave it.
  const auto tagged_b = slurp(root() / "sub/b.wav");
  // One edited by the user since, one already put back by hand.
  test::write_file(root() / "sub/b.wav", "edited");
  // The set holds the originals under their relative paths, so this leaves a.wav with its old
  // bytes before the undo runs.
  fs::copy_file(set / "a.wav", root() / "a.wav", fs::copy_options::overwrite_existing);

  const auto restored = restore_from_backup(root());
  ASSERT_TRUE(restored) << core_error_message(restored.error());
  // Only sub/deep/c.wav is counted. The file put back by hand needs no work, so it is neither
  // restored nor skipped here, yet its journal entry is marked as restored below.
  EXPECT_EQ(restored->restored, 1u);
  EXPECT_EQ(restored->skipped, std::vector<std::string>{"sub/b.wav"});
  EXPECT_EQ(restored->backup, set);
  EXPECT_EQ(slurp(root() / "sub/b.wav"), "edited");
  auto now = test::tree_digest(root());
  EXPECT_EQ(now.at("a.wav"), before.at("a.wav"));
  EXPECT_EQ(now.at("sub/deep/c.wav"), before.at("sub/deep/c.wav"));

  // Read again from disk, since the next undo has nothing else to go by. One entry that isn't
  // restored is enough to keep the whole set from being marked undone.
  auto journal = read_journal(slurp(set / "journal.json"));
  ASSERT_TRUE(journal);
  EXPECT_FALSE(journal->undone);
  EXPECT_EQ(journal->entries[0].restored, true);
  EXPECT_EQ(journal->entries[1].restored, false);
  EXPECT_EQ(journal->entries[2].restored, true);
  // Nothing an undo could do while the edit stands; the set still holds the original for when it can.
  EXPECT_FALSE(can_undo_in_place(root()));
  const auto none = restore_from_backup(root());
  ASSERT_FALSE(none);
  EXPECT_EQ(core_error_message(none.error()), "There's no metadata write to undo in this folder.");

  // Nothing in the journal is touched: bringing back the tagged bytes is enough for the set to be
  // offered again.
  test::write_file(root() / "sub/b.wav", tagged_b);
  ASSERT_TRUE(can_undo_in_place(root()));
  const auto again = restore_from_backup(root());
  ASSERT_TRUE(again) << core_error_message(again.error());
  // Only sub/b.wav was still waiting. The two entries marked earlier aren't counted again, and
  // with the last one restored the journal is marked undone.
  EXPECT_EQ(again->restored, 1u);
  EXPECT_TRUE(again->skipped.empty());
  EXPECT_EQ(test::tree_digest(root()).at("sub/b.wav"), before.at("sub/b.wav"));
  EXPECT_TRUE(read_journal(slurp(set / "journal.json")).value().undone);
  EXPECT_FALSE(can_undo_in_place(root()));
}

// A file that couldn't be replaced is treated unlike an edited one: it is listed under failed, and
// the set stays on offer without anything having to change first.
TEST_F(TagUndo, AFileThatCantBeReplacedKeepsTheSetOpenForAnotherTry) {
  const auto before = test::tree_digest(root());
  const auto set = write(write_target::InPlace{}).folder;
  const auto tagged = slurp(root() / "a.wav");
  // Something standing at the hidden name the restore copies through makes that copy fail.
  const auto hidden = next_staged_names(root(), "a.wav");
  // Each obstacle is a folder with another folder inside, so it can't be deleted like a single
  // file or an empty folder, and no file can be made at its name.
  for (const auto& obstacle : hidden) fs::create_directories(obstacle / "held");

  const auto first = restore_from_backup(root());
  ASSERT_TRUE(first);
  // The failure on a.wav, the first entry, doesn't stop the other two from going back.
  EXPECT_EQ(first->restored, 2u);
  // Nobody changed it since: it is told apart from a file that was, with what stopped it.
  EXPECT_TRUE(first->skipped.empty());
  ASSERT_EQ(first->failed.size(), 1u);
  // A failed item is a pair: the relative path first, then what stopped it.
  EXPECT_EQ(first->failed[0].at(0), "a.wav");
  EXPECT_FALSE(first->failed[0].at(1).empty());
  // The failed try leaves the tagged file whole, which is what lets the second try still recognise
  // it.
  EXPECT_EQ(slurp(root() / "a.wav"), tagged);
  ASSERT_TRUE(can_undo_in_place(root()));
  EXPECT_EQ(can_undo_in_place(root())->folder, set);

  // With the obstacles gone the second try has one file left to do, so it reports 1 and not 3.
  for (const auto& obstacle : hidden) fs::remove_all(obstacle);
  const auto second = restore_from_backup(root());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->restored, 1u);
  EXPECT_TRUE(second->skipped.empty());
  EXPECT_TRUE(second->failed.empty());
  auto now = test::tree_digest(root());
  for (const auto& [path, digest] : before) EXPECT_EQ(now.at(path), digest) << path;
  EXPECT_FALSE(can_undo_in_place(root()));
}

// The first write covers all three files and the second only a.wav, so a.wav passes through three
// contents. Each undo takes it back by exactly one.
TEST_F(TagUndo, TwoWritesAreUndoneNewestFirst) {
  const auto original = slurp(root() / "a.wav");
  const auto first = write(write_target::InPlace{}).folder;
  const auto after_first = slurp(root() / "a.wav");
  auto second = run_tag_writes(TagWriteJob{root(), nullptr, nullptr},
                               {{{"a.wav", {{TagField::Title, "Third"}}}}, write_target::InPlace{}});
  ASSERT_TRUE(second);
  // Both writes may fall within the same second. They still need a set each, or the content
  // between the two would have nowhere to be kept.
  EXPECT_NE(second->folder, first);

  ASSERT_TRUE(restore_from_backup(root()));
  EXPECT_EQ(slurp(root() / "a.wav"), after_first);
  ASSERT_TRUE(restore_from_backup(root()));
  EXPECT_EQ(slurp(root() / "a.wav"), original);
}

// Undoing has to bring back the modification time along with the bytes, and for two writes of one
// file the time that belongs to each step.
TEST_F(TagUndo, AnUndoGivesEachFileBackTheTimeItWasLastChanged) {
  using namespace std::chrono_literals;
  const auto when = [&](const char* rel) { return fs::last_write_time(root() / rel); };
  // About 800 days back, with an odd fraction of a second added, so a time kept only in whole
  // seconds would not compare equal.
  const auto years_ago = fs::file_time_type::clock::now() - 24h * 800 + 123456789ns;
  fs::last_write_time(root() / "a.wav", years_ago);
  fs::last_write_time(root() / "sub/b.wav", years_ago + 24h * 30);
  // Read back from the disk and not taken from the value set, since a file system may store times
  // more coarsely than the clock gives them.
  const auto a_before = when("a.wav");
  const auto b_before = when("sub/b.wav");
  write(write_target::InPlace{});
  // If the write left the time alone, the checks after the undo would pass without proving
  // anything.
  ASSERT_NE(when("a.wav"), a_before);
  // A second write of one file: undoing it gives back the time the first write left.
  fs::last_write_time(root() / "a.wav", years_ago + 24h * 60);
  // This time is 740 days back, against 800 for the original. The first undo has to give the 740
  // and the second the 800, so the two can't be mistaken for each other.
  const auto a_between = when("a.wav");
  ASSERT_TRUE(run_tag_writes(TagWriteJob{root(), nullptr, nullptr},
                             {{{"a.wav", {{TagField::Title, "Third"}}}}, write_target::InPlace{}}));

  ASSERT_TRUE(restore_from_backup(root()));
  EXPECT_EQ(when("a.wav"), a_between);
  ASSERT_TRUE(restore_from_backup(root()));
  EXPECT_EQ(when("a.wav"), a_before);
  EXPECT_EQ(when("sub/b.wav"), b_before);
}

// Moves a set to where a write would have left it with the clock reading `unix`: its folder named and its journal
// dated so.
void as_if_made_at(fs::path& set, std::uint64_t unix) {
  // Everything but the date is kept, the sequence included, so only the clock seems to have been
  // different.
  auto journal = read_journal(slurp(set / "journal.json")).value();
  journal.created_unix = unix;
  const fs::path moved = set.parent_path() / fmt::format("set-{}", unix);
  // The journal is written after the move because the new folder doesn't exist before it. `set` is
  // updated last, so the caller goes on with the new path.
  fs::rename(set, moved);
  ASSERT_TRUE(write_journal(moved / "journal.json", journal));
  set = moved;
}

// The journal of every backup set below `folder`, nested roots' sets included, by the set's folder.
std::map<fs::path, Journal> journals_below(const fs::path& folder) {
  std::map<fs::path, Journal> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Sets are found by the name of their journal, at whatever depth, which is how a set inside a
    // nested folder comes up as well.
    if (entry.path().filename() != "journal.json") continue;
    found[entry.path().parent_path()] = read_journal(slurp(entry.path())).value();
  }
  return found;
}

// Every file that was there before is back byte for byte, and no set below the root is left open.
void expect_every_original_back(const fs::path& root, const std::map<std::string, std::string>& before) {
  // Only files that were there before are compared; the backup sets that have appeared since don't
  // count as a difference. A file that has gone missing makes at() throw, which also fails the
  // test.
  const auto now = test::tree_digest(root);
  for (const auto& [path, digest] : before) EXPECT_EQ(now.at(path), digest) << path;
  const auto journals = journals_below(root);
  // Without this an empty result would let the loop below pass with nothing checked.
  EXPECT_FALSE(journals.empty());
  for (const auto& [set, journal] : journals) EXPECT_TRUE(journal.undone) << set;
}

// Leaves sub/deep/c.wav alone, so after both writes that file still holds what the first one gave
// it.
const std::vector<WriteItem> kSecondWrite = {{"a.wav", {{TagField::Title, "Second"}}},
                                             {"sub/b.wav", {{TagField::Title, "Second"}}}};

// By date the first set looks an hour newer than the second, so choosing by date would undo the
// wrong one first.
TEST_F(TagUndo, WritesMadeWhileTheClockWentBackAreUndoneNewestFirst) {
  const auto before = test::tree_digest(root());
  auto first = write(write_target::InPlace{}).folder;
  // The clock read an hour later at the first write than at the second.
  as_if_made_at(first, static_cast<std::uint64_t>(now_unix_secs()) + 3600);
  ASSERT_TRUE(run_tag_writes(TagWriteJob{root(), nullptr, nullptr}, {kSecondWrite, write_target::InPlace{}}));

  // One call undoes one set. In the wrong order a.wav and sub/b.wav would hold content the chosen
  // journal doesn't know and would land in skipped, which is why it must be empty both times.
  for (int undo = 0; undo < 2; ++undo) {
    const auto restored = restore_from_backup(root());
    ASSERT_TRUE(restored) << core_error_message(restored.error());
    EXPECT_TRUE(restored->skipped.empty()) << restored->backup;
  }
  expect_every_original_back(root(), before);
  EXPECT_FALSE(can_undo_in_place(root()));
}

TEST_F(TagUndo, ASetFromBeforeSequencesStillUndoesAfterTheWritesMadeSince) {
  const auto before = test::tree_digest(root());
  auto first = write(write_target::InPlace{}).folder;
  // As an earlier version left it, with its clock ahead: no sequence in the journal.
  as_if_made_at(first, static_cast<std::uint64_t>(now_unix_secs()) + 3600);
  // Edited as plain JSON so the key is truly absent from the file, as in the older form.
  auto old_form = nlohmann::json::parse(slurp(first / "journal.json"));
  old_form.erase("sequence");
  test::write_file(first / "journal.json", old_form.dump(2));
  ASSERT_TRUE(run_tag_writes(TagWriteJob{root(), nullptr, nullptr}, {kSecondWrite, write_target::InPlace{}}));

  const auto newest = restore_from_backup(root());
  ASSERT_TRUE(newest) << core_error_message(newest.error());
  // A set with a sequence goes before one without, although the older set carries the later date.
  EXPECT_NE(newest->backup, first);
  EXPECT_TRUE(newest->skipped.empty());
  const auto oldest = restore_from_backup(root());
  ASSERT_TRUE(oldest) << core_error_message(oldest.error());
  EXPECT_EQ(oldest->backup, first);
  // All three files, since the first write covered them all and the undo just before brought two
  // of them back to its content.
  EXPECT_EQ(oldest->restored, 3u);
  expect_every_original_back(root(), before);
  EXPECT_FALSE(can_undo_in_place(root()));
}

// While a.wav is edited, the newer set gives back sub/b.wav and steps aside, so the set before it
// can be reached. That one restores sub/b.wav and sub/deep/c.wav and skips a.wav in turn.
TEST_F(TagUndo, AFileEditedSinceDoesntHoldBackTheWriteBeforeAndIsPutBackOnceItCanBe) {
  const auto before = test::tree_digest(root());
  const auto first = write(write_target::InPlace{}).folder;
  ASSERT_TRUE(run_tag_writes(TagWriteJob{root(), nullptr, nullptr}, {kSecondWrite, write_target::InPlace{}}));
  const auto second_a = slurp(root() / "a.wav");
  test::write_file(root() / "a.wav", "edited");

  const auto second = restore_from_backup(root());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->restored, 1u);
  EXPECT_EQ(second->skipped, std::vector<std::string>{"a.wav"});
  const auto earlier = restore_from_backup(root());
  ASSERT_TRUE(earlier);
  EXPECT_EQ(earlier->backup, first);
  EXPECT_EQ(earlier->restored, 2u);
  EXPECT_EQ(earlier->skipped, std::vector<std::string>{"a.wav"});
  EXPECT_FALSE(can_undo_in_place(root()));

  // Once the file is as the second write left it, both originals behind it come back in turn.
  test::write_file(root() / "a.wav", second_a);
  // The second set comes first again and gives a.wav the first write's content. Only then does
  // a.wav match the first set, which gives back the original, so each round restores one file.
  for (int undo = 0; undo < 2; ++undo) {
    const auto restored = restore_from_backup(root());
    ASSERT_TRUE(restored) << core_error_message(restored.error());
    EXPECT_EQ(restored->restored, 1u);
  }
  expect_every_original_back(root(), before);
  EXPECT_FALSE(can_undo_in_place(root()));
}

// The two writes have different roots, and each root keeps its own backup sets. The disc's files
// therefore have one step back in the disc's set and another in the album's.
TEST(TagUndoNested, WritesOnAFolderAndOnOneInsideItGiveEveryOriginalBackInTheOrderTheUserUndoes) {
  struct Case {
    std::string name;
    std::vector<std::string> undone;  // the folders undone in turn, relative to the album ("" is the album)
  };
  // In "outer first" the album's first undo restores only intro.wav, the disc's undo brings its
  // two files back to what the album's write left, and the album's second undo can then restore
  // those as well.
  const std::vector<Case> cases = {
      {"inner first", {"Disc 1", ""}},
      // The album's undo leaves the disc's files to the disc's write; once that is undone they come back too.
      {"outer first", {"", "Disc 1", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path album = dir.path() / "Album";
    test::tagged_wav(album, "intro.wav", kOld, 1);
    test::tagged_wav(album, "Disc 1/one.wav", kOld, 2);
    test::tagged_wav(album, "Disc 1/two.wav", kOld, 3);
    const auto before = test::tree_digest(album);
    // A lambda that returns nothing, so ASSERT can be used in it. A failed ASSERT leaves only the
    // lambda, not the test.
    const auto written = [](const fs::path& root, std::vector<WriteItem> items) {
      const auto result =
          run_tag_writes(TagWriteJob{root, nullptr, nullptr}, {std::move(items), write_target::InPlace{}});
      ASSERT_TRUE(result) << core_error_message(result.error());
    };
    written(album, {{"intro.wav", kNew}, {"Disc 1/one.wav", kNew}, {"Disc 1/two.wav", kNew}});
    // Has to come after the album's write: the disc's set then holds files with the album's tags,
    // not the untouched originals.
    written(album / "Disc 1", {{"one.wav", {{TagField::Title, "Disc"}}}, {"two.wav", {{TagField::Title, "Disc"}}}});

    for (const auto& folder : c.undone) {
      const fs::path root = folder.empty() ? album : album / folder;
      // Asked before each step, so the third step of "outer first" also shows that the album's set
      // is on offer again after the disc's undo.
      ASSERT_TRUE(can_undo_in_place(root)) << folder;
      const auto restored = restore_from_backup(root);
      ASSERT_TRUE(restored) << folder << ": " << core_error_message(restored.error());
    }
    expect_every_original_back(album, before);
    EXPECT_FALSE(can_undo_in_place(album));
    EXPECT_FALSE(can_undo_in_place(album / "Disc 1"));
  }
}

// Builds backup folders by hand and checks only which set is picked. The journals have no entries,
// so a set counts as open by its undone flag alone.
TEST(TagUndoSets, TheNewestOpenSetIsChosenBySequenceThenByTimeThenByItsNumber) {
  struct Set {
    std::string name;
    std::uint64_t created;
    bool undone;
    std::optional<std::uint64_t> sequence = std::nullopt;
  };
  struct Case {
    std::vector<Set> sets;
    std::optional<std::string> chosen;
  };
  // Numbers are compared as numbers: set-100-10 beats set-100-2, though as text it would sort
  // lower. The number decides only between equal dates, so set-90-5 loses to set-100. A set
  // already undone is passed over even when its sequence is the greatest.
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{{"set-100", 100, true}}, std::nullopt},
      {{{"set-100", 100, false}, {"set-100-1", 100, false}}, "set-100-1"},
      {{{"set-100-2", 100, false}, {"set-100-10", 100, false}}, "set-100-10"},
      {{{"set-200", 200, true}, {"set-100", 100, false}}, "set-100"},
      {{{"set-90-5", 90, false}, {"set-100", 100, false}}, "set-100"},
      {{{"set-100", 100, false}, {"damaged", 500, false}}, "set-100"},
      // The sequence holds whatever the clock said, and a set that has one is newer than any set that hasn't.
      {{{"set-500", 500, false, 1}, {"set-100", 100, false, 2}}, "set-100"},
      {{{"set-900", 900, false}, {"set-100", 100, false, 1}}, "set-100"},
      {{{"set-100", 100, true, 2}, {"set-900", 900, false, 1}}, "set-900"},
      {{{"set-100-1", 100, false, 3}, {"set-100", 100, false, 3}}, "set-100-1"},
  };
  for (const auto& c : cases) {
    TempDir root;
    const auto backups = root.path() / ".vorn-metadata-backup";
    fs::create_directories(backups);
    for (const auto& s : c.sets) {
      Journal journal;
      journal.created_unix = s.created;
      journal.undone = s.undone;
      journal.sequence = s.sequence;
      fs::create_directories(backups / s.name);
      // The journal is cut off in the middle, so the date in the table never reaches the disk.
      // Such a set must be passed over and not make the search fail.
      if (s.name == "damaged") {
        test::write_file(backups / s.name / "journal.json", "{\"version\": 1");
      } else {
        ASSERT_TRUE(write_journal(backups / s.name / "journal.json", journal));
      }
    }
    const auto found = can_undo_in_place(root.path());
    if (c.chosen) {
      ASSERT_TRUE(found) << *c.chosen;
      EXPECT_EQ(found->folder.filename(), *c.chosen);
    } else {
      EXPECT_FALSE(found);
    }
  }
}

TEST(TagUndoSets, ASetNameGivesTheNumberAfterItsSecondDash) {
  // A name without a second dash, with no number after it or with another first word gives 0. The
  // largest number that fits in 32 bits, 4294967295, is kept, while one more gives 0 and doesn't
  // wrap round.
  const std::vector<std::pair<std::string, std::uint32_t>> cases = {
      {"set-1700000000", 0}, {"set-1700000000-1", 1}, {"set-1700000000-999", 999},
      {"set-1-+7", 7},       {"set-1-x", 0},          {"set-1-", 0},
      {"other-1-5", 0},      {"set-1-4294967296", 0}, {"set-1-4294967295", 4294967295u},
  };
  for (const auto& [name, number] : cases) EXPECT_EQ(backup_set_suffix(name), number) << name;
}

// Something planted at the staged name must not lead the restore to write into a file elsewhere.
// Unlike the filled folders used as obstacles above, a link can simply be removed, so all three
// files are restored.
TEST_F(TagUndo, ALinkPlantedAtTheHiddenNameTheRestoreCopiesThroughIsNotFollowed) {
  const auto before = slurp(root() / "a.wav");
  write(write_target::InPlace{});
  const fs::path victim = dir_.path() / "victim.txt";
  test::write_file(victim, "not yours");
  // Asked for after the write, so the numbers the write used are already behind the ones planted
  // here.
  const auto planted = next_staged_names(root(), "a.wav");
  for (const auto& link : planted) fs::create_symlink(victim, link);

  const auto restored = restore_from_backup(root());
  ASSERT_TRUE(restored) << core_error_message(restored.error());
  EXPECT_EQ(restored->restored, 3u);
  EXPECT_EQ(slurp(victim), "not yours");
  EXPECT_EQ(slurp(root() / "a.wav"), before);
  // The link at the name the restore took was removed, not written through.
  EXPECT_LT(std::ranges::count_if(planted, [](const fs::path& link) { return fs::is_symlink(link); }),
            static_cast<std::ptrdiff_t>(planted.size()));
}

}  // namespace
}  // namespace vorn::metadata
