/*
 * Checks the CSV text that report_csv makes from a delivery report: once against a stored file,
 * twice against short texts written out in the test, and once by counting cells. The golden file
 * covers the mixed report as a whole, while the cell count looks at the same report cut to two
 * results.
 */
#include "core/documents/report_csv.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/delivery_reports.hpp"

namespace vorn::delivery {
namespace {

// VORN_SOURCE_DIR in tests/CMakeLists.txt.
std::string golden(const std::string& name) {
  // Binary mode keeps the bytes as stored, so the comparison covers the line endings too.
  std::ifstream in(std::filesystem::path(VORN_SOURCE_DIR) / "tests" / "fixtures" / "delivery" / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ReportCsv, AMixedReportGivesTheGoldenText) {
  const std::string expected = golden("mixed report.csv");
  // A file that can't be opened reads as an empty text; stopping here tells that apart from a
  // wrong report.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(report_csv(test::mixed_report()), expected);
}

TEST(ReportCsv, AReportWithoutResultsGivesTheHeaderAndTheSpecLines) {
  DeliveryReport report;
  report.spec.name = "=cmd";  // a spec's name comes from whoever wrote the spec
  report.spec.revision = 1;
  report.plain.headline = "Nothing was checked: the spec has no rules yet.";
  const std::string header =
      "Result,Severity,Rule,File or track,Track,Expected,Measured,Why,How to fix,Where,Measured or guessed\n\n";
  EXPECT_EQ(report_csv(report), header +
                                    "Spec,'=cmd (revision 1),,,,,0 passed,,,,\n"
                                    "Result,Nothing was checked: the spec has no rules yet.,,,,,,,,,\n");

  // With an origin set, one more line stands between Spec and Result.
  report.spec.origin = Origin{OriginKind::VornExample, "", "", false, "", std::nullopt};
  EXPECT_EQ(report_csv(report), header +
                                    "Spec,'=cmd (revision 1),,,,,0 passed,,,,\n"
                                    "Spec source,Vorn example (unofficial: check the source),,,,,,,,,\n"
                                    "Result,Nothing was checked: the spec has no rules yet.,,,,,,,,,\n");
}

TEST(ReportCsv, EveryLineHasElevenCellsAndEndsWithALineFeedAlone) {
  DeliveryReport report = test::mixed_report();
  report.results.resize(2);  // no cell holding a line feed
  const std::string text = report_csv(report);
  ASSERT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find("\r\n"), std::string::npos);
  EXPECT_NE(text.substr(0, 3), "\xef\xbb\xbf");
  std::istringstream lines(text);
  std::string line;
  int counted = 0;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    bool quoted = false;
    int cells = 1;
    for (const char c : line) {
      // A doubled quote inside a quoted cell flips the flag twice and leaves it as it was, so a
      // comma after it still counts as text.
      if (c == '"') quoted = !quoted;
      if (c == ',' && !quoted) ++cells;
    }
    EXPECT_EQ(cells, 11) << line;
    ++counted;
  }
  EXPECT_EQ(counted, 6);  // header, two results, Spec, Spec source, Result
}

}  // namespace
}  // namespace vorn::delivery
