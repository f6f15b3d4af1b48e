/*
 * Pins down how one text becomes a CSV cell and how cells become a line. A cell faces two
 * questions: does it need an apostrophe in front, so that a spreadsheet shows it instead of
 * calculating it, and does the result need double quotes around it. CsvCellRules steers both, and
 * calls without it take the defaults. The tests share no state; each walks a table of inputs and
 * the exact output expected.
 */
#include "core/reports/csv.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::reports {
namespace {

// A leading sign is let through if the whole text reads as a number. "-1e" lacks its exponent
// digits and "-1 " ends in a space, so both get the apostrophe.
TEST(CsvField, GuardsTextsThatASpreadsheetWouldRunAsFormulas) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"=1+2", "'=1+2"},
      {"=SUM(A1)", "'=SUM(A1)"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"+44 20 7946 0000", "'+44 20 7946 0000"},  // a telephone number with spaces isn't a number
      {"-", "'-"},
      {"--1", "'--1"},
      {"-1e", "'-1e"},
      {"-e5", "'-e5"},
      {"-.", "'-."},
      {"-1.2.3", "'-1.2.3"},
      {"- 1", "'- 1"},
      {"-1 ", "'-1 "},
      {"-infinite", "'-infinite"},
      {"-0x10", "'-0x10"},
      {"plain", "plain"},
      {" =1", " =1"},  // only the first character counts
      {"'=1", "'=1"},
  };
  for (const auto& [text, cell] : cases) EXPECT_EQ(csv_field(text), cell) << text;
}

// Digits may be missing on one side of the point, as in "-.5" and "-5.", but not on both: "-." is
// guarded in the test above.
TEST(CsvField, LeavesNumbersThatStartWithASignAlone) {
  for (const std::string number :
       {"-12.5", "-3.5", "+2", "-1e-3", "+1E+9", "-.5", "-5.", "-0", "-inf", "+Infinity", "-NaN", "+nan", "-INF"}) {
    EXPECT_EQ(csv_field(number), number) << number;
  }
}

// Guarding comes before quoting. In "-1,5" the comma spoils the number, so the apostrophe goes in,
// and the same comma then puts quotes around the whole.
TEST(CsvField, QuotesACellHoldingACommaAQuoteOrALineBreak) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"carriage\rreturn", "\"carriage\rreturn\""},
      {"=a,b", "\"'=a,b\""},  // the apostrophe stands just inside the opening quote
      {"-1,5", "\"'-1,5\""},
      {"tab\there", "tab\there"},
  };
  for (const auto& [text, cell] : cases) EXPECT_EQ(csv_field(text), cell) << text;
}

TEST(CsvField, GuardsATabOrACarriageReturnAtTheStartAsAFormula) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\t=1+2", "'\t=1+2"},     {"\tplain", "'\tplain"}, {"\r=1+2", "\"'\r=1+2\""},
      {"\r\n=1", "\"'\r\n=1\""}, {"\n=1", "\"\n=1\""},  // a line feed opens no formula
  };
  for (const auto& [text, cell] : cases) EXPECT_EQ(csv_field(text), cell) << text;
}

TEST(CsvField, EachFilesRulesChooseWhichTextsAreGuardedAndWhichQuoted) {
  // Keeps a number followed by a unit, yet guards "-.5" and "-1e-3", which the default rules leave
  // alone.
  const CsvCellRules measures{.guard = FormulaGuard::KeepMeasures, .quoted_for = ",\"\n"};
  const CsvCellRules unguarded{.guard = FormulaGuard::Off, .quoted_for = ",;\"\r\n", .quote_edge_spaces = true};
  // Quoting each cell doesn't replace the guard: "=cmd" still gets its apostrophe, inside the
  // quotes.
  const CsvCellRules quoted{.always_quoted = true};
  struct Case {
    std::string text;
    CsvCellRules rules;
    std::string cell;
  };
  for (const auto& c : std::vector<Case>{
           {"-9.2 LUFS", measures, "-9.2 LUFS"},
           {"-9.2 LUFS", {}, "'-9.2 LUFS"},
           {"-.5", measures, "'-.5"},
           {"-1e-3", measures, "'-1e-3"},
           {"\tlead", measures, "'\tlead"},
           {"\rlead", measures, "'\rlead"},  // these files leave a lone carriage return bare
           {"=1", unguarded, "=1"},
           {"a;b", unguarded, "\"a;b\""},
           {" edge", unguarded, "\" edge\""},
           {"edge ", unguarded, "\"edge \""},
           {"a;b", {}, "a;b"},
           {"", quoted, "\"\""},
           {"Kick \"big\"", quoted, "\"Kick \"\"big\"\"\""},
           {"=cmd", quoted, "\"'=cmd\""},
       }) {
    EXPECT_EQ(csv_field(c.text, c.rules), c.cell) << c.text;
  }
}

// No cells and one empty cell give the same bare line feed, so the line alone can't tell them
// apart. A line break inside a cell keeps its own bytes.
TEST(CsvLine, JoinsTheCellsWithCommasAndEndsWithOneLineFeed) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"a", "b,c", ""}, "a,\"b,c\",\n"},
      {{}, "\n"},
      {{""}, "\n"},
      {{"", ""}, ",\n"},
      {{"=x", "-2", "two\r\nlines"}, "'=x,-2,\"two\r\nlines\"\n"},
  };
  for (const auto& [cells, line] : cases) EXPECT_EQ(csv_line(cells), line) << line;
}

}  // namespace
}  // namespace vorn::reports
