/*
 * Checks collect_audit_trail, which merges the log with the records found in a folder, drops
 * records the log already accounts for, applies the query's bounds and returns the entries oldest
 * first. Most tests write a log with the program's own writer, put a real journal or build record
 * into a temporary folder where one is needed, and compare the summaries or sources that come
 * back. The order of those steps is part of what is tested: hiding comes before the time bounds,
 * and sorting before the cap. The last two tests cover reading the query itself from JSON, in the
 * forms accepted and the messages for those refused.
 */
#include "core/audit/trail.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/audit/log.hpp"
#include "core/base/clock.hpp"
#include "core/base/text.hpp"
#include "core/daw/daw.hpp"
#include "core/os/file.hpp"
#include "core/session/record.hpp"
#include "core/tidy/journal.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::audit {
namespace {

namespace fs = std::filesystem;

// Fills the fields the trail tests don't vary. Files, details and maker stay empty, and the source
// is Log, as it is for an entry read back from a log.
AuditEntry entry_at(std::int64_t at, AuditAction action, std::string folder, std::string summary,
                    std::optional<std::string> output = std::nullopt) {
  return {at, action, std::move(folder), std::move(summary), std::move(output), 0, {}, "", AuditSource::Log};
}

// A log holding `entries`, in order, written as the program appends them.
fs::path log_of(const test::TempDir& dir, const std::vector<AuditEntry>& entries) {
  const fs::path log = dir / "audit-log.jsonl";
  // Each call appends one line, so the order in the file is the order of the list, which the tests
  // on equal times depend on.
  for (const auto& entry : entries) EXPECT_TRUE(audit_entry_json(log, entry));
  return log;
}

std::vector<std::string> summaries(const std::vector<AuditEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.summary);
  return out;
}

TEST(AuditTrail, EachFilterKeepsWhatItSays) {
  test::TempDir dir;
  // The times sit on both sides of the bounds 100 and 200, so a bound that is off by one changes
  // the result.
  const auto log = log_of(dir, {
                                   entry_at(99, AuditAction::Tidy, "/m/A", "at 99"),
                                   entry_at(100, AuditAction::Build, "/m/A", "at 100"),
                                   entry_at(199, AuditAction::Tidy, "/m/B", "at 199"),
                                   entry_at(200, AuditAction::MakeItPass, "/m/B", "at 200"),
                               });
  struct Case {
    std::string name;
    AuditQuery query;
    std::vector<std::string> kept;
  };
  // The start is included and the end is not: from 100 to 200 keeps 100 and 199 but drops 200, and
  // equal bounds keep nothing. An empty list of actions means no condition on them, and several
  // conditions must all hold.
  const Case cases[] = {
      {"no condition", {}, {"at 99", "at 100", "at 199", "at 200"}},
      {"from 100 to 200", {.from_unix = 100, .to_unix = 200}, {"at 100", "at 199"}},
      {"from equal to to", {.from_unix = 100, .to_unix = 100}, {}},
      {"only from", {.from_unix = 199}, {"at 199", "at 200"}},
      {"only to", {.to_unix = 100}, {"at 99"}},
      {"tidy only", {.actions = {AuditAction::Tidy}}, {"at 99", "at 199"}},
      {"two actions", {.actions = {AuditAction::MakeItPass, AuditAction::Build}}, {"at 100", "at 200"}},
      {"an action none has", {.actions = {AuditAction::Other}}, {}},
      {"a bound and an action", {.from_unix = 100, .actions = {AuditAction::Tidy}}, {"at 199"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(summaries(collect_audit_trail(log, c.query)), c.kept);
  }
}

TEST(AuditTrail, APathLiesInAFolderPartByPart) {
  struct Case {
    std::string path;
    std::string folder;
    bool inside;
  };
  // Paths are compared as text, by parts, so D:\Music2 is not in D:\Music although the text begins
  // the same. Either separator works, and doubled separators, "." parts and a trailing separator
  // are ignored. The letter case counts except in the drive letter. A folder contains itself, but
  // a parent doesn't lie in its child.
  const Case cases[] = {
      {"D:\\Music\\Album", "D:\\Music", true},
      {"D:\\Music", "D:\\Music", true},
      {"d:\\Music\\Out", "D:\\Music", true},
      {"D:/Music/Album", "D:\\Music\\", true},
      {"D:\\\\Music\\.\\Album", "D:\\Music", true},
      {"D:\\Music2", "D:\\Music", false},
      {"D:\\music\\Album", "D:\\Music", false},
      {"E:\\Music", "D:\\Music", false},
      {"D:\\", "D:\\Music", false},
      {"/music/Album/Mixes", "/music/Album", true},
      {"/music/./Album//", "/music/Album", true},
      {"/music/AB", "/music/A", false},
      {"/music", "/music/A", false},
      {"music/A", "/music", false},
      {"/anything", "/", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_lies_in(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
  }
}

TEST(AuditTrail, AFolderKeepsEntriesAboutItOrWritingIntoIt) {
  test::TempDir dir;
  const auto log =
      log_of(dir, {
                      entry_at(1, AuditAction::Build, "D:\\Music\\Album", "album"),
                      entry_at(2, AuditAction::Convert, "E:\\Elsewhere", "output inside", "d:\\Music\\Out"),
                      entry_at(3, AuditAction::Convert, "D:\\Music2", "sibling"),
                      entry_at(4, AuditAction::Convert, "E:\\Elsewhere", "output outside", "E:\\Out"),
                      entry_at(5, AuditAction::Tidy, "D:\\Music", "itself"),
                  });
  // A folder of another system: nothing on this disk to read records from, only the log.
  const AuditQuery query{.folder = fs::path("D:\\Music")};
  // The second entry is about a folder on E: and is kept only for its output, where the drive
  // letter differs in case. The sibling and the entry with its output elsewhere fail on both
  // paths.
  EXPECT_EQ(summaries(collect_audit_trail(log, query)), (std::vector<std::string>{"album", "output inside", "itself"}));
}

TEST(AuditTrail, TheLogsEntryForAnActionOnTheFolderHidesTheFoldersOwnRecordOfIt) {
  struct Case {
    std::string name;
    std::function<std::string(const fs::path&)> logged_folder;
    AuditAction logged_action;
    bool record_shown;
  };
  // A tidy record is hidden only when the log's folder text is exactly the folder's own and the
  // action is a tidy or an organise in place. A trailing separator or another letter case is
  // enough for both to be shown.
  const Case cases[] = {
      {"the same folder text", [](const fs::path& f) { return path_text(f); }, AuditAction::Tidy, false},
      {"another action", [](const fs::path& f) { return path_text(f); }, AuditAction::TidyUndo, true},
      {"a trailing separator", [](const fs::path& f) { return path_text(f) + "/"; }, AuditAction::Tidy, true},
      {"another letter case", [](const fs::path& f) { return unicode_upper(path_text(f)); }, AuditAction::Tidy, true},
      // Organising a library in place keeps its moves in the tidy journal: the folder was organised, never tidied.
      {"an organise in place", [](const fs::path& f) { return path_text(f); }, AuditAction::Organise, false},
      // Organised into a copy elsewhere: a tidy journal in the source is a tidy's.
      {"an organise into a copy", [](const fs::path& f) { return path_text(f); }, AuditAction::OrganiseUndo, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::TempDir folder;
    tidy::TidyLog journal;
    journal.moves.push_back({.asset_id = "1", .from = "a.wav", .to = "Audio/a.wav", .size = 1, .set_aside = false});
    ASSERT_TRUE(tidy::write_tidy_journal(folder / tidy::kTidyJournalName, journal, false));
    // Logged later than the journal was written: the log's word counts whatever the times. An organise in place
    // writes no folder of its own.
    const auto output =
        c.logged_action == AuditAction::Organise ? std::nullopt : std::optional<std::string>(path_text(folder.path()));
    // The output, where there is one, names the folder exactly. It keeps the logged entry in the
    // query even in the case where its folder text is in capitals, and it doesn't by itself hide
    // the tidy record.
    const auto log = log_of(
        dir, {entry_at(now_unix_secs() + 1000, c.logged_action, c.logged_folder(folder.path()), "logged", output)});
    const auto entries = collect_audit_trail(log, {.folder = folder.path()});
    std::vector<AuditSource> sources;
    for (const auto& entry : entries) sources.push_back(entry.source);
    if (c.record_shown) {
      // The folder's record comes first because the journal was written now and the logged entry
      // lies 1000 seconds ahead.
      EXPECT_EQ(sources, (std::vector{AuditSource::Folder, AuditSource::Log}));
    } else {
      EXPECT_EQ(sources, (std::vector{AuditSource::Log}));
    }
    // The log's entries hide records before the query's bounds apply: one the bound leaves out still hides.
    const auto bounded = collect_audit_trail(log, {.to_unix = now_unix_secs() + 500, .folder = folder.path()});
    // The bound of 500 seconds ahead lets the journal's time through and leaves out the logged
    // entry at 1000. A hidden record therefore gives an empty trail, and one that isn't hidden
    // stands alone.
    EXPECT_EQ(bounded.size(), c.record_shown ? 1u : 0u);
  }
}

// Stems sent keep a build record in the folder they write, which read alone says "written for another DAW": the
// log's entry for the job that wrote the folder says what it was.
TEST(AuditTrail, TheLogsEntryForTheJobThatWroteAFolderHidesTheFoldersBuildRecord) {
  test::TempDir dir;
  test::TempDir out;
  session::Manifest manifest;
  // Only a record by this maker gives an entry at all, so another name here would let the first
  // half pass for the wrong reason.
  manifest.created_by = std::string(session::kBuildRecordMaker);
  manifest.created_unix = 1700000000;
  manifest.source = "/music/Song";
  manifest.daw = daw::Daw::Other;
  manifest.sample_rate = 48000;
  manifest.files.push_back({"Stems/01 Song - Drums.wav", 4, {}});
  const auto text = session::serialize_manifest_pretty(manifest);
  ASSERT_TRUE(text);
  fs::create_directories(out / ".vorn");
  out.write(std::string(session::kBuildRecordPath), *text);

  // The entry is about /music/Song and reaches the folder through its output. For a build record
  // that match is enough, even though the actions differ.
  const auto sent =
      log_of(dir, {entry_at(1700000000, AuditAction::SendStems, "/music/Song", "Stems sent", path_text(out.path()))});
  const auto told = collect_audit_trail(sent, {.folder = out.path()});
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].action, AuditAction::SendStems);

  // With no log line for it, the folder's own record is all there is, and it is shown.
  test::TempDir other;
  // This entry neither concerns the folder nor writes into it, so the query drops it and it hides
  // nothing.
  const auto alone = collect_audit_trail(log_of(other, {entry_at(1700000000, AuditAction::Convert, "/music/Other",
                                                                 "Converted", "/music/Other (44.1 kHz)")}),
                                         {.folder = out.path()});
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].source, AuditSource::Folder);
}

TEST(AuditTrail, EqualTimesKeepTheLogFirstThenTheFoldersRecords) {
  test::TempDir dir;
  test::TempDir folder;
  tidy::TidyLog journal;
  journal.moves.push_back({.asset_id = "1", .from = "a.wav", .to = "b.wav", .size = 1, .set_aside = false});
  ASSERT_TRUE(tidy::write_tidy_journal(folder / tidy::kTidyJournalName, journal, false));
  // The time is read back from the disk so that the logged entries can share it to the second.
  const std::int64_t modified = os::file_modified_unix(folder / tidy::kTidyJournalName).value_or(0);
  // The build and the convert don't account for a tidy journal, so its record stays. The entry 5
  // seconds earlier is written between the two with equal times: it has to move to the front while
  // they keep their order.
  const auto log = log_of(dir, {entry_at(modified, AuditAction::Build, path_text(folder.path()), "second log"),
                                entry_at(modified - 5, AuditAction::Convert, path_text(folder.path()), "first"),
                                entry_at(modified, AuditAction::Convert, path_text(folder.path()), "third log")});
  const auto entries = collect_audit_trail(log, {.folder = folder.path()});
  std::vector<std::string> order = summaries(entries);
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ((std::vector<std::string>(order.begin(), order.begin() + 3)),
            (std::vector<std::string>{"first", "second log", "third log"}));
  // The record has the same time as two logged entries and still comes last.
  EXPECT_EQ(entries[3].source, AuditSource::Folder);
}

TEST(AuditTrail, KeepsTheNewestTwentyThousandOldestFirst) {
  test::TempDir dir;
  std::string text;
  // Written newest first: the sort, not the file order, decides which are kept.
  for (std::int64_t at = 20005; at >= 1; --at) {
    text += R"({"atUnix":)" + std::to_string(at) + R"(,"action":"convert","folder":"/m","summary":"s"})" + "\n";
  }
  const auto log = dir.write("audit-log.jsonl", text);
  const auto entries = collect_audit_trail(log, {});
  ASSERT_EQ(entries.size(), kAuditTrailCap);
  EXPECT_EQ(entries.front().at_unix, 6);
  EXPECT_EQ(entries.back().at_unix, 20005);
}

TEST(AuditTrail, WithoutAFolderNoRecordsAreRead) {
  test::TempDir dir;
  test::TempDir folder;
  tidy::TidyLog journal;
  journal.moves.push_back({.asset_id = "1", .from = "a.wav", .to = "b.wav", .size = 1, .set_aside = false});
  ASSERT_TRUE(tidy::write_tidy_journal(folder / tidy::kTidyJournalName, journal, false));
  EXPECT_TRUE(collect_audit_trail(dir / "no log.jsonl", {}).empty());
  // The same absent log now gives one entry, the folder's tidy record: a missing log doesn't stop
  // the records from being read.
  EXPECT_EQ(collect_audit_trail(dir / "no log.jsonl", {.folder = folder.path()}).size(), 1u);
}

TEST(AuditQueryReading, ReadsEveryFormTheCommandsTake) {
  struct Case {
    std::string json;
    AuditQuery query;
  };
  // A query may be an object or an array by position, and what is left out sets no condition. Null
  // does the same for the bounds and the folder. An action is a plain name or a map with that name
  // as its one key and null as the value. Unknown keys are ignored, and the largest signed 64-bit
  // number is still a valid bound.
  const Case cases[] = {
      {R"({})", {}},
      {R"([])", {}},
      {R"({"actions":[]})", {}},
      {R"({"fromUnix":null,"toUnix":null,"folder":null})", {}},
      {R"({"fromUnix":-5,"toUnix":9223372036854775807,"folder":"/m","note":1})",
       {.from_unix = -5, .to_unix = 9223372036854775807, .folder = fs::path("/m")}},
      {R"({"actions":["makeItPass",{"tidy":null}]})", {.actions = {AuditAction::MakeItPass, AuditAction::Tidy}}},
      {R"({"actions":["other"]})", {.actions = {AuditAction::Other}}},
      {R"([null,null,null,["deliveryCheck"]])", {.actions = {AuditAction::DeliveryCheck}}},
      {R"([1,2])", {.from_unix = 1, .to_unix = 2}},
  };
  for (const auto& c : cases) {
    const auto read = json::read_tree<AuditQuery>(nlohmann::json::parse(c.json));
    // A failed read ends the test here, with the reader's message, before the result is used.
    ASSERT_TRUE(read) << c.json << ": " << read.error().text();
    EXPECT_EQ(*read, c.query) << c.json;
  }
}

TEST(AuditQueryReading, RefusesWhatTheCommandsRefuse) {
  struct Case {
    std::string json;
    std::string reason;
  };
  // Where a log line is lenient, a query is strict: unknown action names, null for the list of
  // actions and a fifth array element are all refused. 18446744073709551615 parses as an unsigned
  // JSON number but doesn't fit the signed 64-bit bound, so it fails by value and not by type.
  const Case cases[] = {
      {R"({"actions":null})", "invalid type: null, expected a sequence"},
      {R"({"actions":[3]})", "expected string or map"},
      // A log line keeps an action it doesn't know as `other`; a query asking for one would get unrelated entries.
      {R"({"actions":["deliveryChecks"]})", "unknown variant `deliveryChecks`, expected one of"},
      {R"({"actions":["other","Build"]})", "unknown variant `Build`"},
      {R"({"actions":[{"teleport":null}]})", "unknown variant `teleport`"},
      {R"({"actions":[{}]})", "invalid value: map, expected map with a single key"},
      {R"({"actions":[{"build":true}]})", "invalid type: boolean `true`, expected unit"},
      {R"({"fromUnix":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"toUnix":18446744073709551615})", "invalid value: integer `18446744073709551615`, expected i64"},
      {R"({"folder":3})", "expected path string"},
      {R"([null,null,null,[],1])", "invalid length 5, expected fewer elements in array"},
      {R"(null)", "expected struct AuditQuery"},
  };
  for (const auto& c : cases) {
    const auto read = json::read_tree<AuditQuery>(nlohmann::json::parse(c.json));
    ASSERT_FALSE(read) << c.json;
    // Looks for the reason anywhere in the message, so the text around it, such as the list of
    // known actions, may change without breaking the test.
    EXPECT_NE(read.error().text().find(c.reason), std::string::npos) << c.json << ": " << read.error().text();
  }
}

}  // namespace
}  // namespace vorn::audit
