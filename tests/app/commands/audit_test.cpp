/*
 * Drives `audit_list` and `audit_export` through a dispatcher and compares answers, refusals and
 * written files with fixed text. The constructor registers the commands and puts a tidy journal
 * into a temporary music folder; the four log entries come only with log_entries, so a test can
 * also run without a log. send passes arguments as JSON, and listed reduces an answer to its
 * summaries. Both commands take the same query, so the filters tried on the list also decide what
 * an export holds.
 */
#include "app/commands/audit.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/context.hpp"
#include "app/store/audit.hpp"
#include "core/base/text.hpp"
#include "core/tidy/journal.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/pdf_tools.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The audit commands behind a dispatcher, with a private data folder whose log holds four entries about a folder
// of music that keeps a tidy journal of its own.
class AuditCommands : public ::testing::Test {
 protected:
  // The journal records one move, which a query about this folder answers as an entry that isn't
  // in the log. EXPECT_TRUE is used because the fatal ASSERT macros return from the function,
  // which a constructor doesn't allow.
  AuditCommands() {
    register_audit_commands(dispatcher_);
    music_ = fs::canonical(music_dir_.path());
    tidy::TidyLog journal;
    journal.moves.push_back(
        {.asset_id = "1", .from = "Kick.wav", .to = "Drums/Kick.wav", .size = 1, .set_aside = false});
    EXPECT_TRUE(tidy::write_tidy_journal(music_ / tidy::kTidyJournalName, journal, false));
  }

  // The entries set the folder filter apart: 100 lies under the music folder, 200 is elsewhere,
  // 300 only writes its output there, and 400 is about a sibling whose path is the music path plus
  // a 2, which a plain text-prefix comparison would let in. A failed ASSERT leaves only this
  // helper; the calling test goes on.
  void log_entries() {
    const auto log = audit_log_path();
    ASSERT_TRUE(log);
    const std::string music = path_text(music_);
    for (const AuditEntry& entry : {
             AuditEntry{100,
                        AuditAction::Build,
                        music + "/Session",
                        "bounced",
                        music + "/Session (Vorn Audio)",
                        3,
                        {"a.wav", "b.wav", "c.wav"},
                        "Vorn Audio 0.1.0",
                        AuditSource::Log},
             AuditEntry{200,
                        AuditAction::DeliveryCheck,
                        "/elsewhere/Delivery",
                        "checked",
                        std::nullopt,
                        0,
                        {},
                        "",
                        AuditSource::Log},
             AuditEntry{300,
                        AuditAction::Convert,
                        "/elsewhere/Stems",
                        "converted into music",
                        music + "/Converted",
                        2,
                        {},
                        "",
                        AuditSource::Log},
             AuditEntry{
                 400, AuditAction::Tidy, music + "2", "tidied the sibling", std::nullopt, 1, {}, "", AuditSource::Log},
         }) {
      ASSERT_TRUE(audit_entry_json(*log, entry));
    }
  }

  Answer send(std::string name, const Json& args) {
    return test::call_and_wait(dispatcher_, app_, std::move(name), args.dump());
  }

  // Keeps the order of the answer, so comparisons pin it too. A refusal is recorded as a failure
  // and yields an empty list, since a fatal ASSERT can't be used in a function that returns a
  // value.
  std::vector<std::string> listed(const Json& query) {
    const Answer answer = send("audit_list", {{"query", query}});
    EXPECT_TRUE(answer.ok) << answer.json;
    std::vector<std::string> summaries;
    if (!answer.ok) return summaries;
    for (const auto& entry : Json::parse(answer.json)) summaries.push_back(entry["summary"]);
    return summaries;
  }

  test::AppFolders folders_;
  test::TempDir music_dir_;
  test::TempDir out_;
  fs::path music_;
  AppContext app_;
  Dispatcher dispatcher_;
};

TEST_F(AuditCommands, ListAnswersTheEntriesEachQueryKeeps) {
  log_entries();
  const std::string tidied =
      "1 file moved or renamed in place (from the folder's tidy log; the time is when the log "
      "was last written)";
  struct Case {
    std::string name;
    Json query;
    std::vector<std::string> summaries;
  };
  // The bounds form a half-open range: fromUnix 200 keeps 200, 300 and 400, while toUnix 300 keeps
  // 100 and 200. An action may be a string or an object with one null member, and the answer stays
  // in time order although convert is named before build. An empty action list filters nothing, so
  // toUnix 101 alone leaves the entry at 100. The last case ends at 200 to drop the conversion at
  // 300 and the journal's entry, which is dated by the journal's last write.
  const Case cases[] = {
      {"everything", Json::object(), {"bounced", "checked", "converted into music", "tidied the sibling"}},
      {"the array form", Json::array(), {"bounced", "checked", "converted into music", "tidied the sibling"}},
      {"from, inclusive", {{"fromUnix", 200}}, {"checked", "converted into music", "tidied the sibling"}},
      {"to, exclusive", {{"toUnix", 300}}, {"bounced", "checked"}},
      {"actions", {{"actions", {"convert", {{"build", nullptr}}}}}, {"bounced", "converted into music"}},
      {"an empty action list", {{"actions", Json::array()}, {"toUnix", 101}}, {"bounced"}},
      {"a folder: its entries, those writing into it and its own records",
       {{"folder", path_text(music_)}},
       {"bounced", "converted into music", tidied}},
      {"a folder given with a trailing separator", {{"folder", path_text(music_) + "/"}, {"toUnix", 200}}, {"bounced"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listed(c.query), c.summaries);
  }
}

TEST_F(AuditCommands, ListAnswersEachEntryAsALogLineHoldsIt) {
  log_entries();
  const Answer answer = send("audit_list", {{"query", {{"toUnix", 101}}}});
  ASSERT_TRUE(answer.ok) << answer.json;
  const std::string music = path_text(music_);
  // Compared as raw text because parsing into nlohmann::json sorts the keys, which would hide a
  // change in their order. The entry at 100 is the one with all its fields filled.
  EXPECT_EQ(answer.json, "[{\"atUnix\":100,\"action\":\"build\",\"folder\":\"" + music +
                             "/Session\",\"summary\":\"bounced\",\"output\":\"" + music +
                             "/Session (Vorn Audio)\",\"files\":3,\"details\":[\"a.wav\",\"b.wav\",\"c.wav\"],"
                             "\"by\":\"Vorn Audio 0.1.0\",\"source\":\"log\"}]");
  // Two entries are tidies, but the one at 400 belongs to the sibling folder, so only the one read
  // from the journal is left. Its single detail is the journal's move, written as old name, arrow,
  // new name.
  const Answer folder = send("audit_list", {{"query", {{"folder", music}, {"actions", {"tidy"}}}}});
  ASSERT_TRUE(folder.ok) << folder.json;
  const Json entries = Json::parse(folder.json);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["source"], "folder");
  EXPECT_EQ(entries[0]["by"], "");
  EXPECT_EQ(entries[0]["details"], Json::array({"Kick.wav \u2192 Drums/Kick.wav"}));
}

TEST_F(AuditCommands, WithoutALogTheListIsEmptyAndTheExportHasNoEntries) {
  // log_entries isn't called here, and the query names no folder, so the music journal stays out
  // too. Having no log is a normal state: the list succeeds with an empty array.
  const Answer list = send("audit_list", {{"query", Json::object()}});
  ASSERT_TRUE(list.ok) << list.json;
  EXPECT_EQ(list.json, "[]");
  // The branding key is left out, which is accepted just like the null other tests send. With no
  // entries the file is still written, with its header alone, and the answer is the number of
  // entries, 0.
  const Answer exported =
      send("audit_export", {{"query", Json::object()}, {"path", path_text(out_ / "trail.csv")}, {"offsetMins", 0}});
  ASSERT_TRUE(exported.ok) << exported.json;
  EXPECT_EQ(exported.json, "0");
  EXPECT_EQ(test::slurp(out_ / "trail.csv"), "When,Action,Folder,What happened,Files,Output,By,Recorded in,Details\n");
}

TEST_F(AuditCommands, RefusesABadQueryBeforeReadingAnything) {
  struct Case {
    std::string name;
    Json args;
    std::string sentence;
  };
  // Here args is the whole argument object, so a missing query can be tried. The third case pairs
  // a valid action with an unknown one: the whole query is refused, not run with the part that was
  // understood. A null action list is an error, although an empty one is accepted as no filter.
  const Case cases[] = {
      {"no query", Json::object(),
       "invalid args `query` for command `audit_list`: command audit_list missing required key query"},
      {"actions null",
       {{"query", {{"actions", nullptr}}}},
       "invalid args `query` for command `audit_list`: invalid type: null, expected a sequence"},
      {"a name that is no action",
       {{"query", {{"actions", {"convert", "deliveryChecks"}}}}},
       "invalid args `query` for command `audit_list`: unknown variant `deliveryChecks`, expected one of `build`, "
       "`buildUndo`, `tidy`, `tidyUndo`, `organise`, `organiseUndo`, `sendStems`, `convert`, `metadataWrite`, "
       "`metadataUndo`, `deliveryCheck`, `batchCheck`, `watchCheck`, `proToolsSession`, `profileApplied`, "
       "`makeItPass`, `makeItPassUndo`, `cutdowns`, `cutdownsUndo`, `trackDetails`, `other`"},
      {"an empty folder", {{"query", {{"folder", ""}}}}, "That location isn't a full path Vorn can open."},
      {"a folder that isn't there",
       {{"query", {{"folder", path_text(music_ / "gone")}}}},
       "That folder or file can't be found. It may have been moved or the drive disconnected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::sentence(send("audit_list", c.args)), c.sentence);
  }
}

TEST_F(AuditCommands, ExportWritesTheListedEntriesAsCsvAndRecordsNothingOfItself) {
  log_entries();
  const Json query = {{"folder", path_text(music_)}};
  const fs::path target = out_ / "Trail.CSV";
  const Answer answer =
      send("audit_export", {{"query", query}, {"path", path_text(target)}, {"branding", nullptr}, {"offsetMins", 60}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "3");
  // A successful export grants its own path. The grant covers that file and not its neighbours in
  // the same folder.
  EXPECT_TRUE(app_.grants.allowed(target)) << "the page opens the export";
  EXPECT_FALSE(app_.grants.allowed(out_ / "Other.csv"));

  std::istringstream csv(test::slurp(target));
  std::vector<std::string> lines;
  for (std::string line; std::getline(csv, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u);
  // The entry at 100 is 00:01:40 UTC; with 60 minutes added it reads 01:01, seconds dropped. In
  // the same way 300 is 00:05:00 and becomes 01:05.
  EXPECT_TRUE(lines[1].starts_with("1970-01-01 01:01,Session bounced,")) << lines[1];
  EXPECT_NE(lines[1].find(",bounced,3,"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("a.wav | b.wav | c.wav"), std::string::npos) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("1970-01-01 01:05,Files converted,")) << lines[2];
  EXPECT_NE(lines[3].find("The folder's own record"), std::string::npos) << lines[3];

  EXPECT_EQ(listed(query).size(), 3u);
}

// Entries months apart lie on both sides of a change for summer time: each is dated by the offset of its own
// instant, as the page lists it, not by the one of the moment of the export.
TEST_F(AuditCommands, ExportDatesEachEntryByTheClockAtItsInstant) {
  log_entries();
  const Json query = {{"folder", path_text(music_)}};
  const fs::path target = out_ / "Trail.csv";
  // Each pair is the instant from which an offset holds and that offset in minutes. The entry at
  // 100 falls in the first span, so 00:01 becomes 01:01; the one at 300 lies past 250, so 00:05
  // becomes 02:05. offsetMins alone would put the first at 02:01, so the changes take precedence
  // over it.
  const Json changes = Json::array({Json::array({0, 60}), Json::array({250, 120})});
  const Answer answer = send("audit_export", {{"query", query},
                                              {"path", path_text(target)},
                                              {"branding", nullptr},
                                              {"offsetMins", 120},
                                              {"offsetChanges", changes}});
  ASSERT_TRUE(answer.ok) << answer.json;
  const std::string csv = test::slurp(target);
  EXPECT_NE(csv.find("\n1970-01-01 01:01,Session bounced,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\n1970-01-01 02:05,Files converted,"), std::string::npos) << csv;

  struct Case {
    Json changes;
    std::string sentence;
  };
  // Two changes at the same instant are refused too, so the times must strictly increase.
  // offsetMins is valid in each case, which leaves the changes as the reason for the refusal.
  const Case refused[] = {
      {Json::array({Json::array({0, 60}), Json::array({0, 120})}), "The clock's changes must be in time order."},
      {Json::array({Json::array({5})}), "Each change of the clock is an instant and an offset in minutes."},
      {Json::array({Json::array({0, 2000})}),
       "The time zone offset must be between -840 and 840 minutes (14 hours either side of UTC), not 2000."},
  };
  for (const auto& c : refused) {
    const fs::path other = out_ / "Refused.csv";
    EXPECT_EQ(test::sentence(send("audit_export", {{"query", query},
                                                   {"path", path_text(other)},
                                                   {"branding", nullptr},
                                                   {"offsetMins", 60},
                                                   {"offsetChanges", c.changes}})),
              c.sentence);
    EXPECT_FALSE(fs::exists(other));
  }
}

TEST_F(AuditCommands, ExportLeavesAReadOnlyFileAsItWas) {
  const fs::path target = out_ / "Signed off.csv";
  std::ofstream(target) << "the trail as signed off";
  constexpr auto kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(target, kReadOnly, fs::perm_options::replace);

  // On POSIX systems a rename over a file needs write access to the folder, not to the file, so
  // the read-only mark alone wouldn't stop a replacement. The command has to look at the file's
  // own permissions and refuse.
  EXPECT_EQ(test::sentence(send(
                "audit_export",
                {{"query", Json::object()}, {"path", path_text(target)}, {"branding", nullptr}, {"offsetMins", 0}})),
            "Couldn't save the audit trail: that file is read-only, so Vorn won't replace it. Make it writable "
            "first, or save under another name.");
  EXPECT_EQ(test::slurp(target), "the trail as signed off");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, kReadOnly);
}

TEST_F(AuditCommands, ExportWritesAPdfWithTheBrandingGiven) {
  log_entries();
  const fs::path target = out_ / "trail.pdf";
  const Json branding = {{"name", "Northern Studio"}, {"accent", "#2255aa"}, {"creditVorn", false}};
  const Answer answer = send("audit_export", {{"query", {{"actions", {"build", "deliveryCheck"}}}},
                                              {"path", path_text(target)},
                                              {"branding", branding},
                                              {"offsetMins", 0}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "2");
  const std::string pdf = test::slurp(target);
  EXPECT_TRUE(test::qpdf_accepts(pdf));
  const std::string text = test::pdf_text_of(pdf);
  // The PDF is searched as extracted text, because its raw bytes may be compressed. creditVorn is
  // false, yet Vorn Audio 0.1.0 must appear: it is the program recorded in the build entry.
  for (const std::string_view shown : {"Northern Studio", "Everything Vorn has recorded", "Session bounced",
                                       "Delivery checked", "Folder: /elsewhere/Delivery", "Vorn Audio 0.1.0"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  }
  EXPECT_EQ(text.find("Files converted"), std::string::npos);
}

TEST_F(AuditCommands, AFailedExportSaysWhyAndLeavesTheChosenFileAsItWas) {
  log_entries();
  const fs::path kept = out_.write("trail.csv", "an earlier export");
  const fs::path kept_txt = out_.write("trail.txt", "notes");
  struct Case {
    std::string name;
    std::string path;
    std::string starts;
  };
  const Case cases[] = {
      {"a name that isn't csv or pdf", path_text(kept_txt), "The audit trail is saved as CSV or PDF."},
      {"a name without an extension", path_text(out_ / "trail"), "The audit trail is saved as CSV or PDF."},
      {"not a full path", "trail.csv", "That location isn't a full path Vorn can save to."},
      {"a folder that isn't there", path_text(out_ / "gone" / "trail.csv"),
       "That folder can't be found. It may have been moved or the drive disconnected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = send("audit_export", {{"query", Json::object()}, {"path", c.path}, {"offsetMins", 0}});
    EXPECT_TRUE(test::sentence(answer).starts_with(c.starts)) << answer.json;
  }
  {
    SCOPED_TRACE("the drive fills part-way through the write");
    // The lambda confines limit to this one call: it is destroyed when the answer is returned,
    // before the checks below run. The export already at this path has to survive, so an
    // unfinished write must not go into the chosen file itself.
    const Answer answer = [&] {
      test::FileSizeLimit limit(16);
      return send("audit_export", {{"query", Json::object()}, {"path", path_text(kept)}, {"offsetMins", 0}});
    }();
    EXPECT_TRUE(test::sentence(answer).starts_with("Couldn't save the audit trail: ")) << answer.json;
  }
  EXPECT_EQ(test::slurp(kept), "an earlier export");
  EXPECT_EQ(test::slurp(kept_txt), "notes");
  EXPECT_FALSE(fs::exists(out_ / "trail"));

  // offsetMins has no default, unlike branding: leaving it out refuses the export even with a good
  // query and path.
  EXPECT_EQ(test::sentence(send("audit_export", {{"query", Json::object()}, {"path", path_text(kept)}})),
            "invalid args `offsetMins` for command `audit_export`: command audit_export missing required key "
            "offsetMins");
}

}  // namespace
}  // namespace vorn::app
