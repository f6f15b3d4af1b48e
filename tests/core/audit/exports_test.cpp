/*
 * Checks how audit entries become a CSV or PDF trail and how that trail is saved. The first tests
 * pass entries in memory to the builders and compare CSV strings, or the text taken back out of a
 * PDF. The AuditExport tests start from a log on disk and go through export_audit_trail, which
 * filters the entries, picks the format from the target's extension and must leave an existing
 * target alone if it fails. Times are fixed Unix seconds and the UTC offset is passed in minutes,
 * so the expected text doesn't depend on the machine's time zone.
 */
#include "core/audit/exports.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/audit/log.hpp"
#include "core/base/error.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/pdf_tools.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::audit {
namespace {

namespace fs = std::filesystem;

// 2025-03-03 14:05 UTC.
constexpr std::int64_t kMarch3 = 1741010700;

// The file count is taken from the details. Braced initialisers are evaluated in order, so
// details.size() is read before the next one moves the vector away; the arguments of a plain
// function call would give no such promise.
AuditEntry entry_of(AuditAction action, AuditSource source, std::vector<std::string> details = {}) {
  AuditEntry entry{kMarch3, action, "/music/Album", "Did a thing", std::nullopt, details.size(), std::move(details),
                   "",      source};
  return entry;
}

// Numbers start at 1, so numbered(2, "T") gives "T 1.wav" and "T 2.wav".
std::vector<std::string> numbered(std::size_t n, std::string_view stem) {
  std::vector<std::string> lines;
  for (std::size_t i = 1; i <= n; ++i) lines.push_back(std::string(stem) + " " + std::to_string(i) + ".wav");
  return lines;
}

// Counts matches that don't overlap, since the search resumes behind the last one. The text looked
// for must not be empty, or the position would stand still and the loop wouldn't end.
std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(AuditTrailCsv, AHeaderThenOneLineAnEntryWithItsCells) {
  const std::vector<AuditEntry> entries = {
      entry_of(AuditAction::Tidy, AuditSource::Folder, {"a.wav", "b.wav"}),
      AuditEntry{kMarch3 + 60,
                 AuditAction::Build,
                 "/music/Album, live",
                 "Bounced \"it\"",
                 "/music/Out",
                 0,
                 {},
                 "Vorn Audio 0.1.0",
                 AuditSource::Log},
      AuditEntry{0, AuditAction::Other, "/m", "=SUM(A1)", std::nullopt, 0, {}, "", AuditSource::Log},
  };
  // The offset of 60 minutes turns 14:05 into 15:05 and the epoch into 01:00. A cell with a comma
  // or a quote is wrapped in quotes and its inner quotes are doubled, while details share one
  // cell, joined by " | ".
  EXPECT_EQ(audit_trail_csv(entries, 60),
            "When,Action,Folder,What happened,Files,Output,By,Recorded in,Details\n"
            "2025-03-03 15:05,Folder tidied in place,/music/Album,Did a thing,2,,,The folder's own record,"
            "a.wav | b.wav\n"
            "2025-03-03 15:06,Session bounced,\"/music/Album, live\",\"Bounced \"\"it\"\"\",0,/music/Out,"
            "Vorn Audio 0.1.0,Vorn's log,\n"
            "1970-01-01 01:00,Other,/m,'=SUM(A1),0,,,Vorn's log,\n");
  // The header is written even when there are no entries.
  EXPECT_EQ(audit_trail_csv({}, 0), "When,Action,Folder,What happened,Files,Output,By,Recorded in,Details\n");
}

TEST(AuditTrailCsv, ACellThatASpreadsheetWouldRunAsAFormulaGetsAnApostrophe) {
  struct Case {
    std::string text;
    std::string cell;
  };
  // The first character alone doesn't decide: "-cmd" gets the apostrophe, but "-3" is a plain
  // number and stays one. A carriage return also forces quotes, and the apostrophe then goes
  // inside them.
  for (const auto& c : std::vector<Case>{
           {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
           {"+cmd", "'+cmd"},
           {"-cmd", "'-cmd"},
           {"@SUM(A1)", "'@SUM(A1)"},
           {"\t=cmd", "'\t=cmd"},
           {"\r=cmd", "\"'\r=cmd\""},
           {"-3", "-3"},
       }) {
    // The same text goes into the folder, the description, the output, the author and the details,
    // so a cell that missed the treatment would show.
    const std::vector<AuditEntry> entries = {
        AuditEntry{0, AuditAction::Other, c.text, c.text, c.text, 0, {c.text}, c.text, AuditSource::Log}};
    EXPECT_EQ(audit_trail_csv(entries, 0),
              "When,Action,Folder,What happened,Files,Output,By,Recorded in,Details\n1970-01-01 00:00,Other," + c.cell +
                  "," + c.cell + ",0," + c.cell + "," + c.cell + ",Vorn's log," + c.cell + "\n")
        << c.text;
  }
}

TEST(AuditQueryText, SaysWhatTheQueryAsksFor) {
  struct Case {
    AuditQuery query;
    std::string text;
  };
  // The time bounds choose the opening words: none gives "Everything", one gives "Since" or
  // "Until", and both give "From ... to". The folder follows, then the actions in brackets in the
  // order they were given.
  const Case cases[] = {
      {{}, "Everything Vorn has recorded"},
      {{.to_unix = kMarch3}, "Until 3 Mar 2025, 14:05"},
      {{.from_unix = kMarch3,
        .folder = fs::path("D:\\Music\\Album"),
        .actions = {AuditAction::Build, AuditAction::Tidy}},
       "Since 3 Mar 2025, 14:05 for D:\\Music\\Album (Session bounced, Folder tidied in place)"},
      {{.from_unix = kMarch3, .to_unix = kMarch3 + 86400}, "From 3 Mar 2025, 14:05 to 4 Mar 2025, 14:05"},
      {{.actions = {AuditAction::MakeItPass}}, "Everything Vorn has recorded (Fixed copy made (Make it pass))"},
      {{.folder = fs::path("/m")}, "Everything Vorn has recorded for /m"},
  };
  for (const auto& c : cases) EXPECT_EQ(audit_query_text(c.query, 0), c.text);
}

TEST(AuditTrailPdf, CountsWhatWroteFilesWhatCheckedAndWhatCameFromFolders) {
  struct Case {
    std::vector<AuditEntry> entries;
    std::vector<std::string> values;  // Actions, That wrote files, Checks, From folder records
  };
  // In the first case Tidy and Build wrote files, DeliveryCheck is the one check, and Tidy alone
  // comes from a folder record, which gives 3, 2, 1, 1. In the second, ProfileApplied counts as a
  // check and not as writing files.
  const Case cases[] = {
      {{entry_of(AuditAction::DeliveryCheck, AuditSource::Log), entry_of(AuditAction::Tidy, AuditSource::Folder),
        entry_of(AuditAction::Build, AuditSource::Log)},
       {"3", "2", "1", "1"}},
      {{entry_of(AuditAction::ProfileApplied, AuditSource::Log),
        entry_of(AuditAction::DeliveryCheck, AuditSource::Log)},
       {"2", "0", "2", "0"}},
      {{}, {"0", "0", "0", "0"}},
  };
  for (const auto& c : cases) {
    const auto boxes = audit_trail_boxes(c.entries);
    std::vector<std::string> labels;
    std::vector<std::string> values;
    for (const auto& box : boxes) {
      labels.push_back(box.label);
      values.push_back(box.value);
    }
    // Values are matched to labels by position, so the order of the boxes is pinned as well.
    EXPECT_EQ(labels, (std::vector<std::string>{"Actions", "That wrote files", "Checks", "From folder records"}));
    EXPECT_EQ(values, c.values);
  }
}

TEST(AuditTrailPdf, ShowsEachEntryAndAtMostFortyOfItsDetails) {
  // 45 details are five over the limit of 40, so that entry stops at "Moved 40.wav" and adds a
  // line for the other five. Exactly 40 fit without such a line, which is why it has to occur once
  // in the whole text.
  std::vector<AuditEntry> entries = {
      entry_of(AuditAction::Tidy, AuditSource::Folder, numbered(45, "Moved")),
      entry_of(AuditAction::Convert, AuditSource::Log, numbered(40, "Converted")),
  };
  // Characters outside Latin have to come back out of the PDF as text, not merely be drawn on the
  // page.
  entries[0].folder = "/music/\u6771\u4eac Album";
  entries[1].output = "/music/Album (converted)";
  entries[1].by = "Vorn Audio 0.1.0";
  const std::string pdf = audit_trail_pdf(entries, {.folder = fs::path("/music")}, {}, 0, kMarch3 + 3600);
  EXPECT_TRUE(test::qpdf_accepts(pdf));
  test::keep_pdf_pictures(pdf, "audit-trail");
  const std::string text = test::pdf_text_of(pdf);

  for (const std::string_view shown :
       {"Audit trail", "Everything Vorn has recorded for /music \u00b7 exported 3 Mar 2025, 15:05", "What Vorn did",
        "Folder tidied in place", "Files converted", "Folder: /music/\u6771\u4eac Album", "Folder: /music/Album",
        "Output: /music/Album (converted)", "From the folder's own record", "Vorn Audio 0.1.0", "Moved 40.wav",
        "Converted 40.wav", "\u2026and 5 more (all in the CSV)", "From Vorn Audio's log"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  }
  EXPECT_EQ(text.find("Moved 41.wav"), std::string::npos);
  EXPECT_EQ(count_of(text, "more (all in the CSV)"), 1u) << text;
  // Both entries are dated 14:05 and the export an hour later, so this time appears once for each
  // entry and nowhere else.
  EXPECT_EQ(count_of(text, "3 Mar 2025, 14:05"), 2u) << text;
}

TEST(AuditTrailPdf, AnEmptyTrailSaysSoAndALongOneRunsOverPages) {
  const std::string empty = audit_trail_pdf({}, {}, {}, 0, kMarch3);
  EXPECT_TRUE(test::qpdf_accepts(empty));
  EXPECT_NE(test::pdf_text_of(empty).find("Nothing recorded for this."), std::string::npos);

  std::vector<AuditEntry> entries;
  for (int i = 0; i < 60; ++i) entries.push_back(entry_of(AuditAction::Build, AuditSource::Log, numbered(3, "F")));
  const std::string pdf = audit_trail_pdf(entries, {}, {}, 0, kMarch3);
  EXPECT_TRUE(test::qpdf_accepts(pdf));
  const std::string text = test::pdf_text_of(pdf);
  // Sixty titles show that no entry is lost where a page ends. A form feed in the extracted text
  // marks a page break, so at least three of them mean that the trail really ran on.
  EXPECT_EQ(count_of(text, "Session bounced"), 60u);
  EXPECT_GE(count_of(text, "\f"), 3u);
  EXPECT_NE(text.find("\u00b7 page 2"), std::string::npos) << text;
}

class AuditExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // audit_entry_json adds to the log on disk: a call that replaced it would leave one entry,
    // where the tests count on three. A failed ASSERT in SetUp keeps the test body from running.
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(audit_entry_json(log_, entry_of(AuditAction::Tidy, AuditSource::Log, numbered(2, "T"))));
    }
  }
  // Members are built in the order they are declared, so dir_ has to stand before log_, whose
  // initialiser uses it.
  test::TempDir dir_;
  fs::path log_ = dir_ / "audit-log.jsonl";
};

TEST_F(AuditExport, TheNamesExtensionChoosesTheFormatInAnyLetterCase) {
  struct Case {
    std::string name;
    std::string_view starts;  // none: refused
  };
  // What follows the last dot decides, so "a.b.pdf" is a PDF and "trail.pdf.txt" is refused. For
  // std::filesystem, ".csv" and ".pdf" are names that start with a dot and have no extension.
  const Case cases[] = {
      {"trail.csv", "When,Action"},
      {"trail.CSV", "When,Action"},
      {"trail.Pdf", "%PDF-"},
      {"a.b.pdf", "%PDF-"},
      {"trail.pdf.txt", ""},
      {"trail", ""},
      {".csv", ""},
      {".pdf", ""},
      {"trail.", ""},
      {"..", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = dir_ / c.name;
    const auto written = export_audit_trail(log_, {}, target, {}, 0);
    if (c.starts.empty()) {
      ASSERT_FALSE(written);
      EXPECT_EQ(core_error_message(written.error()), "The audit trail is saved as CSV or PDF.");
      // ".." is the parent folder, which exists whatever the export does, so its absence can't be
      // checked.
      if (c.name != "..") {
        EXPECT_FALSE(fs::exists(target));
      }
      continue;
    }
    ASSERT_TRUE(written) << core_error_message(written.error());
    // The result is the number of entries exported, here the three from SetUp.
    EXPECT_EQ(*written, 3u);
    EXPECT_TRUE(test::slurp(target).starts_with(c.starts));
  }
}

TEST_F(AuditExport, ReplacesAFileThatWasThereAndLeavesNoPartialFile) {
  const fs::path target = dir_.write("trail.csv", "old contents");
  // The log holds Tidy entries and the query asks for Build, so none match. That still counts as
  // success, and the bare header takes the place of the old contents.
  const auto written = export_audit_trail(log_, {.actions = {AuditAction::Build}}, target, {}, 0);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, 0u);
  EXPECT_EQ(test::slurp(target), "When,Action,Folder,What happened,Files,Output,By,Recorded in,Details\n");
  std::vector<std::string> names;
  // Listing the folder would reveal a temporary file left behind. The names are sorted because
  // directory_iterator gives no fixed order.
  for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"audit-log.jsonl", "trail.csv"}));
}

TEST_F(AuditExport, AFailedExportLeavesTheChosenFileAsItWas) {
  // Failures that hold for every user, root too: a drive that fills part-way through, a file for a folder.
  const fs::path target = dir_.write("trail.pdf", "the earlier export");
  // The lambda ends the limit's life together with this one export, so that the files written
  // further down aren't held to 512 bytes.
  const auto blocked = [&] {
    test::FileSizeLimit limit(512);
    return export_audit_trail(log_, {}, target, {}, 0);
  }();
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(core_error_message(blocked.error()).starts_with("Couldn't save the audit trail: "))
      << core_error_message(blocked.error());
  // The old text can survive a write that breaks off part-way only if the new bytes go somewhere
  // else first; the listing below shows that this other file is removed as well.
  EXPECT_EQ(test::slurp(target), "the earlier export");
  EXPECT_EQ(test::tree_of(dir_.path()), (std::set<std::string>{"audit-log.jsonl", "trail.pdf"})) << "nothing is left";

  dir_.write("not a folder", "x");
  // This export can't even open its file, while the one above broke off during writing; both have
  // to report the failure with the same opening words.
  const auto nowhere = export_audit_trail(log_, {}, dir_ / "not a folder" / "trail.csv", {}, 0);
  ASSERT_FALSE(nowhere);
  EXPECT_TRUE(core_error_message(nowhere.error()).starts_with("Couldn't save the audit trail: "));
}

}  // namespace
}  // namespace vorn::audit
