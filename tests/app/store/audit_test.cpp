/*
 * Checks the audit trail, a log with one JSON object on each line. The append functions find the
 * log in the app's data folder and return nothing, so their failures can be seen only on standard
 * error; audit_entry_json takes a path and returns the error to its caller. Tests compare a line
 * as text once its time is cut out, or read it back with json::read_text and look at the members.
 * Each test that appends through the app's own log path creates AppFolders first.
 */
#include "app/store/audit.hpp"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/clock.hpp"
#include "tests/support/app_folders.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using test::AppFolders;

// getline drops the newline and makes no extra empty line after the last one, so the size is the
// number of records. It would count an unfinished last line as well, which is why the first test
// checks the ending of the raw text.
std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::istringstream in(test::slurp(file));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The line with its time taken out, so that the rest can be compared as text.
std::string without_time(const std::string& line) {
  // {"atUnix":5,"action":"tidy"} becomes {"action":"tidy"}. A line that does not begin with atUnix
  // is returned whole, so a changed order of members fails the comparison.
  const auto comma = line.find(',');
  return line.starts_with(R"({"atUnix":)") && comma != std::string::npos ? "{" + line.substr(comma + 1) : line;
}

TEST(AuditAppend, TheFirstAppendMakesTheFolderAndTheLogWithOneWholeLine) {
  AppFolders folders;
  const auto log = folders.local_folder() / "audit-log.jsonl";
  // Not even the data folder exists yet, so the append has to create every folder above the log.
  ASSERT_FALSE(fs::exists(folders.data()));

  // The time is in whole seconds, so all three readings may be equal; the checks below therefore
  // include both ends.
  const auto before = now_unix_secs();
  append_audit_record(AuditAction::TidyUndo, "/music/Song", "Put 12 files back.", 12, std::nullopt);
  const auto after = now_unix_secs();

  const std::string text = test::slurp(log);
  ASSERT_TRUE(text.ends_with("}\n")) << text;
  const auto lines = lines_of(log);
  ASSERT_EQ(lines.size(), 1u);
  // Members without a value are written all the same: output as null, details as an empty list, by
  // as an empty string.
  EXPECT_EQ(without_time(lines[0]), R"({"action":"tidyUndo","folder":"/music/Song","summary":"Put 12 files back.",)"
                                    R"("output":null,"files":12,"details":[],"by":"","source":"log"})");
  const auto entry = json::read_text<AuditEntry>(lines[0]);
  ASSERT_TRUE(entry) << lines[0];
  EXPECT_GE(entry->at_unix, before);
  EXPECT_LE(entry->at_unix, after);
  EXPECT_EQ(entry->source, AuditSource::Log);
}

TEST(AuditAppend, LinesFollowEachOtherWithOutputAndEscapedTexts) {
  AppFolders folders;
  append_audit_record(AuditAction::Build, "/music/Song", "first", 3, fs::path("/music/Song (Vorn Audio)"));
  append_audit_record(AuditAction::Other, "/music/Song", "say \"hi\" \\ \t caf\u00e9 \x1f", 0, std::nullopt);

  const auto lines = lines_of(folders.local_folder() / "audit-log.jsonl");
  ASSERT_EQ(lines.size(), 2u);
  // The second literal needs its own delimiter x, because the path ends in )" and that would close
  // a plain raw string.
  EXPECT_EQ(without_time(lines[0]),
            R"({"action":"build","folder":"/music/Song","summary":"first",)"
            R"x("output":"/music/Song (Vorn Audio)","files":3,"details":[],"by":"","source":"log"})x");
  EXPECT_EQ(without_time(lines[1]),
            "{\"action\":\"other\",\"folder\":\"/music/Song\","
            "\"summary\":\"say \\\"hi\\\" \\\\ \\t caf\u00e9 \\u001f\",\"output\":null,"
            "\"files\":0,\"details\":[],\"by\":\"\",\"source\":\"log\"}");
}

TEST(AuditAppend, APathThatIsNotUtf8IsStillWrittenWithReplacementCharacters) {
  AppFolders folders;
  // 0xe4 opens a three-byte sequence in UTF-8, but an n follows, so that byte alone is replaced
  // and the n is kept.
  append_audit_record(AuditAction::Convert, fs::path("/music/B\xe4nd"), "converted", 1, fs::path("/out/\xff"));
  const auto lines = lines_of(folders.local_folder() / "audit-log.jsonl");
  ASSERT_EQ(lines.size(), 1u);
  const auto entry = json::read_text<AuditEntry>(lines[0]);
  ASSERT_TRUE(entry) << lines[0];
  EXPECT_EQ(entry->folder, "/music/B\uFFFDnd");
  EXPECT_EQ(entry->output, "/out/\uFFFD");
}

TEST(AuditAppend, KeepsTheFirstTwoHundredDetailLines) {
  AppFolders folders;
  std::vector<std::string> details;
  // Makes "file 0.wav" to "file 249.wav". The first 200 are kept, so the last one left is number
  // 199, while files still says 250.
  for (int i = 0; i < 250; ++i) details.push_back("file " + std::to_string(i) + ".wav");
  append_audit_record_with_files({.action = AuditAction::Cutdowns,
                                  .folder = "/music/Song",
                                  .summary = "made cutdowns",
                                  .files = 250,
                                  .output = std::nullopt,
                                  .details = details});

  const auto lines = lines_of(folders.local_folder() / "audit-log.jsonl");
  ASSERT_EQ(lines.size(), 1u);
  const auto entry = json::read_text<AuditEntry>(lines[0]);
  ASSERT_TRUE(entry) << lines[0];
  ASSERT_EQ(entry->details.size(), 200u);
  EXPECT_EQ(entry->details.front(), "file 0.wav");
  EXPECT_EQ(entry->details.back(), "file 199.wav");
  EXPECT_EQ(entry->files, 250u);
}

TEST(AuditAppend, ALogThatCantBeWrittenOrFoundIsPassedOverSilently) {
  AppFolders folders;
  const auto log = folders.local_folder() / "audit-log.jsonl";
  // A folder with the log's own name cannot be opened for writing. It must still be there
  // afterwards, not cleared away to make room.
  fs::create_directories(log / "in the way");
  append_audit_record(AuditAction::Tidy, "/music/Song", "tidied", 4, std::nullopt);
  EXPECT_TRUE(fs::is_directory(log / "in the way"));

  // Without HOME and XDG_DATA_HOME there is no log path at all, and the append has to return
  // without throwing.
  for (const char* name : {"HOME", "XDG_DATA_HOME"}) folders.set(name, {});
  EXPECT_FALSE(audit_log_path());
  append_audit_record(AuditAction::Tidy, "/music/Song", "tidied", 4, std::nullopt);
}

TEST(AuditAppend, AnEntryThatCantBeWrittenIsToldOnStandardError) {
  AppFolders folders;
  fs::create_directories(folders.local_folder() / "audit-log.jsonl" / "in the way");
  ::testing::internal::CaptureStderr();
  append_audit_record(AuditAction::Tidy, "/music/Song", "tidied", 4, std::nullopt);
  const std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(told.starts_with("vorn-audio: couldn't record this in the audit trail: ")) << told;
  EXPECT_NE(told.find("audit-log.jsonl"), std::string::npos) << told;

  ::testing::internal::CaptureStderr();
  // The first append fails and the one after the folder is removed succeeds. One line in all means
  // that a second failure in the same process is told again, and that success says nothing.
  append_audit_record(AuditAction::Tidy, "/music/Other", "tidied", 4, std::nullopt);
  fs::remove_all(folders.local_folder() / "audit-log.jsonl");
  append_audit_record(AuditAction::Tidy, "/music/Other", "tidied", 4, std::nullopt);
  const std::string second = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 1) << second;
}

TEST(AuditEntryJson, ReportsWhyItCouldNotAppend) {
  test::TempDir dir;
  dir.write("file", "x");
  // "file" is a regular file, so no folder can be made below it and the append fails before there
  // is a log to open.
  const auto blocked =
      audit_entry_json(dir / "file" / "audit-log.jsonl", AuditEntry::create(AuditAction::Tidy, "/m", "tidied"));
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().is<error::Io>());

  const auto written =
      audit_entry_json(dir / "deeper" / "still" / "log.jsonl", AuditEntry::create(AuditAction::Tidy, "/m", "tidied"));
  EXPECT_TRUE(written);
  EXPECT_EQ(lines_of(dir / "deeper" / "still" / "log.jsonl").size(), 1u);
}

// Only the time, action, folder and summary are required; the rest take defaults, such as 0 files
// and the log as source.
TEST(AuditEntryJson, ReadsLinesOfEveryAgeAndRefusesBrokenOnes) {
  const auto minimal = json::read_text<AuditEntry>(R"({"atUnix":5,"action":"tidy","folder":"/m","summary":"s"})");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(*minimal, (AuditEntry{5, AuditAction::Tidy, "/m", "s", std::nullopt, 0, {}, "", AuditSource::Log}));

  // An unknown action reads as Other, an unknown member is passed over and a time before 1970 is
  // accepted, so such a line is not lost.
  const auto newer = json::read_text<AuditEntry>(
      R"({"atUnix":-1,"action":"teleport","folder":"/m","summary":"s","source":"folder","extra":1})");
  ASSERT_TRUE(newer);
  EXPECT_EQ(newer->action, AuditAction::Other);
  EXPECT_EQ(newer->source, AuditSource::Folder);
  EXPECT_EQ(newer->at_unix, -1);

  // Refused in turn: a missing summary, an unknown source, which unlike an unknown action has no
  // fallback, a member given twice, and text after the object.
  for (const std::string_view broken : {
           R"({"atUnix":5,"action":"tidy","folder":"/m"})",
           R"({"atUnix":5,"action":"tidy","folder":"/m","summary":"s","source":"disk"})",
           R"({"atUnix":5,"atUnix":6,"action":"tidy","folder":"/m","summary":"s"})",
           R"({"atUnix":5,"action":"tidy","folder":"/m","summary":"s"},)",
       }) {
    EXPECT_FALSE(json::read_text<AuditEntry>(broken)) << broken;
  }
}

}  // namespace
}  // namespace vorn::app
