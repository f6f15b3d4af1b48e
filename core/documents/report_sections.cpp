/*
 * Works out once what the report's two forms lay out, with `report_texts` as the entry that
 * gathers it all. The small status functions reduce outcomes, findings and counts to four marks,
 * and `status_class` turns a mark into its word. The package table, the QC sheet and the ordered
 * results are derived from the report without changing it. Rows and results are pointers into the
 * report, so it must outlive whatever is built from them.
 */
#include "core/documents/report_sections.hpp"

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/spec/spec_text.hpp"
#include "core/verdict/verdict.hpp"
#include "core/verdict/words.hpp"

namespace vorn::delivery {

namespace {

constexpr std::string_view kDefaultTitle = "Delivery report";
// Rows past this are only counted: 450 spans give 400 rows and a `qc_rows_past` of 50.
constexpr std::size_t kMostQcRows = 400;

// Also the left-to-right order of the package table's columns. A kind left out of this list gets
// no column, even when the spec asks for it.
constexpr std::array<VersionKind, 10> kVersionKinds = {
    VersionKind::FullMix,  VersionKind::Instrumental, VersionKind::Underscore, VersionKind::Clean,
    VersionKind::Explicit, VersionKind::ACappella,    VersionKind::Cut60,      VersionKind::Cut30,
    VersionKind::Cut15,    VersionKind::Alternate,
};

}  // namespace

std::string_view status_class(ReportStatus status) {
  switch (status) {
    case ReportStatus::Pass: return "pass";
    case ReportStatus::Fail: return "fail";
    case ReportStatus::Warn: return "warn";
    case ReportStatus::NotChecked: return "notChecked";
  }
  // Reached only by a value that is none of the enumerators. Leaving out a `default` lets
  // compilers warn when a new status has no case.
  return "notChecked";
}

ReportStatus result_status(const RuleResult& result) {
  switch (result.outcome) {
    case Outcome::Pass: return ReportStatus::Pass;
    // The severity matters only for a failure; a `Warn` outcome stays a warning whatever the
    // rule's severity.
    case Outcome::Fail: return result.severity == RuleSeverity::WarningOnly ? ReportStatus::Warn : ReportStatus::Fail;
    case Outcome::Warn: return ReportStatus::Warn;
    case Outcome::NotChecked: return ReportStatus::NotChecked;
  }
  return ReportStatus::NotChecked;
}

// The reports name a warning-only failure as such, where the other documents say "Fail" and give the severity.
std::string_view report_outcome_word(const RuleResult& result) {
  if (result.outcome == Outcome::Fail && result.severity == RuleSeverity::WarningOnly) return "Fail (warning only)";
  return outcome_word(result.outcome);
}

ReportStatus item_status(const PlainItem& item) {
  // Blocking is tested before the kind, so an item of kind "warning" that blocks is still marked
  // as failing.
  if (item.blocks) return ReportStatus::Fail;
  return item.kind == "warning" ? ReportStatus::Warn : ReportStatus::NotChecked;
}

ReportStatus null_test_status(const audio::NullResult& result) {
  // An empty `passed` means that no judgement was made, which differs from a false one, so
  // presence is tested before the value is read.
  if (!result.passed) return ReportStatus::NotChecked;
  return *result.passed ? ReportStatus::Pass : ReportStatus::Fail;
}

ReportStatus verdict_status(const Counts& counts) {
  // A failure outranks the unmeasured: 1 failed and 3 not checked is a failure.
  if (counts.fail > 0) return ReportStatus::Fail;
  // A check with a rule it couldn't measure is no full pass, and mustn't look like one.
  if (counts.not_checked > 0) return ReportStatus::NotChecked;
  return ReportStatus::Pass;
}

std::string residual_text(const audio::NullResult& result) {
  // Presence decides, not size: a residual of 0 reads "0.0 dB left over", and -62.34 reads "-62.3
  // dB left over".
  return result.residual_db ? fmt::format("{:.1f} dB left over", *result.residual_db) : std::string("silent mix");
}

PackageCell version_cell(const DeliveryReport& report, const TrackVersions& track, VersionKind kind) {
  // The first match settles the cell: with a low-confidence version listed before a surer one of
  // the same kind, it reads "Probably".
  const auto found = std::find_if(track.found.begin(), track.found.end(),
                                  [kind](const FoundVersion& version) { return version.kind == kind; });
  if (found != track.found.end()) {
    return found->confidence == lexicon::Confidence::Low ? PackageCell{"Probably", ReportStatus::Warn}
                                                         : PackageCell{"Yes", ReportStatus::Pass};
  }
  const auto& asked = report.spec.versions;
  if (std::find(asked.begin(), asked.end(), kind) != asked.end()) return {"Missing", ReportStatus::Fail};
  return {kNothingAsked, ReportStatus::NotChecked};
}

std::vector<VersionKind> report_version_columns(const DeliveryReport& report) {
  const auto asked = [&report](VersionKind kind) {
    return std::find(report.spec.versions.begin(), report.spec.versions.end(), kind) != report.spec.versions.end();
  };
  const auto found = [&report](VersionKind kind) {
    return std::any_of(report.tracks.begin(), report.tracks.end(), [kind](const TrackVersions& track) {
      return std::any_of(track.found.begin(), track.found.end(),
                         [kind](const FoundVersion& version) { return version.kind == kind; });
    });
  };
  std::vector<VersionKind> columns;
  for (const VersionKind kind : kVersionKinds) {
    // The choice holds for the whole table: once the spec asks for one kind, found kinds it
    // doesn't ask for get no column. Walking the fixed list also keeps a kind named twice in the
    // spec to one column.
    if (report.spec.versions.empty() ? found(kind) : asked(kind)) columns.push_back(kind);
  }
  return columns;
}

std::vector<const RuleResult*> results_in_report_order(std::span<const RuleResult> results) {
  const auto rank = [](Outcome outcome) {
    switch (outcome) {
      case Outcome::Fail: return 0;
      case Outcome::Warn: return 1;
      case Outcome::NotChecked: return 2;
      case Outcome::Pass: return 3;
    }
    return 3;
  };
  std::vector<const RuleResult*> ordered;
  ordered.reserve(results.size());
  // The loop variable must stay a reference: the address of a copy would dangle after each turn.
  for (const auto& result : results) ordered.push_back(&result);
  // Stability keeps the report's order within a group: Pass, Fail, NotChecked, Fail comes out as
  // the second, fourth, third and first result.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [&rank](const RuleResult* a, const RuleResult* b) { return rank(a->outcome) < rank(b->outcome); });
  return ordered;
}

std::vector<std::pair<const RuleResult*, const Span*>> qc_sheet_rows(std::span<const RuleResult> results) {
  std::vector<std::pair<const RuleResult*, const Span*>> rows;
  for (const auto& result : results) {
    // The same test as in `qc_sheet_spans`; the two must agree, because `report_texts` subtracts
    // one count from the other.
    if (result.outcome == Outcome::Pass) continue;
    for (const auto& span : result.spans) rows.emplace_back(&result, &span);
  }
  // Subjects in byte order ("B.wav" before "a.wav"), starts in the total order of doubles.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    if (const auto by_subject = a.first->subject.compare(b.first->subject); by_subject != 0) return by_subject < 0;
    // With a plain `<`, a NaN start would compare as equal to every number and break the
    // consistent ordering the sort requires.
    return std::strong_order(a.second->start_secs, b.second->start_secs) < 0;
  });
  // Cut only after sorting, so the rows kept are the first in sheet order, not those of the rules
  // that happened to come first.
  if (rows.size() > kMostQcRows) rows.resize(kMostQcRows);
  return rows;
}

std::size_t qc_sheet_spans(std::span<const RuleResult> results) {
  std::size_t spans = 0;
  for (const auto& result : results) {
    if (result.outcome != Outcome::Pass) spans += result.spans.size();
  }
  return spans;
}

std::string qc_sheet_more_text(std::size_t more) {
  return fmt::format("\u2026and {} more place{} not shown here.", more, more == 1 ? "" : "s");
}

ReportTexts report_texts(const DeliveryReport& report, const reports::Branding& branding, std::string_view checked) {
  ReportTexts t;
  t.title = std::string(trim_unicode_space(branding.title));
  // Tested after trimming, so a title of nothing but spaces also gets the default.
  if (t.title.empty()) t.title = kDefaultTitle;
  t.folder = delivery_folder_name(report);
  t.subtitle = spec_title_text(report, checked);
  t.verdict = check_verdict_text(report);
  t.rules = spec_rules_text(report.spec);
  t.spec_notes = std::string(trim_unicode_space(report.spec.notes));
  if (report.spec.origin) t.origin = spec_origin_text(*report.spec.origin);
  t.columns = report_version_columns(report);
  // Tracks alone aren't enough: when the spec asks for no versions and none were found there are
  // no columns, and so no table.
  t.shows_package = !report.tracks.empty() && !t.columns.empty();
  t.qc_rows = qc_sheet_rows(report.results);
  // Unsigned, but it can't wrap: the rows are a cut-down list of the very spans counted here.
  t.qc_rows_past = qc_sheet_spans(report.results) - t.qc_rows.size();
  t.results = results_in_report_order(report.results);
  return t;
}

}  // namespace vorn::delivery
