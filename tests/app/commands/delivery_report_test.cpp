/*
 * Covers the two ways a delivery report leaves the program: as CSV text in the answer, and as an
 * HTML or PDF document written to a path. Both commands receive the whole report as JSON, so the
 * helpers serialise it and build the arguments around it. Beyond the content, the concern is the
 * disk: listings of the temporary folder taken before and after a call show that a refused or
 * failed export changes nothing and leaves no staged file. Tests share one fixture folder holding
 * a small delivery.
 */
#include "app/commands/delivery_report.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/register.hpp"
#include "app/context.hpp"
#include "core/documents/report_csv.hpp"
#include "core/json/json.hpp"
#include "core/os/partial_files.hpp"
#include "core/verdict/report_json.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/delivery_reports.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;

class DeliveryReportCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    register_commands(dispatcher_);
    fs::create_directories(delivery() / "Mixes");
    std::ofstream(delivery() / "Mixes" / "Song A.wav") << "audio";
  }

  fs::path delivery() const { return dir_.path() / "Album"; }

  // The mixed report, as checked in the delivery folder.
  delivery::DeliveryReport report() const {
    auto r = test::mixed_report();
    r.root = delivery();
    return r;
  }

  // Exports the mixed report to `path` with the branding given as JSON.
  Answer export_to(const std::string& path, const std::string& branding = "null") {
    const auto sent = json::write_compact(report());
    // If serialising fails, the test is marked as failed and null is sent in the report's place,
    // so no missing value is read.
    EXPECT_TRUE(sent.has_value());
    return test::call_and_wait(dispatcher_, app_, "delivery_export_document",
                               R"({"report":)" + sent.value_or("null") + R"(,"path":)" + nlohmann::json(path).dump() +
                                   R"(,"branding":)" + branding + R"(,"offsetMins":60})");
  }

  // Takes the report as text so that tests can send one that is damaged.
  Answer csv(const std::string& report_json) {
    return test::call_and_wait(dispatcher_, app_, "delivery_report_csv", R"({"report":)" + report_json + "}");
  }

  test::TempDir dir_;
  Dispatcher dispatcher_;
  AppContext app_;
};

TEST_F(DeliveryReportCommands, TheCsvOfAReportIsAnsweredAsTextAndNothingIsWritten) {
  const auto sent = json::write_compact(report());
  ASSERT_TRUE(sent.has_value());
  const auto before = test::tree_of(dir_.path());

  const Answer answer = csv(*sent);
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto text = nlohmann::json::parse(answer.json);
  ASSERT_TRUE(text.is_string());
  // The text made from the report after its trip through JSON must equal the text made directly,
  // so nothing the CSV shows may be lost on the way.
  EXPECT_EQ(text.get<std::string>(), delivery::report_csv(report()));
  // A cell beginning with "=" gets a leading apostrophe, so a spreadsheet shows it as text instead
  // of running it as a formula.
  EXPECT_NE(text.get<std::string>().find("'=HYPERLINK"), std::string::npos);
  EXPECT_EQ(test::tree_of(dir_.path()), before);
  EXPECT_EQ(csv(*sent), answer);  // the same report, the same text
}

TEST_F(DeliveryReportCommands, AReportThatDoesntReadIsRefusedWithOneSentence) {
  auto tree = nlohmann::json::parse(json::write_compact(report()).value_or("null"));
  tree.erase("notes");
  EXPECT_EQ(test::sentence(csv(tree.dump())),
            "invalid args `report` for command `delivery_report_csv`: missing field `notes`");
  // Starts from a whole report again; otherwise the missing notes could be reported in place of
  // the unknown outcome.
  tree = nlohmann::json::parse(json::write_compact(report()).value_or("null"));
  tree["results"][0]["outcome"] = "skipped";
  EXPECT_EQ(test::sentence(csv(tree.dump())),
            "invalid args `report` for command `delivery_report_csv`: unknown variant `skipped`, expected one of "
            "`pass`, `fail`, `warn`, `notChecked`");
  EXPECT_EQ(test::sentence(test::call_and_wait(dispatcher_, app_, "delivery_report_csv", "{}")),
            "invalid args `report` for command `delivery_report_csv`: command delivery_report_csv missing required "
            "key report");
}

// Reads every byte unchanged, as a PDF needs. A file that can't be opened gives an empty string,
// which fails the comparisons made with it.
std::string contents_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST_F(DeliveryReportCommands, TheExtensionInAnyLetterCaseChoosesTheDocument) {
  struct Case {
    std::string name;
    std::string_view starts;  // of the file written; empty: nothing is written
  };
  // Only what follows the last dot counts: "Album.final.Pdf" is a PDF, while "Report.pdf.txt" is a
  // text file and is refused.
  for (const auto& c : std::vector<Case>{
           {"Report.pdf", "%PDF-"},
           {"Report.PDF", "%PDF-"},
           {"Report.html", "<!doctype html>"},
           {"Report.htm", "<!doctype html>"},
           {"Report.HtMl", "<!doctype html>"},
           {"Album.final.Pdf", "%PDF-"},
           {"Report.txt", ""},
           {"Report", ""},
           {".pdf", ""},  // a name whose only dot comes first has no extension
           {"Report.pdf.txt", ""},
           {"Report.xhtml", ""},
       }) {
    const fs::path target = dir_.path() / c.name;
    // Taken afresh for each case, because the documents written by earlier cases stay in the
    // folder.
    const auto before = test::tree_of(dir_.path());
    const Answer answer = export_to(target.string());
    // Needs its own branch: any content starts with an empty string, so the check at the end of
    // the loop would prove nothing here.
    if (c.starts.empty()) {
      EXPECT_EQ(test::sentence(answer), "Reports are saved as HTML or PDF.") << c.name;
      EXPECT_EQ(test::tree_of(dir_.path()), before) << c.name;
      continue;
    }
    ASSERT_TRUE(answer.ok) << c.name << ": " << answer.json;
    EXPECT_EQ(answer.json, "null");
    EXPECT_TRUE(contents_of(target).starts_with(c.starts)) << c.name;
  }
}

TEST_F(DeliveryReportCommands, AnExportIsTheReportDatedNowWithTheBrandingGiven) {
  const fs::path page = dir_.path() / "Report.html";
  ASSERT_TRUE(export_to(page.string(), R"({"title":"Album QC","name":"Northside <Music>"})").ok);
  const std::string html = contents_of(page);
  EXPECT_NE(html.find("<title>Album \u2014 Album QC</title>"), std::string::npos);
  EXPECT_NE(html.find("Northside &lt;Music&gt;"), std::string::npos);
  // The subtitle ends with the time of the export at the offset given: " · checked 7 Mar 2026, 09:05".
  const std::string marker = " \u00b7 checked ";
  const auto checked = html.find(marker);
  ASSERT_NE(checked, std::string::npos);
  const auto start = checked + marker.size();
  // Cuts out the text from the marker to the end of the paragraph. The moment of export can't be
  // known beforehand, so only its form is matched, and the match must cover the whole text.
  const std::string when = html.substr(start, html.find("</p>", start) - start);
  EXPECT_TRUE(std::regex_match(when, std::regex(R"(\d{1,2} [A-Z][a-z]{2} \d{4}, \d{2}:\d{2})"))) << when;

  // Without a branding the report is Vorn's own.
  ASSERT_TRUE(export_to(page.string()).ok);
  EXPECT_NE(contents_of(page).find("<title>Album \u2014 Delivery report</title>"), std::string::npos);
}

TEST_F(DeliveryReportCommands, AnExportReplacesAnEarlierFileAndAFailedOneLeavesItAsItWas) {
  const fs::path target = dir_.path() / "Report.pdf";
  std::ofstream(target) << "the report of last week";
  ASSERT_TRUE(export_to(target.string()).ok);
  EXPECT_TRUE(contents_of(target).starts_with("%PDF-"));

  // The drive fills part-way through the new file: the earlier one stays, and nothing else is left.
  std::ofstream(target) << "the report of last week";
  // The limit lives only as long as this lambda. It is lifted once the answer is made, so the rest
  // of the test can write files again.
  const Answer failed = [&] {
    test::FileSizeLimit limit(512);
    return export_to(target.string());
  }();
  EXPECT_TRUE(test::sentence(failed).starts_with("Couldn't save the report: ")) << failed.json;
  EXPECT_EQ(contents_of(target), "the report of last week");
  EXPECT_EQ(test::tree_of(dir_.path()),
            (std::set<std::string>{"Album/", "Album/Mixes/", "Album/Mixes/Song A.wav", "Report.pdf"}));

  // A folder in the target's place stays a folder.
  const fs::path folder = dir_.path() / "Taken.html";
  // The inner folder makes the target non-empty, so its survival shows that the contents weren't
  // cleared to make room.
  fs::create_directories(folder / "inside");
  const Answer refused = export_to(folder.string());
  EXPECT_TRUE(test::sentence(refused).starts_with("Couldn't save the report: ")) << refused.json;
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
  EXPECT_EQ(test::tree_of(dir_.path()), (std::set<std::string>{"Album/", "Album/Mixes/", "Album/Mixes/Song A.wav",
                                                               "Report.pdf", "Taken.html/", "Taken.html/inside/"}))
      << "no staged file is left";
}

// A save puts a new file in the name's place, which the folder allows whatever the file's own mode says: a report
// someone locked to keep it as signed off must not be replaced, nor made writable.
TEST_F(DeliveryReportCommands, AReadOnlyFileInTheWayIsLeftAsItWas) {
  constexpr auto kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  for (const std::string name : {"Signed off.pdf", "Signed off.HTML"}) {
    const fs::path target = dir_.path() / name;
    std::ofstream(target) << "the report as signed off";
    fs::permissions(target, kReadOnly, fs::perm_options::replace);
    // Taken after the locked file exists, so the listing includes it and any extra name would be a
    // leftover.
    const auto before = test::tree_of(dir_.path());

    EXPECT_EQ(test::sentence(export_to(target.string())),
              "Couldn't save the report: that file is read-only, so Vorn won't replace it. Make it writable first, "
              "or save under another name.")
        << name;
    EXPECT_EQ(contents_of(target), "the report as signed off") << name;
    // Compares the full mode, 0444, so a save that unlocked the file and then gave up would be
    // noticed.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, kReadOnly) << name;
    EXPECT_EQ(test::tree_of(dir_.path()), before) << name << ": no staged file is left";
    // A refused export must not leave the path among those the app has been granted.
    EXPECT_FALSE(app_.grants.allowed(target)) << name;

    // Made writable again, it is replaced as any earlier report is.
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
    ASSERT_TRUE(export_to(target.string()).ok) << name;
    EXPECT_NE(contents_of(target), "the report as signed off") << name;
  }
}

TEST_F(DeliveryReportCommands, AnExportNeedsAFullPathInAFolderThatExists) {
  // The extension is a good one, so the relative path is the sole reason for the refusal.
  EXPECT_EQ(test::sentence(export_to("Report.pdf")), "That location isn't a full path Vorn can save to.");
  EXPECT_EQ(test::sentence(export_to((dir_.path() / "Gone" / "Report.pdf").string())),
            "That folder can't be found. It may have been moved or the drive disconnected.");
  // The path is looked at before the extension.
  EXPECT_EQ(test::sentence(export_to((dir_.path() / "Gone" / "Report.txt").string())),
            "That folder can't be found. It may have been moved or the drive disconnected.");
}

}  // namespace
}  // namespace vorn::app
