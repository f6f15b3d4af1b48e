/*
 * Feeds small hand-built batches to the summary code and checks what comes out as a headline, an
 * HTML page, CSV and a PDF document. The builders at the top make the items, and batch_of()
 * tallies their outcomes into the result that the headline, page and document work from, while a
 * CSV row can also be made from a single item. HTML and CSV are compared as strings; the PDF is
 * read back as text, word positions and pixels. The last test covers the watch log, which shares
 * the CSV header and takes a new row at its end.
 */
#include "core/batch/batch_summary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/reports/html.hpp"
#include "tests/support/pdf_text.hpp"
#include "tests/support/pdf_tools.hpp"

namespace vorn::delivery {
namespace {

using namespace std::string_literals;

// 2025-03-03 13:05 UTC: 14:05 an hour east of it.
constexpr std::int64_t kCheckedUnix = 1741007100;
constexpr std::int32_t kOffsetMins = 60;
// The page and the document are given the time as finished text like this. The CSV functions take
// the offset instead and format each item's own `checked_unix`.
constexpr std::string_view kChecked = "3 Mar 2025, 14:05";

// Ends at the opening `<tbody>`, so a test can put the closing tags straight after it to show that
// a table has no rows. The PDF has its own, shorter column labels.
constexpr std::string_view kTableHead =
    "<h2>Deliveries</h2><table><thead><tr><th>Delivery</th><th>Result</th><th>Passed</th><th>Failed</th>"
    "<th>Warnings</th><th>Couldn't measure</th><th>Files</th><th>Receipt</th><th>Report</th></tr></thead><tbody>";

BatchItem delivery(std::string name, BatchVerdict outcome, Counts counts = {}, std::optional<Intake> intake = {}) {
  BatchItem item;
  // Has to come before the next line, which moves `name` away.
  item.folder = "/deliveries/" + name;
  item.name = std::move(name);
  item.outcome = outcome;
  item.verdict = std::string(batch_verdict_word(outcome));
  item.counts = counts;
  item.files = 3;
  item.checked_unix = kCheckedUnix;
  item.intake = std::move(intake);
  return item;
}

Intake intake(IntakeOutcome outcome, bool with_receipt = false) {
  Intake out;
  out.outcome = outcome;
  out.headline = "All 3 files arrived as checked";
  // Fills just the parts of the receipt that the intake line prints: the spec's name, its revision
  // and the time of the check.
  if (with_receipt) {
    out.receipt = ReceiptSummary{};
    out.receipt->spec_name = "Library masters";
    out.receipt->spec_revision = 2;
    out.receipt->checked = "2025-03-01 09:30";
  }
  return out;
}

// A batch against revision 2 of "Library masters", counted as the batch run counts its items.
BatchResult batch_of(std::vector<BatchItem> items, bool stopped = false) {
  BatchResult result;
  result.spec_name = "Library masters";
  result.spec_revision = 2;
  // The tally has to be done before `items` is moved into the result below. The headline tests
  // rely on these totals agreeing with the items.
  for (const auto& item : items) {
    switch (item.outcome) {
      case BatchVerdict::Passed: ++result.passed; break;
      case BatchVerdict::Failed: ++result.failed; break;
      case BatchVerdict::Error: ++result.errors; break;
    }
  }
  result.items = std::move(items);
  result.stopped = stopped;
  return result;
}

BatchItem unreadable(std::string name) {
  BatchItem item = delivery(std::move(name), BatchVerdict::Error);
  // Replaces the 3 files that delivery() sets, so the row of an unreadable folder has zeros in all
  // its figures.
  item.files = 0;
  // Uses `item.name` because `name` was moved from above. The quotation marks are useful to the
  // tests: they must become `&quot;` on the page and doubled quotes in the CSV.
  item.error = "The folder \"" + item.name + "\" can't be read.";
  return item;
}

// A failing delivery whose name and report name need escaping, with every figure different and a receipt.
BatchItem awkward_delivery() {
  // The warnings column adds warnings and warning-only failures, 2 + 5 = 7, so with 9 files the
  // row reads 4, 1, 7, 3, 9.
  BatchItem item = delivery("Tom & Jerry <live>", BatchVerdict::Failed, Counts{4, 1, 2, 3, 5},
                            intake(IntakeOutcome::ReplyDrafted, true));
  item.files = 9;
  item.intake->headline = "1 file changed since the check";
  item.reports = {"/runs/Batch 2025-03-03 14.05/Tom & Jerry <live> - delivery report.html"};
  return item;
}

// The text a PDF shows, its lines joined by spaces: paragraphs read as they were given, whatever their wrapping.
// The document's text in drawing order, each run of white space one space, with a space at each end so that a
// whole phrase can be looked for between spaces.
std::string flowing_text(const std::string& pdf) { return " " + test::pdf_drawn_text(pdf) + " "; }

TEST(BatchSummary, TheHeadlineCountsDeliveriesOutcomesReceiptsAndTheStop) {
  // Two rules not measured in one delivery. The headline counts deliveries, not rules, so one such
  // item gives "1 has rules" and two give "2 have rules", whether they passed or failed.
  const Counts unmeasured{5, 0, 0, 2, 0};
  struct Case {
    BatchResult result;
    std::string headline;
  };
  // The counts of deliveries, of those that meet the spec and of those that don't are written even
  // at zero; the clauses for errors, unmeasured rules, receipts and the stop appear when they
  // apply, in that order. An intake without a receipt adds nothing to the receipts clause, so a
  // batch with no other kind has no such clause. The verb follows its own number: "1 meets" but "0
  // meet".
  for (const auto& c : std::vector<Case>{
           {batch_of({}, true), "0 deliveries: 0 meet the spec, 0 don't. Stopped before the end"},
           {batch_of({delivery("A", BatchVerdict::Passed)}), "1 delivery: 1 meets the spec, 0 don't"},
           {batch_of({delivery("A", BatchVerdict::Passed), delivery("B", BatchVerdict::Passed),
                      delivery("C", BatchVerdict::Failed)}),
            "3 deliveries: 2 meet the spec, 1 doesn't"},
           {batch_of({delivery("A", BatchVerdict::Failed), delivery("B", BatchVerdict::Failed)}),
            "2 deliveries: 0 meet the spec, 2 don't"},
           {batch_of({unreadable("A")}), "1 delivery: 0 meet the spec, 0 don't, 1 couldn't be checked"},
           {batch_of({delivery("A", BatchVerdict::Passed, unmeasured), delivery("B", BatchVerdict::Passed),
                      delivery("C", BatchVerdict::Failed, unmeasured)}),
            "3 deliveries: 2 meet the spec, 1 doesn't; 2 have rules Vorn couldn't measure (not a pass: check those by "
            "hand)"},
           {batch_of({delivery("A", BatchVerdict::Passed, unmeasured)}),
            "1 delivery: 1 meets the spec, 0 don't; 1 has rules Vorn couldn't measure (not a pass: check those by "
            "hand)"},
           {batch_of({delivery("A", BatchVerdict::Passed, {}, intake(IntakeOutcome::Accepted)),
                      delivery("B", BatchVerdict::Failed, {}, intake(IntakeOutcome::ReplyDrafted)),
                      delivery("C", BatchVerdict::Failed, {}, intake(IntakeOutcome::ReplyDrafted)),
                      delivery("D", BatchVerdict::Passed, {}, intake(IntakeOutcome::NoReceipt)),
                      delivery("E", BatchVerdict::Passed)}),
            "5 deliveries: 3 meet the spec, 2 don't. Receipts: 1 accepted on its receipt, 2 with a reply drafted"},
           {batch_of({delivery("A", BatchVerdict::Passed, {}, intake(IntakeOutcome::Accepted)),
                      delivery("B", BatchVerdict::Passed, {}, intake(IntakeOutcome::Accepted)),
                      delivery("C", BatchVerdict::Passed, {}, intake(IntakeOutcome::CheckByHand))}),
            "3 deliveries: 3 meet the spec, 0 don't. Receipts: 2 accepted on their receipt, 1 to check by hand"},
           {batch_of({delivery("A", BatchVerdict::Passed, {}, intake(IntakeOutcome::NoReceipt))}),
            "1 delivery: 1 meets the spec, 0 don't"},
           {batch_of(
                {delivery("A", BatchVerdict::Failed, unmeasured, intake(IntakeOutcome::CheckByHand)), unreadable("B")},
                true),
            "2 deliveries: 0 meet the spec, 1 doesn't, 1 couldn't be checked; 1 has rules Vorn couldn't measure (not "
            "a pass: check those by hand). Receipts: 1 to check by hand. Stopped before the end"},
       }) {
    EXPECT_EQ(batch_headline(c.result), c.headline);
  }
}

TEST(BatchSummary, TheIntakeLineGivesTheOutcomeTheHeadlineAndTheReceipt) {
  // A delivery without an intake gives an empty line, which leaves its receipt cell blank.
  EXPECT_EQ(intake_line(std::nullopt), "");
  EXPECT_EQ(intake_line(intake(IntakeOutcome::NoReceipt)), "No receipt: All 3 files arrived as checked");
  // The one case with a receipt, and the one that ends in brackets. The others share its headline,
  // so they show that the brackets depend on the receipt and not on the outcome.
  EXPECT_EQ(intake_line(intake(IntakeOutcome::Accepted, true)),
            "Accepted on the receipt: All 3 files arrived as checked (receipt: Library masters, revision 2, checked "
            "2025-03-01 09:30)");
  EXPECT_EQ(intake_line(intake(IntakeOutcome::CheckByHand)), "Check by hand: All 3 files arrived as checked");
  EXPECT_EQ(intake_line(intake(IntakeOutcome::ReplyDrafted)), "Reply drafted: All 3 files arrived as checked");
}

// The head, brand header and footer are built by calling the shared report functions, so this test
// fixes their arguments and the order of the pieces, not their markup. The verdict box and the
// table are spelled out in full.
TEST(BatchSummary, ThePageIsTheSharedPiecesAroundTheVerdictAndTheTable) {
  reports::Branding branding;
  branding.name = "Northside Music";
  const BatchResult result = batch_of({delivery("Album One", BatchVerdict::Passed, Counts{12, 0, 0, 0, 0})});
  EXPECT_EQ(batch_summary_html(result, branding, kChecked),
            reports::html_head("Batch summary", branding) +
                reports::html_brand_header(branding, "Batch summary",
                                           "Against Library masters (revision 2) \u00b7 checked 3 Mar 2025, 14:05") +
                "<div class=\"verdict pass\"><b>1 delivery: 1 meets the spec, 0 don't</b></div>" +
                std::string(kTableHead) +
                "<tr><td>Album One</td><td><span class=\"pill pass\">Meets the spec</span></td><td>12</td><td>0</td>"
                "<td>0</td><td>0</td><td>3</td><td></td><td class=\"mono\"></td></tr>" +
                "</tbody></table>" +
                reports::html_brand_footer(
                    branding, "Checked with Vorn Audio. The deliveries were only read: nothing in them was changed."));
}

TEST(BatchSummary, AnEmptyBatchHasTheTableHeaderAndNoRows) {
  const std::string page = batch_summary_html(batch_of({}, true), {}, kChecked);
  // The closing tags directly after the header, with the footer next, leave no room for a row.
  EXPECT_NE(page.find(std::string(kTableHead) + "</tbody></table><footer>"), std::string::npos);
  // With no failure and no error the box keeps its pass class, even though the batch stopped
  // before it had any deliveries.
  EXPECT_NE(page.find("<div class=\"verdict pass\"><b>0 deliveries: 0 meet the spec, 0 don't. Stopped before the "
                      "end</b></div>"),
            std::string::npos);
}

TEST(BatchSummary, TheVerdictIsAFailWhenAnyDeliveryFailedOrCouldntBeChecked) {
  struct Case {
    BatchResult result;
    std::string verdict;
  };
  // One failed or unreadable delivery is enough to turn the box to fail, even beside one that
  // passed.
  for (const auto& c : std::vector<Case>{
           {batch_of({delivery("A", BatchVerdict::Passed)}), "<div class=\"verdict pass\">"},
           {batch_of({delivery("A", BatchVerdict::Passed), delivery("B", BatchVerdict::Failed)}),
            "<div class=\"verdict fail\">"},
           {batch_of({delivery("A", BatchVerdict::Passed), unreadable("B")}), "<div class=\"verdict fail\">"},
       }) {
    EXPECT_NE(batch_summary_html(c.result, {}, kChecked).find(c.verdict), std::string::npos) << c.verdict;
  }
}

TEST(BatchSummary, ARowEscapesTheDeliveryAndLinksItsReport) {
  const std::string page = batch_summary_html(batch_of({awkward_delivery()}), {}, kChecked);
  // The same file name is escaped in two ways. In the link's address it is percent-encoded, so `&`
  // becomes `%26`; in the visible text it is HTML-escaped to `&amp;`. The address is the bare file
  // name without its folder, so a browser looks for the report beside the page.
  EXPECT_NE(page.find("<tr><td>Tom &amp; Jerry &lt;live&gt;</td><td><span class=\"pill fail\">Doesn't meet the "
                      "spec</span></td><td>4</td><td>1</td><td>7</td><td>3</td><td>9</td><td>Reply drafted: 1 file "
                      "changed since the check (receipt: Library masters, revision 2, checked 2025-03-01 "
                      "09:30)</td><td class=\"mono\"><a "
                      "href=\"Tom%20%26%20Jerry%20%3Clive%3E%20-%20delivery%20report.html\">Tom &amp; Jerry "
                      "&lt;live&gt; - delivery report.html</a></td></tr>"),
            std::string::npos)
      << page;
  // Looks through the whole page, so an unescaped name would also be caught outside the table row.
  EXPECT_EQ(page.find("Tom & Jerry"), std::string::npos);
}

TEST(BatchSummary, ADeliveryThatCouldntBeCheckedShowsItsErrorUnderItsResult) {
  const std::string page = batch_summary_html(batch_of({unreadable("Broken")}), {}, kChecked);
  // The result pill is a warning here, although the same delivery turns the verdict box to fail.
  // The error goes under the pill because the table has no column for it.
  EXPECT_NE(page.find("<td><span class=\"pill warn\">Couldn't be checked</span><br><span class=\"muted\">The folder "
                      "&quot;Broken&quot; can't be read.</span></td><td>0</td>"),
            std::string::npos)
      << page;
}

TEST(BatchSummary, OnlyAFirstReportInHtmlIsALink) {
  struct Case {
    std::vector<std::filesystem::path> reports;
    std::string cell;
  };
  // The first report decides: with a PDF first, the cell is plain text even if an HTML report
  // follows. The ending must be lower-case `.html`, so `Shout.HTML` is no link. In the address a
  // literal `%` has to become `%25`, or a browser would take it for the start of an escape, and
  // `Ü` becomes its two UTF-8 bytes, `%C3%9C`.
  for (const auto& c : std::vector<Case>{
           {{"/runs/b/Album One - delivery report.html", "/runs/b/Album One - delivery report.pdf"},
            "<a href=\"Album%20One%20-%20delivery%20report.html\">Album One - delivery report.html</a>"},
           {{"/runs/b/Mix #2 - delivery report.html"},
            "<a href=\"Mix%20%232%20-%20delivery%20report.html\">Mix #2 - delivery report.html</a>"},
           {{"/runs/b/100% - delivery report.html"},
            "<a href=\"100%25%20-%20delivery%20report.html\">100% - delivery report.html</a>"},
           {{"/runs/b/Ünïcode? a+b - delivery report.html"},
            "<a href=\"%C3%9Cn%C3%AFcode%3F%20a%2Bb%20-%20delivery%20report.html\">Ünïcode? a+b - delivery "
            "report.html</a>"},
           {{"/runs/b/Album One - delivery report.pdf", "/runs/b/Album One - delivery report.html"},
            "Album One - delivery report.pdf"},
           {{"/runs/b/Album One - reply to sender.txt"}, "Album One - reply to sender.txt"},
           {{"/runs/b/Shout.HTML"}, "Shout.HTML"},
           {{"/runs/b/R<1>.pdf"}, "R&lt;1&gt;.pdf"},
           {{}, ""},
       }) {
    BatchItem item = delivery("Album One", BatchVerdict::Passed);
    item.reports = c.reports;
    const std::string page = batch_summary_html(batch_of({item}), {}, kChecked);
    // Matching from the cell's opening tag to the end of the row means that a link where plain
    // text is expected, or extra content in the cell, makes the case fail.
    EXPECT_NE(page.find("<td class=\"mono\">" + c.cell + "</td></tr>"), std::string::npos) << c.cell;
  }
}

TEST(BatchSummary, AnEmptySpecNameIsAnUntitledSpecOnThePageAndBlankInTheCsv) {
  BatchResult result = batch_of({delivery("Album One", BatchVerdict::Passed)});
  result.spec_name.clear();
  result.spec_revision = 1;
  EXPECT_NE(batch_summary_html(result, {}, kChecked)
                .find("<p class=\"sub\">Against an untitled spec (revision 1) \u00b7 checked 3 Mar 2025, 14:05</p>"),
            std::string::npos);
  EXPECT_NE(flowing_text(batch_summary_document(result, {}, kChecked))
                .find(" Against an untitled spec (revision 1) \u00b7 checked 3 Mar 2025, 14:05 "),
            std::string::npos);
  // The CSV doesn't replace the empty name with a phrase. It still writes the space before the
  // bracket, so the cell begins with one.
  EXPECT_NE(batch_summary_csv(result, kOffsetMins).find(",2025-03-03 14:05, (revision 1),Meets the spec,"),
            std::string::npos);
}

// Receipt has to stay last: append_watch_log() brings an older twelve-column log up to date by
// adding this name to the end of its header.
TEST(BatchSummary, TheCsvHeaderNamesTheThirteenColumns) {
  EXPECT_EQ(batch_summary_header(),
            "Delivery,Result,Passed,Failed,Warnings,Couldn't measure,Files,Checked,Spec,Note,Report,Folder,Receipt\n");
  // An empty batch is the header line alone, with nothing after it.
  EXPECT_EQ(batch_summary_csv(batch_of({}, true), kOffsetMins), batch_summary_header());
}

TEST(BatchSummary, ACsvRowHoldsTheFiguresTheLocalTimeAndTheCellsAsTheyCame) {
  // Warnings will read 3, from 1 warning and 2 warning-only failures, and the 3 after the next
  // zero is the file count.
  BatchItem passed = delivery("Album One", BatchVerdict::Passed, Counts{12, 0, 1, 0, 2});
  // The comma makes the note cell need quotes. The note is the verdict for a delivery that was
  // checked and the error text for one that wasn't.
  passed.verdict = "Ready to send, with 3 warnings worth a look.";
  // The Report cell takes the first report's file name, here the PDF, and leaves out the folder.
  passed.reports = {"/runs/b/Album One - delivery report.pdf", "/runs/b/Album One - delivery report.html"};
  passed.intake = intake(IntakeOutcome::Accepted, true);
  // As a name this begins with `=` and gets an apostrophe. In the note the same text comes after
  // "The folder", so that cell gets none and has just its quotation marks doubled.
  BatchItem formula = unreadable("=cmd|' /C calc'!A0");
  formula.folder = "/deliveries/Caf\xE9";  // not UTF-8, as a folder name can be
  // Markup goes into the CSV unchanged, since HTML escaping would show up as stray characters in a
  // spreadsheet.
  BatchItem markup = delivery("<b>Live</b>", BatchVerdict::Failed, Counts{3, 2, 0, 0, 0});
  markup.verdict = "Not ready to send: 2 problems to fix in 1 file or track.";

  struct Case {
    BatchItem item;
    std::string row;
  };
  for (const auto& c : std::vector<Case>{
           {passed,
            "Album One,Meets the spec,12,0,3,0,3,2025-03-03 14:05,Library masters (revision 2),\"Ready to send, with 3 "
            "warnings worth a look.\",Album One - delivery report.pdf,/deliveries/Album One,\"Accepted on the receipt: "
            "All 3 files arrived as checked (receipt: Library masters, revision 2, checked 2025-03-01 09:30)\"\n"},
           {formula,
            "'=cmd|' /C calc'!A0,Couldn't be checked,0,0,0,0,0,2025-03-03 14:05,Library masters (revision "
            "2),\"The folder \"\"=cmd|' /C calc'!A0\"\" can't be read.\",,/deliveries/Caf\uFFFD,\n"},
           {markup,
            "<b>Live</b>,Doesn't meet the spec,3,2,0,0,3,2025-03-03 14:05,Library masters (revision 2),Not ready to "
            "send: 2 problems to fix in 1 file or track.,,/deliveries/<b>Live</b>,\n"},
       }) {
    EXPECT_EQ(batch_summary_row(c.item, "Library masters", 2, kOffsetMins), c.row);
  }
  // The whole file is the header followed by the rows in item order, each given the batch's own
  // spec name and revision.
  EXPECT_EQ(batch_summary_csv(batch_of({passed, markup}), kOffsetMins),
            batch_summary_header() + batch_summary_row(passed, "Library masters", 2, kOffsetMins) +
                batch_summary_row(markup, "Library masters", 2, kOffsetMins));
}

TEST(BatchSummary, ACsvCellThatASpreadsheetWouldRunAsAFormulaGetsAnApostrophe) {
  struct Case {
    std::string name;
    std::string cell;
  };
  // A leading `=`, `+`, `-`, `@`, tab or carriage return calls for the apostrophe, unless the
  // whole cell is a number: `-12.5` stays, `-2+3` doesn't. A hyphen further in, as in "Album -
  // Final", is left alone. The apostrophe is added before quoting, so it ends up inside the
  // quotes. The carriage return makes its cell need them; the tab doesn't.
  for (const auto& c : std::vector<Case>{
           {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
           {"+cmd", "'+cmd"},
           {"-2+3", "'-2+3"},
           {"@SUM(A1)", "'@SUM(A1)"},
           {"\t=cmd", "'\t=cmd"},
           {"\r=cmd", "\"'\r=cmd\""},
           {"-12.5", "-12.5"},  // a number stays one
           {"Album - Final", "Album - Final"},
       }) {
    const std::string row =
        batch_summary_row(delivery(c.name, BatchVerdict::Passed), "Library masters", 2, kOffsetMins);
    // The first cell is taken as everything before the result. Splitting at the first comma
    // instead would depend on no name containing one.
    EXPECT_EQ(row.substr(0, row.find(",Meets the spec,")), c.cell) << c.name;
  }
}

TEST(BatchSummary, WarningOnlyFailuresCountAmongTheWarningsInEveryForm) {
  // The warnings column reads 1 + 2 = 3 and Failed stays 0, in step with the passed outcome. The
  // last 3 in each expected row is the file count that delivery() sets.
  BatchItem item = delivery("Album One", BatchVerdict::Passed, Counts{10, 0, 1, 0, 2});
  const BatchResult result = batch_of({item});
  EXPECT_NE(batch_summary_html(result, {}, kChecked).find("<td>10</td><td>0</td><td>3</td><td>0</td><td>3</td>"),
            std::string::npos);
  EXPECT_TRUE(batch_summary_row(item, "S", 1, 0).starts_with("Album One,Meets the spec,10,0,3,0,3,"));
  EXPECT_NE(flowing_text(batch_summary_document(result, {}, kChecked)).find(" Album One Meets the spec 10 0 3 0 3 "),
            std::string::npos);
}

TEST(BatchSummary, TheDocumentIsAValidPdfWithTheHeadlineAndEveryDelivery) {
  reports::Branding branding;
  branding.name = "Northside Music";
  // The three deliveries give three kinds of line under a row: an intake with a receipt, an error,
  // and an intake without a receipt.
  const BatchResult result =
      batch_of({awkward_delivery(), unreadable("Broken"),
                delivery("Album One", BatchVerdict::Passed, {}, intake(IntakeOutcome::NoReceipt))});
  const std::string pdf = batch_summary_document(result, branding, kChecked);
  // Stops here if the file isn't a valid PDF, because the text read from it would then say nothing
  // useful.
  ASSERT_TRUE(test::qpdf_accepts(pdf));
  // Comparing all the drawn text also fixes its order: brand, title, headline, table head, each
  // row with its note beneath, the closing and the page's last line. Names appear as they are,
  // with no HTML escaping.
  EXPECT_EQ(flowing_text(pdf),
            " Northside Music Batch summary Against Library masters (revision 2) \u00b7 checked 3 Mar 2025, 14:05 " +
                test::collapsed_space(batch_headline(result)) +
                " Deliveries Delivery Result Passed Failed Warnings Not measured Files "
                "Tom & Jerry <live> Doesn't meet the spec 4 1 7 3 9 "
                "Reply drafted: 1 file changed since the check (receipt: Library masters, revision 2, checked "
                "2025-03-01 09:30) "
                "Broken Couldn't be checked 0 0 0 0 0 "
                "The folder \"Broken\" can't be read. "
                "Album One Meets the spec 0 0 0 0 3 "
                "No receipt: All 3 files arrived as checked "
                "Checked with Vorn Audio. The deliveries were only read: nothing in them was changed. Each delivery "
                "has its own report in this folder. "
                "Prepared with Vorn Audio. "
                "Northside Music \u00b7 Batch summary \u00b7 prepared with Vorn Audio \u00b7 page 1 ");
  EXPECT_EQ(test::pdf_info_title(pdf), "Batch summary");
}

TEST(BatchSummary, TheDocumentsColumnsAndResultColoursAreTheTables) {
  const BatchResult result = batch_of({delivery("Passed one", BatchVerdict::Passed),
                                       delivery("Failed one", BatchVerdict::Failed), unreadable("Broken")});
  const std::string pdf = batch_summary_document(result, {}, kChecked);
  const auto words = test::pdf_words(pdf);
  struct Column {
    std::string label;
    double x;
  };
  // Each x is an offset from the first column, whose words start at 48, so "Result" at 170 is
  // looked for at 218. Words are found one by one, which is why "Not" stands for the label "Not
  // measured".
  for (const auto& c : std::vector<Column>{{"Delivery", 0},
                                           {"Result", 170},
                                           {"Passed", 300},
                                           {"Failed", 340},
                                           {"Warnings", 380},
                                           {"Not", 425},
                                           {"Files", 470}}) {
    // The column labels are the first of these words; the headline and the subtitle come before the table only
    // with other words.
    const auto label = std::find_if(words.begin(), words.end(), [&](const auto& w) {
      return w.text == c.label && std::abs(w.x_min - (48 + c.x)) < 0.5;
    });
    EXPECT_NE(label, words.end()) << c.label;
  }
  struct Row {
    std::string word;
    test::PdfPixel colour;
  };
  // Each entry is the first word of a result. Asking for x 218, the Result column, keeps a word
  // such as "Doesn't" from being matched elsewhere on the page.
  for (const auto& c :
       std::vector<Row>{{"Meets", {27, 127, 59}}, {"Doesn't", {198, 40, 40}}, {"Couldn't", {168, 101, 0}}}) {
    const auto word = std::find_if(words.begin(), words.end(),
                                   [&](const auto& w) { return w.text == c.word && std::abs(w.x_min - 218) < 0.5; });
    // Has to be an ASSERT, since the lines below dereference `word`.
    ASSERT_NE(word, words.end()) << c.word;
    // Smoothed edges blend the letters with the background, so the darkest pixel in the word's box
    // comes closest to the real text colour.
    const auto darkest = test::pdf_darkest_in(pdf, word->page, word->x_min, word->y_min, word->x_max - word->x_min,
                                              word->y_max - word->y_min);
    // Allows 30 either way in each channel, so a red of 198 passes from 168 to 228. The three
    // expected colours lie further apart than that, so they can't be confused.
    const bool coloured = std::abs(darkest.red - c.colour.red) <= 30 &&
                          std::abs(darkest.green - c.colour.green) <= 30 &&
                          std::abs(darkest.blue - c.colour.blue) <= 30;
    EXPECT_TRUE(coloured) << c.word << ": " << darkest;
  }
}

TEST(BatchSummary, ALongBatchRunsOverPagesAndKeepsEveryDelivery) {
  std::vector<BatchItem> items;
  // Unreadable deliveries also draw an error line under their row, which makes the table longer.
  for (int i = 1; i <= 120; ++i) items.push_back(unreadable("Delivery " + std::to_string(i)));
  const std::string pdf = batch_summary_document(batch_of(std::move(items)), {}, kChecked);
  ASSERT_TRUE(test::qpdf_accepts(pdf));
  const std::string text = flowing_text(pdf);
  for (int i = 1; i <= 120; ++i) {
    // Including the result after the number keeps "Delivery 1" from being found inside "Delivery
    // 12".
    EXPECT_NE(text.find(" Delivery " + std::to_string(i) + " Couldn't be checked"), std::string::npos) << i;
  }
  const std::size_t pages = test::pdf_page_count(pdf);
  EXPECT_GE(pages, 3u);
  for (std::size_t page = 1; page <= pages; ++page) {
    // Each page must carry its own number in its last line, and the closing space keeps page 1
    // from matching page 10.
    EXPECT_NE(text.find(" Batch summary \u00b7 prepared with Vorn Audio \u00b7 page " + std::to_string(page) + " "),
              std::string::npos)
        << page;
  }
}

TEST(BatchSummary, AnEmptyBatchDocumentGoesFromItsTableHeadStraightToTheClosing) {
  const std::string pdf = batch_summary_document(batch_of({}, true), {}, kChecked);
  ASSERT_TRUE(test::qpdf_accepts(pdf));
  // "Files" is the last column label and "Checked with" begins the closing, so finding them side
  // by side proves that no row was drawn.
  EXPECT_NE(
      flowing_text(pdf).find(" 0 deliveries: 0 meet the spec, 0 don't. Stopped before the end Deliveries "
                             "Delivery Result Passed Failed Warnings Not measured Files Checked with Vorn Audio."),
      std::string::npos);
}

TEST(WatchLog, ARowIsAddedAfterAHeaderThatNamesTheReceiptColumn) {
  const std::string header = batch_summary_header();
  // The twelve-column header, without Receipt and without a line end, so that the cases can add
  // either kind of line end or none.
  const std::string old_header =
      "Delivery,Result,Passed,Failed,Warnings,Couldn't measure,Files,Checked,Spec,Note,Report,Folder";
  const std::string row = "Album One,Meets the spec,12,0,0,0,3,2025-03-03 14:05,S (revision 1),Meets the spec,,/a,\n";
  // Holds bytes that aren't valid UTF-8. Lines already in the log must come through byte for byte,
  // so the log can't be decoded and written out again.
  const std::string old_row = "Caf\xE9 \xFF\xFE,Meets the spec,1,0,0,0,1,2024-01-01 10:00,S (revision 1),,,/\xE9,\n";
  struct Case {
    std::string name;
    std::string log;
    std::string after;
  };
  // The first line alone decides whether the column is missing; "Receipt" in a later row doesn't
  // count. The name goes in before the header's own line end, so CR LF is kept, while the new row
  // ends in LF. Old rows aren't padded. A last line cut short is ended first, or the new row would
  // run on from it. The `s` suffix keeps the zero byte in the last case, where a plain literal
  // would end the string.
  for (const auto& c : std::vector<Case>{
           {"missing or empty", "", header + row},
           {"with the receipt column", header + old_row, header + old_row + row},
           {"without it", old_header + "\n" + old_row, old_header + ",Receipt\n" + old_row + row},
           {"without it, in CR LF lines", old_header + "\r\n" + old_row + "x\r\n",
            old_header + ",Receipt\r\n" + old_row + "x\r\n" + row},
           {"of a header alone", old_header + "\n", old_header + ",Receipt\n" + row},
           {"of a header without its line end", old_header, old_header + ",Receipt\n" + row},
           {"whose last line was cut short", header + "Caf\xE9,Mee", header + "Caf\xE9,Mee\n" + row},
           {"where only a later line names receipts", old_header + "\nReceipt,x\n",
            old_header + ",Receipt\nReceipt,x\n" + row},
           {"whose header isn't text", "\xFF\xFE\x00\x01\n"s + old_row, "\xFF\xFE\x00\x01,Receipt\n"s + old_row + row},
       }) {
    EXPECT_EQ(append_watch_log(c.log, row), c.after) << c.name;
  }
}

}  // namespace
}  // namespace vorn::delivery
