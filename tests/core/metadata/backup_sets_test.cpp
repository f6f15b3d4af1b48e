/*
 * Builds backup folders on disk and checks what backup_set_summaries reports for them. The tests
 * go through the real writers, create_backup_set and write_journal, then damage or vary the result
 * by hand. Each test works in its own TempDir, so no set is shared.
 */
#include "core/metadata/backup_sets.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/metadata/write_records.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::metadata {
namespace {

namespace fs = std::filesystem;

TEST(BackupSetSummaries, ReadsEachSetsJournalAndPassesOverTheRest) {
  test::TempDir root;
  const fs::path backups = backup_folder_of(root.path());
  const auto set = create_backup_set(backups, 1700000000);
  ASSERT_TRUE(set);
  // One entry is restored and the other isn't, yet both paths are expected in the summary:
  // rel_paths lists the journal's entries whatever their restored flag says.
  const Journal journal{.version = 1,
                        .created_unix = 1700000000,
                        .entries = {{.rel_path = "A/one.wav", .original_hash = "1", .new_hash = "2", .restored = true},
                                    {.rel_path = "two.flac", .original_hash = "3", .new_hash = "4", .restored = false}},
                        .undone = true};
  ASSERT_TRUE(write_journal(*set / kJournalName, journal));
  fs::create_directories(backups / "set-without-journal");
  fs::create_directories(backups / "set-damaged");
  // The text stops inside the entries array, so the JSON can't be parsed. The set must drop out of
  // the list without taking the good one along.
  std::ofstream(backups / "set-damaged" / kJournalName) << R"({"version":1,"createdUnix":5,"entries":[)";
  fs::create_directories(backups / "set-journal-is-a-folder" / kJournalName);
  std::ofstream(backups / "a stray file") << "x";

  EXPECT_EQ(backup_set_summaries(backups),
            (std::vector<BackupSetSummary>{
                {.created_unix = 1700000000, .undone = true, .rel_paths = {"A/one.wav", "two.flac"}}}));
  EXPECT_TRUE(backup_set_summaries(root / "no backups").empty());
}

TEST(BackupSetSummaries, ASetAnUndoWentOverIsUndoneWhileItKeepsTheOriginalOfAFileChangedSince) {
  struct Case {
    bool closed;
    bool tried;
    bool undone;
  };
  // The middle case matters most: the journal's own undone flag is false, but undo_tried alone
  // makes the summary say undone, although the entry still has restored = false.
  for (const auto& c : {Case{false, false, false}, Case{false, true, true}, Case{true, true, true}}) {
    test::TempDir root;
    const fs::path backups = backup_folder_of(root.path());
    const auto set = create_backup_set(backups, 1700000000);
    ASSERT_TRUE(set);
    Journal journal{.version = 1,
                    .created_unix = 1700000000,
                    .entries = {{.rel_path = "edited.wav", .original_hash = "1", .new_hash = "2", .restored = false}},
                    .undone = c.closed};
    journal.sequence = 1;
    journal.undo_tried = c.tried;
    ASSERT_TRUE(write_journal(*set / kJournalName, journal));
    const auto sets = backup_set_summaries(backups);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].undone, c.undone) << c.closed << c.tried;
  }
}

}  // namespace
}  // namespace vorn::metadata
