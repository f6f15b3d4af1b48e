// The delivery report's and the batch summary's web pages as a browser shows them: no error on the console, and
// the same facts as their PDFs.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/batch/batch_summary.hpp"
#include "core/documents/report_html.hpp"
#include "core/documents/report_pdf.hpp"
#include "core/verdict/verdict.hpp"
#include "tests/support/chromium_page.hpp"
#include "tests/support/delivery_reports.hpp"
#include "tests/support/pdf_text.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::delivery {
namespace {

// A macro, not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave just the helper, and the test would go on without a browser.
#define SKIP_WITHOUT_CHROMIUM() \
  if (!test::chromium_installed()) GTEST_SKIP() << "Chromium isn't installed at " << test::kChromiumProgram

// The page as Chromium shows it, loaded from a file of its own.
test::ChromiumPage shown(const test::TempDir& dir, const std::string& name, const std::string& page) {
  return test::load_in_chromium(dir.write(name, page));
}

// Tests the loader that the other page tests lean on: their check for an empty error list means
// something only if a broken page is known to fill it.
TEST(ChromiumPage, ReportsTheErrorsOfABrokenPageAndItsRenderedText) {
  SKIP_WITHOUT_CHROMIUM();
  const test::TempDir dir;
  // Three faults must be reported: an image that doesn't exist, a call to an undefined function
  // and a console.error. The console.log must not count as an error, and the hidden paragraph must
  // not reach the rendered text.
  const auto broken = shown(dir, "broken.html",
                            "<!doctype html><html><head><meta charset=\"utf-8\"><title>t</title></head><body>"
                            "<p>Shown \u00e9\u97f3</p><p style=\"display:none\">Hidden</p><img src=\"missing.png\">"
                            "<script>console.log(\"a log line\"); notDefined();</script>"
                            "<script>console.error(\"said\", 2);</script></body></html>");
  ASSERT_TRUE(broken.loaded) << broken.problem;
  // The image fails whenever its load ends; the scripts' errors come in their order.
  std::vector<std::string> errors = broken.errors;
  // Sorting gives each error a fixed index whenever the image fails: "console.error" comes before
  // "failed", and "failed" before "uncaught".
  std::sort(errors.begin(), errors.end());
  // An ASSERT, as the indexing below would read past the end of a shorter list.
  ASSERT_EQ(errors.size(), 3u) << ::testing::PrintToString(errors);
  EXPECT_EQ(errors[0], "console.error: said 2");
  EXPECT_TRUE(errors[1].starts_with("failed to load file://")) << errors[1];
  EXPECT_TRUE(errors[1].ends_with("/missing.png")) << errors[1];
  EXPECT_TRUE(errors[2].starts_with("uncaught: ")) << errors[2];
  EXPECT_NE(errors[2].find("notDefined"), std::string::npos) << errors[2];
  // Looks in the unsorted list, where arrival order survives. An uncaught exception ends its own
  // script element alone, so the second script still runs and its console.error comes later.
  EXPECT_LT(std::find(broken.errors.begin(), broken.errors.end(), errors[2]),
            std::find(broken.errors.begin(), broken.errors.end(), errors[0]));
  EXPECT_EQ(test::collapsed_space(broken.text), "Shown \u00e9\u97f3");

  // The opposite case: a page that writes a plain log line and nothing worse has to give an empty
  // error list.
  const auto clean = shown(dir, "clean.html", "<html><body><h1>Fine</h1><script>console.log(1)</script></body></html>");
  ASSERT_TRUE(clean.loaded) << clean.problem;
  EXPECT_TRUE(clean.errors.empty()) << ::testing::PrintToString(clean.errors);
  EXPECT_EQ(test::collapsed_space(clean.text), "Fine");
}

// A report on files whose names aren't in any Western code page, beside the mixed report's own.
DeliveryReport report_with_names_from_afar() {
  DeliveryReport report = test::mixed_report();
  // The span starts at 75.3 seconds, which both documents must print as 1:15.3, since 75.3 is one
  // minute and 15.3 seconds.
  report.results.push_back(test::rule_result({RuleId::Clipping, Outcome::Fail, "録音/夜の曲.wav", std::nullopt,
                                              "no clipping", "12 clipped samples", "It clips.", true},
                                             RuleSeverity::MustPass, "",
                                             {Span{SpanKind::Clipping, 75.3, 75.4, "0.0 dBFS"}}));
  report.results.push_back(test::rule_result({RuleId::Readable, Outcome::Pass, "Ωδή στη θάλασσα.wav", std::nullopt,
                                              "a complete, readable file", "readable", "It reads.", true}));
  // The counts don't follow the results by themselves. Without this tally after the two additions,
  // the passed and failed figures would still be those of the mixed report.
  report.counts = count_outcomes(report.results);
  return report;
}

TEST(DeliveryReportPage, ShowsNoConsoleErrorAndTheFactsOfItsPdf) {
  SKIP_WITHOUT_CHROMIUM();
  const DeliveryReport report = report_with_names_from_afar();
  reports::Branding branding;
  branding.name = "Northside & Co";
  const test::TempDir dir;
  // The page and the PDF below get the same report, branding and date text, so a fact found in one
  // and not the other is a difference between the writers.
  const auto page = shown(dir, "Report.html", delivery_report_html(report, branding, "14 Nov 2023, 22:13"));
  ASSERT_TRUE(page.loaded) << page.problem;
  EXPECT_TRUE(page.errors.empty()) << ::testing::PrintToString(page.errors);
  const std::string text = test::collapsed_space(page.text);
  const std::string pdf = test::pdf_drawn_text(delivery_report_pdf(report, branding, "14 Nov 2023, 22:13"));

  // Holds one fact in the two wordings: the page puts a number before its label, as in "3 passed",
  // while the PDF puts it after, as in "Passed 3".
  struct Fact {
    std::string on_page;
    std::string in_pdf;
  };
  const auto& counts = report.counts;
  // The warnings figure is a sum: failures of warning-only rules are counted with the real
  // warnings and not with the failures.
  std::vector<Fact> facts = {
      {check_verdict_text(report), check_verdict_text(report)},
      {"Album against Mix, final (revision 3) \u00b7 checked 14 Nov 2023, 22:13",
       "Album against Mix, final (revision 3) \u00b7 checked 14 Nov 2023, 22:13"},
      {std::to_string(report.files.size()) + " files", "Files " + std::to_string(report.files.size())},
      {std::to_string(counts.pass) + " passed", "Passed " + std::to_string(counts.pass)},
      {std::to_string(counts.fail) + " failed", "Failed " + std::to_string(counts.fail)},
      {std::to_string(counts.warn + counts.fail_warning_only) + " warnings",
       "Warnings " + std::to_string(counts.warn + counts.fail_warning_only)},
      {std::to_string(counts.not_checked) + " couldn't measure",
       "Couldn't measure " + std::to_string(counts.not_checked)},
      {"1:15.3", "1:15.3"},
      {std::string(kReportClosingNote), std::string(kReportClosingNote)},
  };
  for (const auto& result : report.results) facts.push_back({result.subject, result.subject});
  // Both sides of the search have their white space collapsed, so a line wrapped in the layout
  // still matches its fact.
  for (const auto& fact : facts) {
    EXPECT_NE(text.find(test::collapsed_space(fact.on_page)), std::string::npos) << "page: " << fact.on_page;
    EXPECT_NE(pdf.find(test::collapsed_space(fact.in_pdf)), std::string::npos) << "PDF: " << fact.in_pdf;
  }
}

TEST(BatchSummaryPage, ShowsNoConsoleErrorAndTheFactsOfItsPdf) {
  SKIP_WITHOUT_CHROMIUM();
  BatchResult batch;
  batch.spec_name = "Library masters";
  batch.spec_revision = 2;
  // Builds one row. The folder is put together before the name is moved from, and the report path
  // after it reads out.name, because the parameter no longer holds the text by then.
  const auto item = [](std::string name, BatchVerdict outcome, Counts counts, std::uint64_t files) {
    BatchItem out;
    out.folder = "/deliveries/" + name;
    out.name = std::move(name);
    out.outcome = outcome;
    out.counts = counts;
    out.files = files;
    out.reports = {"/runs/b/" + out.name + " - delivery report.html"};
    return out;
  };
  // An unescaped <live> would be parsed as a tag and vanish from the rendered text. The counts are
  // pass, fail, warn, not checked and warning-only failures, so {4, 1, 2, 3, 5} prints 4 passed, 1
  // failed, 2 + 5 = 7 warnings and 3 not measured.
  batch.items = {item("Tom & Jerry <live>", BatchVerdict::Failed, Counts{4, 1, 2, 3, 5}, 9),
                 item("夜の曲", BatchVerdict::Passed, Counts{12, 0, 0, 0, 0}, 3),
                 item("Ωδή", BatchVerdict::Passed, Counts{7, 0, 1, 0, 0}, 2)};
  // The totals are set by hand and have to agree with the three items above.
  batch.passed = 2;
  batch.failed = 1;
  const test::TempDir dir;
  const auto page = shown(dir, "Batch summary.html", batch_summary_html(batch, {}, "3 Mar 2025, 14:05"));
  ASSERT_TRUE(page.loaded) << page.problem;
  EXPECT_TRUE(page.errors.empty()) << ::testing::PrintToString(page.errors);
  const std::string text = test::collapsed_space(page.text);
  const std::string pdf = test::pdf_drawn_text(batch_summary_document(batch, {}, "3 Mar 2025, 14:05"));

  const std::vector<std::string> facts = {
      batch_headline(batch),
      "Against Library masters (revision 2) \u00b7 checked 3 Mar 2025, 14:05",
      // Name, result, passed, failed, warnings (with the warning-only failures), not measured, files.
      "Tom & Jerry <live> Doesn't meet the spec 4 1 7 3 9",
      "夜の曲 Meets the spec 12 0 0 0 3",
      "Ωδή Meets the spec 7 0 1 0 2",
  };
  // One wording serves both documents here, because a table row reads the same in each: the cells
  // from left to right.
  for (const auto& fact : facts) {
    EXPECT_NE(text.find(fact), std::string::npos) << "page: " << fact << "\n" << text;
    EXPECT_NE(pdf.find(fact), std::string::npos) << "PDF: " << fact << "\n" << pdf;
  }
}

}  // namespace
}  // namespace vorn::delivery
