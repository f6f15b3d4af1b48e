/*
 * Checks how rule results gain a severity as they are recorded and are then tallied into the
 * counts that decide whether a delivery passes. A ResultRecorder starts from a map of rules to
 * severities and takes results one at a time, with spans added after the result they belong to.
 * count_outcomes reduces the list to five numbers, and passed_by decides from those numbers alone.
 * The last test follows the whole path, from the severity map to the final yes or no.
 */
#include "core/verdict/report.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vorn::delivery {
namespace {

// Fixes the texts and the flag that the calling tests don't look at, so that each call states just
// the rule and the outcome.
NewResult judged(RuleId rule, Outcome outcome) {
  return {rule, outcome, "Mixes/Song.wav", "Song", "expected", "found", "evidence", true};
}

TEST(ResultRecorder, KeepsTheValuesInOrderWithTheSeverityTheSpecGivesAndNoAdviceOrSpans) {
  ResultRecorder recorder({{RuleId::Loudness, RuleSeverity::WarningOnly}});
  recorder.record_result(
      {RuleId::Loudness, Outcome::Fail, "a.wav", std::nullopt, "-14 LUFS", "-9 LUFS", "Too loud.", true});
  // Versions isn't in the map given to the recorder, so this result must come out as MustPass,
  // while Loudness above takes WarningOnly from its entry.
  recorder.record_result({RuleId::Versions, Outcome::Warn, "Song", "Song", "fullMix", "none", "Guessed.", false});

  const auto& results = recorder.results();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], (RuleResult{RuleId::Loudness,
                                    Outcome::Fail,
                                    "a.wav",
                                    std::nullopt,
                                    "-14 LUFS",
                                    "-9 LUFS",
                                    "Too loud.",
                                    true,
                                    RuleSeverity::WarningOnly,
                                    "",
                                    {}}));
  EXPECT_EQ(results[1], (RuleResult{RuleId::Versions,
                                    Outcome::Warn,
                                    "Song",
                                    "Song",
                                    "fullMix",
                                    "none",
                                    "Guessed.",
                                    false,
                                    RuleSeverity::MustPass,
                                    "",
                                    {}}));
}

TEST(ResultRecorder, SpansGoToTheResultRecordedLast) {
  ResultRecorder recorder({});
  recorder.attach_spans({Span{SpanKind::Clipping, 0, 1, "full scale"}});  // nothing recorded yet: dropped
  recorder.record_result(judged(RuleId::Readable, Outcome::Pass));
  recorder.record_result(judged(RuleId::Clipping, Outcome::Fail));
  const std::vector<Span> spans = {{SpanKind::Clipping, 1.5, 1.6, "full scale"},
                                   {SpanKind::Clipping, 9, 9.1, "full scale"}};
  recorder.attach_spans(spans);

  // take_results is called on an rvalue, so the recorder is given up here and must not be read
  // afterwards.
  const auto results = std::move(recorder).take_results();
  ASSERT_EQ(results.size(), 2u);
  // Also shows that the span attached before any result was dropped: had the recorder held it back
  // for the next result, it would turn up here.
  EXPECT_TRUE(results[0].spans.empty());
  EXPECT_EQ(results[1].spans, spans);
}

// Severity matters for Fail alone: a MustPass failure goes to the second count and a WarningOnly
// failure to the fifth, while Pass, Warn and NotChecked count the same under either. In the last
// case six results give {1, 2, 1, 1, 1}, and the 2 is what stops the pass. An empty list passes,
// and so does one where nothing was checked.
TEST(CountOutcomes, CountsEachResultOnceByOutcomeAndAFailBySeverity) {
  struct Case {
    std::vector<std::pair<Outcome, RuleSeverity>> results;
    Counts counts;
    bool passed;
  };
  constexpr auto must = RuleSeverity::MustPass;
  constexpr auto warning = RuleSeverity::WarningOnly;
  const std::vector<Case> cases = {
      {{}, {0, 0, 0, 0, 0}, true},
      {{{Outcome::Pass, must}, {Outcome::Pass, warning}}, {2, 0, 0, 0, 0}, true},
      {{{Outcome::Fail, must}}, {0, 1, 0, 0, 0}, false},
      {{{Outcome::Fail, warning}, {Outcome::Pass, must}}, {1, 0, 0, 0, 1}, true},
      {{{Outcome::Warn, must}, {Outcome::Warn, warning}}, {0, 0, 2, 0, 0}, true},
      {{{Outcome::NotChecked, must}, {Outcome::NotChecked, warning}}, {0, 0, 0, 2, 0}, true},
      {{{Outcome::Pass, must},
        {Outcome::Fail, must},
        {Outcome::Fail, warning},
        {Outcome::Warn, must},
        {Outcome::NotChecked, must},
        {Outcome::Fail, must}},
       {1, 2, 1, 1, 1},
       false},
  };
  for (const auto& c : cases) {
    std::vector<RuleResult> results;
    for (const auto& [outcome, severity] : c.results) {
      // The other fields keep their defaults, so the tally has to come from outcome and severity
      // alone.
      RuleResult result;
      result.outcome = outcome;
      result.severity = severity;
      results.push_back(result);
    }
    const Counts counts = count_outcomes(results);
    EXPECT_EQ(counts, c.counts) << c.results.size();
    EXPECT_EQ(passed_by(counts), c.passed) << c.results.size();
    // The five counts never overlap, so they add up to the number of results. A WarningOnly
    // failure counted under both fail and fail_warning_only would make the sum too large.
    EXPECT_EQ(counts.pass + counts.fail + counts.warn + counts.not_checked + counts.fail_warning_only, results.size());
  }
}

TEST(CountOutcomes, ASpecThatMarksLoudnessWarningOnlyStillPassesALoudFile) {
  ResultRecorder recorder({{RuleId::Loudness, RuleSeverity::WarningOnly}});
  recorder.record_result(judged(RuleId::Loudness, Outcome::Fail));
  recorder.record_result(judged(RuleId::TruePeak, Outcome::Pass));
  const Counts lenient = count_outcomes(recorder.results());
  EXPECT_EQ(lenient, (Counts{1, 0, 0, 0, 1}));
  EXPECT_TRUE(passed_by(lenient));

  // The same failure of a rule the map doesn't name fails the delivery.
  recorder.record_result(judged(RuleId::SampleRate, Outcome::Fail));
  // Reading results() doesn't reset the recorder: the first two results are counted again, and the
  // new failure raises fail from 0 to 1.
  const Counts strict = count_outcomes(recorder.results());
  EXPECT_EQ(strict, (Counts{1, 1, 0, 0, 1}));
  EXPECT_FALSE(passed_by(strict));
}

}  // namespace
}  // namespace vorn::delivery
