/*
 * Checks the audit log, a text file with one JSON value on each line, from both sides. Reading
 * goes through audit_log_entries for text and read_audit_log for a file, and passes over lines it
 * can't take while keeping the rest in file order. Writing goes through audit_entry_json, which
 * appends one line to the file and is checked both byte for byte and by reading the log back. The
 * two meet in the cut-short cases, where a new entry must stay readable after whatever an earlier
 * writer left behind.
 */
#include "core/audit/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace vorn::audit {
namespace {

namespace fs = std::filesystem;

// Holds just the four keys a line can't do without. The other sample line has all nine, so the
// pair covers both the defaults and the reading of each field.
constexpr std::string_view kFirst = R"({"atUnix":10,"action":"tidy","folder":"/m/A","summary":"first"})";
constexpr std::string_view kSecond =
    R"({"atUnix":20,"action":"build","folder":"/m/B","summary":"second","output":"/m/B out","files":3,)"
    R"("details":["a.wav"],"by":"Vorn Audio 1.0","source":"folder"})";

// The sample lines differ in their summaries, so comparing these alone shows which lines were kept
// and in what order.
std::vector<std::string> summaries(const std::vector<AuditEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.summary);
  return out;
}

TEST(AuditLogReading, OneDamagedLineIsPassedOverAndTheLinesAroundItStillRead) {
  struct Case {
    std::string name;
    std::string damaged;
  };
  // Some of these are sound JSON and fail only by type or range. 1700000000.0 is a whole number
  // but written as a fraction, and 9223372036854775808 is one more than a signed 64-bit integer
  // holds. A lenient parser might also keep the last of two equal keys, where here the whole line
  // is dropped.
  const Case cases[] = {
      {"plain words", "this is not JSON"},
      {"no summary", R"({"atUnix":5,"action":"tidy","folder":"/m"})"},
      {"a source that is a third word", R"({"atUnix":5,"action":"tidy","folder":"/m","summary":"s","source":"disk"})"},
      {"a key given twice", R"({"atUnix":5,"action":"tidy","folder":"/m","summary":"s","summary":"t"})"},
      {"a comma after the object", R"({"atUnix":5,"action":"tidy","folder":"/m","summary":"s"},)"},
      {"a time with a fraction", R"({"atUnix":1700000000.0,"action":"tidy","folder":"/m","summary":"s"})"},
      {"negative files", R"({"atUnix":5,"action":"tidy","folder":"/m","summary":"s","files":-1})"},
      {"null details", R"({"atUnix":5,"action":"tidy","folder":"/m","summary":"s","details":null})"},
      {"a time past 64 bits", R"({"atUnix":9223372036854775808,"action":"tidy","folder":"/m","summary":"s"})"},
      {"a folder that is a number", R"({"atUnix":5,"action":"tidy","folder":7,"summary":"s"})"},
      {"a byte that isn't UTF-8", "{\"atUnix\":5,\"action\":\"tidy\",\"folder\":\"/m\xff\",\"summary\":\"s\"}"},
      {"a cut-off line", R"({"atUnix":5,"action":"tidy","folder":"/m","sum)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The damaged line stands between two good ones, so the test fails both if reading stops at it
    // and if it swallows the line after it.
    const std::string text = std::string(kFirst) + "\n" + c.damaged + "\n" + std::string(kSecond) + "\n";
    EXPECT_EQ(summaries(audit_log_entries(text)), (std::vector<std::string>{"first", "second"}));
  }
}

TEST(AuditLogReading, ReadsEveryFieldAndFillsWhatALineLeavesOut) {
  const auto entries = audit_log_entries(std::string(kFirst) + "\n" + std::string(kSecond));
  ASSERT_EQ(entries.size(), 2u);
  // Keys left out become no output, 0 files, no details, an empty `by` and the source Log.
  EXPECT_EQ(entries[0],
            (AuditEntry{10, AuditAction::Tidy, "/m/A", "first", std::nullopt, 0, {}, "", AuditSource::Log}));
  EXPECT_EQ(
      entries[1],
      (AuditEntry{
          20, AuditAction::Build, "/m/B", "second", "/m/B out", 3, {"a.wav"}, "Vorn Audio 1.0", AuditSource::Folder}));
}

TEST(AuditLogReading, LineEndsBlankLinesAndOtherForms) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> summaries;
  };
  const std::string a = std::string(kFirst);
  const std::string b = std::string(kSecond);
  // A line may be an object or an array. In an array the position stands for the key, and trailing
  // values may be left out: four values give time, action, folder and summary. An unknown action
  // or key doesn't cost the line, unlike the wrong types in the test above.
  const Case cases[] = {
      {"line feeds", a + "\n" + b + "\n", {"first", "second"}},
      {"carriage returns before the line feeds", a + "\r\n" + b + "\r\n", {"first", "second"}},
      {"no line feed after the last line", a + "\n" + b, {"first", "second"}},
      {"blank and white-space lines", "\n" + a + "\n\n \t \n" + b + "\n\n", {"first", "second"}},
      {"white space around the object", "  " + a + " \t\n", {"first"}},
      {"an unknown action reads as other",
       R"({"atUnix":1,"action":"teleport","folder":"/m","summary":"moved"})"
       "\n",
       {"moved"}},
      {"a key the reader doesn't know",
       R"({"atUnix":1,"action":"tidy","folder":"/m","summary":"noted","note":[1]})",
       {"noted"}},
      {"the nine values as an array", R"([1,"tidy","/m","as array",null,2,["x"],"by","log"])", {"as array"}},
      {"the first four values as an array", R"([1,"tidy","/m","four"])", {"four"}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(summaries(audit_log_entries(c.text)), c.summaries);
  }
  // The summaries can't show what became of an unknown action, so it is checked here by itself.
  EXPECT_EQ(audit_log_entries(R"({"atUnix":1,"action":"teleport","folder":"/m","summary":"s"})")[0].action,
            AuditAction::Other);
  const auto four = audit_log_entries(R"([1,"tidy","/m","four"])");
  ASSERT_EQ(four.size(), 1u);
  EXPECT_EQ(four[0], (AuditEntry{1, AuditAction::Tidy, "/m", "four", std::nullopt, 0, {}, "", AuditSource::Log}));
}

TEST(AuditLogReading, AMissingOrUnreadableLogIsAnEmptyTrailAndReadingChangesNothing) {
  test::TempDir dir;
  EXPECT_TRUE(read_audit_log(dir / "absent.jsonl").empty());
  // A directory under the log's name exists but can't be read as a file, and it gives the same
  // empty trail as a missing one.
  fs::create_directories(dir / "folder.jsonl");
  EXPECT_TRUE(read_audit_log(dir / "folder.jsonl").empty());

  const std::string text = std::string(kFirst) + "\r\nnot json\n" + std::string(kSecond);
  const auto log = dir.write("audit-log.jsonl", text);
  EXPECT_EQ(read_audit_log(log).size(), 2u);
  // The carriage return, the damaged line and the missing last line feed are all still there:
  // reading neither repairs nor rewrites the log.
  EXPECT_EQ(test::slurp(log), text);
}

TEST(AuditLogWriting, WritesTheNineKeysInOrderAndReadsBack) {
  test::TempDir dir;
  // The folder "deeper" doesn't exist yet, so the first write has to create it.
  const auto log = dir / "deeper" / "audit-log.jsonl";
  // The values are picked for the places where writing can go wrong: a time before 1970,
  // backslashes, quotes, a tab, a letter outside ASCII and a control character.
  AuditEntry entry{-5,
                   AuditAction::MetadataUndo,
                   "C:\\Music\\Song",
                   "say \"hi\" \\ \t caf\u00e9 \x1f",
                   "/out",
                   7,
                   {"one", "two"},
                   "Vorn Audio 0.1.0",
                   AuditSource::Folder};
  ASSERT_TRUE(audit_entry_json(log, entry));
  ASSERT_TRUE(audit_entry_json(log, AuditEntry{1, AuditAction::Tidy, "/m", "s", std::nullopt, 0, {}, "", {}}));

  EXPECT_EQ(test::slurp(log),
            "{\"atUnix\":-5,\"action\":\"metadataUndo\",\"folder\":\"C:\\\\Music\\\\Song\","
            "\"summary\":\"say \\\"hi\\\" \\\\ \\t caf\u00e9 \\u001f\",\"output\":\"/out\",\"files\":7,"
            "\"details\":[\"one\",\"two\"],\"by\":\"Vorn Audio 0.1.0\",\"source\":\"log\"}\n"
            "{\"atUnix\":1,\"action\":\"tidy\",\"folder\":\"/m\",\"summary\":\"s\",\"output\":null,\"files\":0,"
            "\"details\":[],\"by\":\"\",\"source\":\"log\"}\n");
  const auto back = read_audit_log(log);
  ASSERT_EQ(back.size(), 2u);
  // The source is the one field that doesn't survive the round trip, so it is adjusted before the
  // whole entry is compared.
  entry.source = AuditSource::Log;
  EXPECT_EQ(back[0], entry);
}

TEST(AuditLogWriting, AnEntryAfterALineLeftCutShortStartsALineOfItsOwn) {
  struct Case {
    std::string name;
    std::string before;  // the log as an earlier writer left it
    std::vector<std::string> summaries;
  };
  const std::string whole = std::string(kFirst) + "\n";
  // After a cut-off line the new entry needs a line feed first, or both would merge into one
  // unreadable line. The same goes for a last line that ends in a bare carriage return.
  const Case cases[] = {
      {"a line cut short", whole + R"({"atUnix":5,"action":"tidy","fol)", {"first", "new"}},
      {"a whole last line", whole, {"first", "new"}},
      {"a last line with a carriage return only", std::string(kFirst) + "\r", {"first", "new"}},
      {"an empty log", "", {"new"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto log = dir.write("audit-log.jsonl", c.before);
    ASSERT_TRUE(audit_entry_json(log, AuditEntry{2, AuditAction::Tidy, "/m", "new", std::nullopt, 0, {}, "", {}}));
    EXPECT_EQ(summaries(read_audit_log(log)), c.summaries);
    // What was there stays byte for byte; the damaged line stays damaged.
    EXPECT_TRUE(test::slurp(log).starts_with(c.before));
  }
}

TEST(AuditLogWriting, KeepsTheFirstTwoHundredDetailsAndLeavesTheEntryAsItWas) {
  test::TempDir dir;
  AuditEntry entry{1, AuditAction::Cutdowns, "/m", "cut", std::nullopt, 250, {}, "", AuditSource::Log};
  for (int i = 0; i < 250; ++i) entry.details.push_back("file " + std::to_string(i));
  const AuditEntry before = entry;
  ASSERT_TRUE(audit_entry_json(dir / "log.jsonl", entry));
  // The cap applies to what is written, not to the caller's entry, which keeps its 250 details.
  EXPECT_EQ(entry, before);
  const auto back = read_audit_log(dir / "log.jsonl");
  ASSERT_EQ(back.size(), 1u);
  ASSERT_EQ(back[0].details.size(), 200u);
  EXPECT_EQ(back[0].details.back(), "file 199");
}

}  // namespace
}  // namespace vorn::audit
