/*
 * Collects a check's results in order, fixing each one's severity as it arrives, then tallies them
 * into the counts that decide the verdict.
 */
#include "core/verdict/report.hpp"

#include <utility>

namespace vorn::delivery {

ResultRecorder::ResultRecorder(SeverityMap severities) : severities_(std::move(severities)) {}

void ResultRecorder::record_result(NewResult result) {
  RuleResult recorded;
  recorded.rule = result.rule;
  recorded.outcome = result.outcome;
  recorded.subject = std::move(result.subject);
  recorded.track = std::move(result.track);
  recorded.expected = std::move(result.expected);
  recorded.found = std::move(result.found);
  recorded.evidence = std::move(result.evidence);
  recorded.measured = result.measured;
  recorded.severity = severity_of(severities_, result.rule);
  results_.push_back(std::move(recorded));
}

void ResultRecorder::attach_spans(std::vector<Span> spans) {
  if (results_.empty()) return;
  // Replaces any spans already there, so call it right after recording the result they belong to,
  // before the next one.
  results_.back().spans = std::move(spans);
}

Counts count_outcomes(std::span<const RuleResult> results) {
  Counts counts;
  for (const auto& result : results) {
    switch (result.outcome) {
      case Outcome::Pass: ++counts.pass; break;
      case Outcome::Fail:
        // The conditional picks which counter to raise: three fails, one of them warning-only,
        // give fail = 2 and fail_warning_only = 1, and passed_by then returns false.
        ++(result.severity == RuleSeverity::WarningOnly ? counts.fail_warning_only : counts.fail);
        break;
      case Outcome::Warn: ++counts.warn; break;
      case Outcome::NotChecked: ++counts.not_checked; break;
    }
  }
  return counts;
}

bool passed_by(const Counts& counts) { return counts.fail == 0; }

}  // namespace vorn::delivery
