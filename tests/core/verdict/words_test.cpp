/*
 * Fixes the exact wording that people read in reports, marker names and CSV cells, so a changed
 * character in one of these strings fails a test. Most tests walk a table of small local Case
 * rows, passing each input to one formatting function and comparing the whole returned string. The
 * tests share no state and can run in any order. The two CSV tests belong together: one covers
 * plain quoting, the other the text guard that is applied before it.
 */
#include "core/verdict/words.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vorn::delivery {
namespace {

// The shown words are not always the enumerator names: Warn reads "Check" and NotChecked reads
// "Couldn't measure", so neither can be derived from the other.
TEST(Words, OutcomesAndSpanKindsHaveTheirOwnWords) {
  EXPECT_EQ(outcome_word(Outcome::Pass), "Pass");
  EXPECT_EQ(outcome_word(Outcome::Fail), "Fail");
  EXPECT_EQ(outcome_word(Outcome::Warn), "Check");
  EXPECT_EQ(outcome_word(Outcome::NotChecked), "Couldn't measure");
  EXPECT_EQ(span_kind_word(SpanKind::Clipping), "Clipping");
  EXPECT_EQ(span_kind_word(SpanKind::TruePeakOver), "True peak over the ceiling");
  EXPECT_EQ(span_kind_word(SpanKind::ShortTermOver), "Short-term loudness over the maximum");
  EXPECT_EQ(span_kind_word(SpanKind::OutOfPhase), "Out of phase");
  EXPECT_EQ(span_kind_word(SpanKind::DigitalSilence), "Digital silence");
  EXPECT_EQ(span_kind_word(SpanKind::LongPause), "Long pause");
  EXPECT_EQ(display_name(RuleSeverity::MustPass), "must pass");
  EXPECT_EQ(display_name(RuleSeverity::WarningOnly), "warning only");
}

// The measured flag is decisive: when it is true the word is "measured" whatever the rule. Only a
// guess depends on the rule, with Limiting judged from the peaks and Versions and Stems from the
// name.
TEST(Words, AGuessIsToldByWhatItCameFrom) {
  struct Case {
    RuleId rule;
    bool measured;
    std::string_view word;
  };
  for (const auto& c : std::vector<Case>{{RuleId::Limiting, true, "measured"},
                                         {RuleId::Limiting, false, "guessed from the peaks"},
                                         {RuleId::Versions, false, "guessed from the name"},
                                         {RuleId::Stems, false, "guessed from the name"},
                                         {RuleId::Loudness, true, "measured"}}) {
    RuleResult result;
    result.rule = c.rule;
    result.measured = c.measured;
    // The rule is streamed as a number so that a failure tells which row of the loop it came from.
    EXPECT_EQ(measured_word(result), c.word) << static_cast<int>(c.rule);
  }
}

TEST(Words, CountsInWordsLeaveOutWhatIsZeroButThePasses) {
  struct Case {
    // Filled by position: passed, failed, warnings, couldn't measure, and a fifth count that is
    // added to the warnings. The row {5, 0, 2, 0, 1} therefore reads "3 warnings", from 2 + 1.
    Counts counts;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{
           {{0, 0, 0, 0, 0}, "0 passed"},
           {{12, 2, 1, 3, 0}, "12 passed \u00b7 2 failed \u00b7 1 warning \u00b7 3 couldn't measure"},
           {{0, 0, 0, 0, 1}, "0 passed \u00b7 1 warning"},
           {{5, 0, 2, 0, 1}, "5 passed \u00b7 3 warnings"},
           {{1, 1, 0, 1, 0}, "1 passed \u00b7 1 failed \u00b7 1 couldn't measure"},
       }) {
    EXPECT_EQ(counts_text(c.counts), c.text);
  }
  EXPECT_EQ(file_count_text(0), "0 files");
  EXPECT_EQ(file_count_text(1), "1 file");
  EXPECT_EQ(file_count_text(2), "2 files");
}

TEST(Words, ClockTimesAreMinutesAndSecondsToATenth) {
  struct Case {
    double seconds;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{
           {0, "0:00.0"},
           {5, "0:05.0"},
           {83.2, "1:23.2"},
           {754, "12:34.0"},
           {59.96, "1:00.0"},   // the seconds would read 60.0
           {119.96, "2:00.0"},  // so would these
           {59.94, "0:59.9"},
           {3725.5, "62:05.5"},  // minutes run past 59
           {120, "2:00.0"},
           {-3, "0:00.0"},  // times count from the start of the file
           {std::numeric_limits<double>::quiet_NaN(), "0:00.0"},
           {std::numeric_limits<double>::infinity(), "0:00.0"},
       }) {
    EXPECT_EQ(clock_text(c.seconds), c.text) << c.seconds;
  }
}

// Exactly four spans are listed with no tail; six give the first four and "and 2 more". The row
// from 10 to 10.2 is a delicate one: in doubles the difference comes out just under 0.2, so a bare
// comparison with 0.2 would show it as a single moment.
TEST(Words, WhereTellsFourSpansAndCountsTheRest) {
  // Kind and detail are the same for each span because the expected text holds times only.
  const auto span = [](double start, double end) { return Span{SpanKind::Clipping, start, end, "full scale"}; };
  struct Case {
    std::vector<Span> spans;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{
           {{}, ""},
           {{span(62.5, 64)}, "1:02.5\u20131:04.0"},
           {{span(10, 10.2)}, "0:10.0\u20130:10.2"},  // 0.2 s is a range
           {{span(10, 10.19)}, "0:10.0"},             // shorter is a moment
           {{span(30, 20)}, "0:30.0"},                // an end before the start
           {{span(0, 0.1), span(1, 2), span(3, 3.05), span(4, 5)},
            "0:00.0, 0:01.0\u20130:02.0, 0:03.0, 0:04.0\u20130:05.0"},
           {{span(0, 0.1), span(1, 2), span(3, 3.05), span(4, 5), span(6, 7), span(8, 9)},
            "0:00.0, 0:01.0\u20130:02.0, 0:03.0, 0:04.0\u20130:05.0 and 2 more"},
       }) {
    EXPECT_EQ(spans_where_text(c.spans), c.text);
  }
}

// The name joins the rule's title and the span's detail text with a colon; the span's start and
// end don't appear in it.
TEST(Words, AMarkerIsNamedByItsRuleAndItsWorstPoint) {
  EXPECT_EQ(marker_name(RuleId::TruePeak, Span{SpanKind::TruePeakOver, 1, 2, "-0.4 dBTP"}), "True peak: -0.4 dBTP");
  EXPECT_EQ(marker_name(RuleId::Phase, Span{SpanKind::OutOfPhase, 1, 2, "correlation -0.42"}),
            "Phase: correlation -0.42");
}

// A quote inside a cell is doubled and the cell is then wrapped, so a lone quote becomes four. A
// carriage return alone does not cause quoting.
TEST(Words, ACsvCellIsQuotedOnlyForACommaAQuoteOrALineFeed) {
  struct Case {
    std::string text;
    std::string cell;
  };
  for (const auto& c : std::vector<Case>{
           {"", ""},
           {"plain text", "plain text"},
           {"a,b.wav", "\"a,b.wav\""},
           {"the \"true\" peak", "\"the \"\"true\"\" peak\""},
           {"two\nlines", "\"two\nlines\""},
           {"carriage\rreturn", "carriage\rreturn"},
           {"\"", "\"\"\"\""},
           {"=1+2", "=1+2"},  // csv_quote alone adds nothing
       }) {
    EXPECT_EQ(csv_quote(c.text), c.cell) << c.text;
  }
}

// A cell opening with =, +, -, @, a tab or a carriage return gets a leading apostrophe, unless it
// is a signed number, alone or with a recognised unit after a space. "-2LUFS" lacks the space and
// "-.5" lacks a digit after the sign, so both get one. The apostrophe goes in before quoting:
// "-2+3,A1" first becomes '-2+3,A1 and is then wrapped for its comma, which keeps the apostrophe
// inside the quotes.
TEST(Words, ACellThatASpreadsheetWouldRunAsAFormulaIsKeptAsText) {
  struct Case {
    std::string text;
    std::string cell;
  };
  for (const auto& c : std::vector<Case>{
           {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
           {"+cmd", "'+cmd"},
           {"-1+2", "'-1+2"},
           {"-2+3,A1", "\"'-2+3,A1\""},
           {"@SUM(A1)", "'@SUM(A1)"},
           {"\tlead", "'\tlead"},
           {"\rlead", "'\rlead"},
           {"-", "'-"},
           {"-.5", "'-.5"},
           {"-9.2 LUFS", "-9.2 LUFS"},  // numbers the check writes stay as they are
           {"+0.3 dBTP", "+0.3 dBTP"},
           {"-14", "-14"},
           {"-3 %", "-3 %"},
           {"-14.0 LUFS \u00b1 1.0 LU", "-14.0 LUFS \u00b1 1.0 LU"},
           {"-9.2 LUFS+1", "'-9.2 LUFS+1"},
           {"-1 (A1)", "'-1 (A1)"},
           {"-2 |calc", "'-2 |calc"},
           {"-2LUFS", "'-2LUFS"},
           {"Song - Mix.wav", "Song - Mix.wav"},  // only the first character counts
           {"", ""},
       }) {
    EXPECT_EQ(csv_text_cell(c.text), c.cell) << c.text;
  }
}

}  // namespace
}  // namespace vorn::delivery
