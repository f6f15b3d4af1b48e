/*
 * Checks how folder_audit_records turns the records kept in a folder into audit entries. The
 * helpers write a tidy journal, backup sets, a build record or a batch record into a temporary
 * folder with fixed counts and times, and each test reads the folder back and compares the entries
 * with what was put in. A record is found by its place and name in the folder, so a test steers
 * the result by which files exist and what they hold. Several tests overwrite a good record with a
 * damaged one in the same folder, so there the order of the statements matters.
 */
#include "core/audit/folder_records.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "core/batch/batch.hpp"
#include "core/batch/batch_json.hpp"
#include "core/json/json.hpp"
#include "core/metadata/write_records.hpp"
#include "core/session/record.hpp"
#include "core/tidy/journal.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::audit {
namespace {

namespace fs = std::filesystem;

// A tidy entry takes its time from the journal's modification time, so a test that expects an
// exact time has to pin it here, after the journal is written: a later write would move it again.
// The epoch of the file clock is up to the implementation, hence the conversion through from_sys
// instead of building a file time from the Unix seconds directly.
void set_modified(const fs::path& path, std::int64_t unix) {
  fs::last_write_time(path, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{unix}}));
}

// A tidy journal of `moves` moves, the first `aside` of them set aside, written by the tidy's own writer.
fs::path tidy_journal_in(const fs::path& folder, std::size_t moves, std::size_t aside,
                         std::string_view name = tidy::kTidyJournalName) {
  tidy::TidyLog log;
  for (std::size_t i = 0; i < moves; ++i) {
    // With 12 moves and 2 aside, moves 0 and 1 are marked set aside and 2 to 11 are not. The index
    // goes into both paths, so the first detail line of an entry can be foretold as the one for
    // Take 0.
    log.moves.push_back({.asset_id = std::to_string(i),
                         .from = "Take " + std::to_string(i) + ".wav",
                         .to = "Audio/Take " + std::to_string(i) + ".wav",
                         .size = 10,
                         .set_aside = i < aside});
  }
  const fs::path journal = folder / name;
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which doesn't compile in a
  // function that returns a path.
  EXPECT_TRUE(tidy::write_tidy_journal(journal, log, false));
  return journal;
}

// A backup set made as an in-place write makes it, its journal listing `files` files.
void backup_set_in(const fs::path& folder, std::uint64_t created, std::size_t files, bool undone) {
  // The same time goes to the set's creation and into its journal, so the two can't disagree about
  // when the set was made.
  const auto set = metadata::create_backup_set(metadata::backup_folder_of(folder), static_cast<std::int64_t>(created));
  // A fatal assertion leaves only this helper. The calling test goes on, and then fails on the
  // number of entries it finds.
  ASSERT_TRUE(set);
  metadata::Journal journal{.version = 1, .created_unix = created, .entries = {}, .undone = undone};
  for (std::size_t i = 0; i < files; ++i) {
    // Only the paths and their number show up in the entries checked below, so the hashes can be
    // any short text.
    journal.entries.push_back(
        {.rel_path = "Songs/" + std::to_string(i) + ".wav", .original_hash = "a", .new_hash = "b", .restored = false});
  }
  ASSERT_TRUE(metadata::write_journal(*set / metadata::kJournalName, journal));
}

// The maker is a parameter because it decides whether the record counts: the same manifest gives
// an entry for "Vorn" and none for "Kelm".
void build_record_in(const fs::path& folder, const fs::path& source, std::string created_by, std::size_t files) {
  session::Manifest manifest;
  manifest.created_by = std::move(created_by);
  manifest.created_unix = 1700000000;
  manifest.source = source;
  manifest.daw = daw::Daw::Reaper;
  manifest.sample_rate = 48000;
  for (std::size_t i = 0; i < files; ++i) manifest.files.push_back({"Audio/" + std::to_string(i) + ".wav", 4, {}});
  const auto text = session::serialize_manifest_pretty(manifest);
  ASSERT_TRUE(text);
  // An output stream creates no directories, so the folder has to exist before the record is
  // opened.
  fs::create_directories(folder / ".vorn");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes it: the
  // record is complete on disk when the helper returns.
  std::ofstream(folder / session::kBuildRecordPath) << *text;
}

delivery::BatchItem batch_item(std::string name, std::string verdict) {
  delivery::BatchItem item;
  // Has to come before the name is moved into the item, since the moved-from string no longer has
  // a value to rely on.
  item.folder = "/deliveries/" + name;
  item.name = std::move(name);
  item.verdict = std::move(verdict);
  return item;
}

// A batch record as a batch run writes it.
void batch_record_in(const fs::path& folder, std::vector<delivery::BatchItem> items) {
  delivery::BatchResult result;
  result.out_dir = folder;
  result.items = std::move(items);
  result.spec_name = "Broadcast";
  result.spec_revision = 3;
  result.started_unix = 1700000500;
  // The counts are set by hand, not tallied from the verdicts. An empty batch therefore still says
  // 1 passed, and the test expects that in its summary: the summary repeats the record's counts
  // instead of working them out from the items.
  result.passed = 1;
  // The size is asked of result.items, since the parameter has been moved from. Two items give 1
  // failed, one or none gives 0.
  result.failed = result.items.size() > 1 ? 1 : 0;
  const auto text = json::write_indented(result);
  ASSERT_TRUE(text);
  std::ofstream(folder / delivery::kBatchRecordName) << *text;
}

TEST(FolderAuditRecords, ATidyJournalGivesOneEntryCountingMovesAndThoseSetAside) {
  struct Case {
    std::size_t moves;
    std::size_t aside;
    std::string summary;
  };
  // The cases cover the plural and the singular of "file", the set-aside part that is left out
  // when the number is 0, and a journal with more moves than an entry lists.
  const Case cases[] = {
      {12, 2,
       "12 files moved or renamed in place, 2 of them set aside (from the folder's tidy log; the time is when the "
       "log was last written)"},
      {1, 0,
       "1 file moved or renamed in place (from the folder's tidy log; the time is when the log was last written)"},
      {250, 1,
       "250 files moved or renamed in place, 1 of them set aside (from the folder's tidy log; the time is when the "
       "log was last written)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary);
    test::TempDir folder;
    // The journal is written first, as the argument, and its time is set afterwards, so 1600000000
    // is what the reader finds.
    set_modified(tidy_journal_in(folder.path(), c.moves, c.aside), 1600000000);
    const auto entries = folder_audit_records(folder.path());
    ASSERT_EQ(entries.size(), 1u);
    const AuditEntry& entry = entries[0];
    EXPECT_EQ(entry.action, AuditAction::Tidy);
    EXPECT_EQ(entry.summary, c.summary);
    EXPECT_EQ(entry.at_unix, 1600000000);
    EXPECT_EQ(entry.folder, path_text(folder.path()));
    EXPECT_EQ(entry.output, std::nullopt);
    EXPECT_EQ(entry.files, c.moves);
    // Details stop at 200 while the file count doesn't: 250 moves give files 250 and 200 lines, 12
    // moves give 12 of both. The template argument is spelled out because std::min can't deduce
    // one type from a size and an int.
    EXPECT_EQ(entry.details.size(), std::min<std::size_t>(c.moves, 200));
    EXPECT_EQ(entry.details.front(), "Take 0.wav \u2192 Audio/Take 0.wav");
    EXPECT_EQ(entry.by, "");
    EXPECT_EQ(entry.source, AuditSource::Folder);
  }
}

// The journal under the current name holds 3 moves and the one under the older name 5, so the file
// count of the entry tells which of the two was read.
TEST(FolderAuditRecords, TheTidyJournalIsFoundUnderItsNameOrTheOlderOne) {
  struct Case {
    std::string name;
    bool current;
    bool legacy;
    bool current_is_folder;
    std::optional<std::uint64_t> files;  // the moves of the journal read, none for no entry
  };
  const Case cases[] = {
      {"both names: the current one is read", true, true, false, 3},
      {"only the older name", false, true, false, 5},
      {"a folder under the current name: the older name is tried", false, true, true, 5},
      {"neither", false, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir folder;
    if (c.current) tidy_journal_in(folder.path(), 3, 0);
    if (c.legacy) tidy_journal_in(folder.path(), 5, 0, tidy::kLegacyTidyJournalName);
    // A directory in the journal's place shows that the name existing isn't enough to stop the
    // search: the older name still has to be tried.
    if (c.current_is_folder) fs::create_directories(folder / tidy::kTidyJournalName);
    const auto entries = folder_audit_records(folder.path());
    // The case without an entry ends here, because the checks below read the first entry.
    if (!c.files) {
      EXPECT_TRUE(entries.empty());
      continue;
    }
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].files, *c.files);
  }
}

TEST(FolderAuditRecords, AJournalWithoutMovesOrDamagedGivesNoTidyEntry) {
  test::TempDir folder;
  // This journal is well formed and just lists no moves, so what is left out is an entry that
  // would report 0 files.
  tidy_journal_in(folder.path(), 0, 0);
  EXPECT_TRUE(folder_audit_records(folder.path()).empty());
  // The cut-off text replaces the valid journal under the same name. No entry and no exception is
  // expected, the same outcome as for the empty journal.
  folder.write(tidy::kTidyJournalName, "{\"version\":1,\"moves\":[");
  EXPECT_TRUE(folder_audit_records(folder.path()).empty());
}

// A run cut short (the program closed or killed mid-tidy) lists its share in `moves` already, though the folder
// goes back to the journal it had before: the trail counts only what the journal held before that run.
TEST(FolderAuditRecords, ATidyCutShortCountsOnlyWhatWasDoneBeforeIt) {
  const tidy::TidyMove kick{
      .asset_id = "k", .from = "kick.wav", .to = "Drums/Kick.wav", .size = 10, .set_aside = false};
  const tidy::TidyMove bass{.asset_id = "b", .from = "bass.wav", .to = "Bass/Bass.wav", .size = 10, .set_aside = false};
  tidy::TidyLog earlier;
  earlier.moves = {kick};
  // A running tidy carries the previous journal as text, so the earlier log is serialized here in
  // the form the `before` field takes.
  const std::string earlier_text = *json::write_indented(earlier);
  for (const bool had_earlier : {false, true}) {
    SCOPED_TRACE(had_earlier ? "after an earlier tidy" : "a first tidy");
    test::TempDir folder;
    tidy::TidyLog log;
    log.moves = had_earlier ? std::vector<tidy::TidyMove>{kick, bass} : std::vector<tidy::TidyMove>{bass};
    // After an earlier tidy the log lists kick and bass, the running part claims bass, and
    // `before` still holds the journal with kick alone. The entry must then report 1 file, not 2.
    // For a first tidy there is no `before`, so nothing counts as done and no entry appears.
    log.running = tidy::TidyRunning{.temp_prefix = ".vorn-tidy-1-",
                                    .moves = {bass},
                                    .before = had_earlier ? std::optional(earlier_text) : std::nullopt,
                                    .kind = ""};
    ASSERT_TRUE(tidy::write_tidy_journal(folder / tidy::kTidyJournalName, log, false));
    const auto entries = folder_audit_records(folder.path());
    if (!had_earlier) {
      EXPECT_TRUE(entries.empty());
      continue;
    }
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].files, 1u);
    EXPECT_EQ(entries[0].details, std::vector<std::string>{"kick.wav \u2192 Drums/Kick.wav"});
  }
}

TEST(FolderAuditRecords, BackupSetsGiveOneEntryEachOldestFirstAndSayWhenUndone) {
  test::TempDir folder;
  // Made in the order 300, 100, 200, so neither the order of creation nor its reverse gives the
  // expected 100, 200, 300.
  backup_set_in(folder.path(), 300, 2, false);
  backup_set_in(folder.path(), 100, 1, true);
  backup_set_in(folder.path(), 200, 450, false);
  // Neither a set without a journal nor one whose journal is damaged hides the others.
  fs::create_directories(metadata::backup_folder_of(folder.path()) / "set-empty");
  fs::create_directories(metadata::backup_folder_of(folder.path()) / "set-damaged");
  std::ofstream(metadata::backup_folder_of(folder.path()) / "set-damaged" / metadata::kJournalName) << "{\"version\"";

  const auto entries = folder_audit_records(folder.path());
  // Five set folders exist by now, and the two without a readable journal add nothing.
  ASSERT_EQ(entries.size(), 3u);
  std::vector<std::int64_t> times;
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.action, AuditAction::MetadataWrite);
    EXPECT_EQ(entry.folder, path_text(folder.path()));
    EXPECT_EQ(entry.source, AuditSource::Folder);
    times.push_back(entry.at_unix);
  }
  // The outer parentheses keep the commas of the braced list from being taken as separators
  // between the macro's arguments.
  EXPECT_EQ(times, (std::vector<std::int64_t>{100, 200, 300}));
  EXPECT_EQ(entries[0].summary, "Tags written into 1 file in place, originals backed up (since undone)");
  EXPECT_EQ(entries[0].details, (std::vector<std::string>{"Songs/0.wav"}));
  EXPECT_EQ(entries[1].summary, "Tags written into 450 files in place, originals backed up");
  EXPECT_EQ(entries[1].files, 450u);
  // The cap of 200 lines holds for backup sets too, while the summary and the file count keep the
  // full 450.
  EXPECT_EQ(entries[1].details.size(), 200u);
  EXPECT_EQ(entries[2].summary, "Tags written into 2 files in place, originals backed up");
}

TEST(FolderAuditRecords, ABuildRecordByVornGivesABounceEntryAboutItsSource) {
  test::TempDir folder;
  build_record_in(folder.path(), "/music/Session", "Vorn", 3);
  const auto entries = folder_audit_records(folder.path());
  ASSERT_EQ(entries.size(), 1u);
  const AuditEntry& entry = entries[0];
  EXPECT_EQ(entry.action, AuditAction::Build);
  EXPECT_EQ(entry.summary, "3 files written for REAPER (48000 Hz)");
  EXPECT_EQ(entry.at_unix, 1700000000);
  // A build entry is filed under the source named in the record, and the folder that was read
  // becomes its output. Nothing is created at /music/Session, so the path comes from the record's
  // text alone.
  EXPECT_EQ(entry.folder, "/music/Session");
  EXPECT_EQ(entry.output, path_text(folder.path()));
  EXPECT_EQ(entry.files, 3u);
  EXPECT_EQ(entry.details, (std::vector<std::string>{"Audio/0.wav", "Audio/1.wav", "Audio/2.wav"}));
}

TEST(FolderAuditRecords, NoBounceEntryForAnotherMakerAFixedCopyOrCutdowns) {
  {
    test::TempDir folder;
    // Same source and files as in the test above, so the maker's name alone accounts for the
    // missing entry.
    build_record_in(folder.path(), "/music/Session", "Kelm", 3);
    EXPECT_TRUE(folder_audit_records(folder.path()).empty());
  }
  {
    test::TempDir folder;
    build_record_in(folder.path(), "/music/Session", "Vorn", 3);
    // The build record is one that gives an entry by itself. The second record beside it takes
    // that entry away, and an empty object is enough for that.
    folder.write(kMakeItPassRecordPath, "{}");
    EXPECT_TRUE(folder_audit_records(folder.path()).empty());
  }
  {
    // Cutdowns keep a build record too: no bounce was made.
    test::TempDir folder;
    build_record_in(folder.path(), "/music/Session", "Vorn", 3);
    folder.write(std::string(kOwnCutdownsRecord), "{}");
    EXPECT_TRUE(folder_audit_records(folder.path()).empty());
  }
}

TEST(FolderAuditRecords, ABatchRecordListsEveryDelivery) {
  struct Case {
    std::vector<delivery::BatchItem> items;
    std::string summary;
  };
  const Case cases[] = {
      {{batch_item("Album", "Passed")},
       "1 delivery checked against Broadcast (revision 3): 1 passed, 0 failed, 0 couldn't be checked"},
      {{batch_item("Album", "Passed"), batch_item("EP", "Failed")},
       "2 deliveries checked against Broadcast (revision 3): 1 passed, 1 failed, 0 couldn't be checked"},
      {{}, "0 deliveries checked against Broadcast (revision 3): 1 passed, 0 failed, 0 couldn't be checked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary);
    test::TempDir folder;
    batch_record_in(folder.path(), c.items);
    const auto entries = folder_audit_records(folder.path());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].action, AuditAction::BatchCheck);
    EXPECT_EQ(entries[0].summary, c.summary);
    EXPECT_EQ(entries[0].at_unix, 1700000500);
    EXPECT_EQ(entries[0].output, path_text(folder.path()));
    // Deliveries are not counted as files, so the count stays 0 however many items the record
    // lists.
    EXPECT_EQ(entries[0].files, 0u);
    std::vector<std::string> details;
    // Each line is the item's name and its verdict as recorded, such as "EP: Failed", in the order
    // of the record.
    for (const auto& item : c.items) details.push_back(item.name + ": " + item.verdict);
    EXPECT_EQ(entries[0].details, details);
  }
}

TEST(FolderAuditRecords, EveryKindInOrderAndADamagedRecordLeavesTheOthers) {
  test::TempDir folder;
  tidy_journal_in(folder.path(), 2, 0);
  backup_set_in(folder.path(), 100, 1, false);
  build_record_in(folder.path(), "/music/Session", "Vorn", 1);
  batch_record_in(folder.path(), {batch_item("Album", "Passed")});
  // Reads the folder anew on each call, so the same check can run before and after the records are
  // damaged.
  auto actions = [&] {
    std::vector<AuditAction> out;
    for (const auto& entry : folder_audit_records(folder.path())) out.push_back(entry.action);
    return out;
  };
  // The order goes by kind, not by time: the tidy journal was written just now and still comes
  // before the backup set dated 100 and the records dated 1700000000 and 1700000500. Sorting by
  // time is left to whoever collects the entries.
  EXPECT_EQ(actions(),
            (std::vector{AuditAction::Tidy, AuditAction::MetadataWrite, AuditAction::Build, AuditAction::BatchCheck}));
  folder.write(delivery::kBatchRecordName, "{\"items\":");
  // An empty array is valid JSON but not a manifest, so this record fails by its shape, whereas
  // the batch record above fails in parsing.
  folder.write(session::kBuildRecordPath, "[]");
  EXPECT_EQ(actions(), (std::vector{AuditAction::Tidy, AuditAction::MetadataWrite}));
}

TEST(FolderAuditRecords, AFolderWithoutRecordsGivesNothing) {
  test::TempDir folder;
  folder.write("Song.wav", "RIFF");
  EXPECT_TRUE(folder_audit_records(folder.path()).empty());
  // A folder that doesn't exist is treated like one without records: an empty list, not an error.
  EXPECT_TRUE(folder_audit_records(folder / "gone").empty());
}

}  // namespace
}  // namespace vorn::audit
