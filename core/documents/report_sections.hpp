#pragma once

// What both forms of a delivery report (the web page and the PDF) show, worked out once: the titles, the verdict,
// the spec's rules, the package table's columns and cells, the QC sheet's rows, every rule's result in report
// order, and the words and status marks the two forms share. Each form only lays it out.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/reports/branding.hpp"
#include "core/verdict/report.hpp"

namespace vorn::delivery {

// The closing words of every delivery report.
inline constexpr std::string_view kReportClosingNote =
    "Checked with Vorn Audio. The folder was only read: nothing in it was changed. Versions are recognised from file "
    "names and lengths, and master limiting is a guess from the peaks; everything else is read or measured from the "
    "files. \"Couldn't measure\" is never a pass.";

inline constexpr std::string_view kNoSpecRules = "This spec has no rules.";

// A package cell of a kind the spec doesn't ask for and that wasn't found, or of no stems where none are asked for:
// an en dash.
inline constexpr std::string_view kNothingAsked = "\u2013";

// How a result, a cell or a finding is marked: the page's class, the PDF's colour.
enum class ReportStatus { Pass, Fail, Warn, NotChecked };

// "pass", "fail", "warn", "notChecked".
std::string_view status_class(ReportStatus status);

// A failure of a rule the spec lets off with a warning is shown as a warning: it doesn't fail the delivery.
ReportStatus result_status(const RuleResult& result);

// The outcome word, with a warning-only failure named "Fail (warning only)".
std::string_view report_outcome_word(const RuleResult& result);

// Failing when it blocks; a warning only for the exact kind "warning"; anything else couldn't be measured.
ReportStatus item_status(const PlainItem& item);

// Passing, failing, or not judged (a silent mix, no limit).
ReportStatus null_test_status(const audio::NullResult& result);

// The verdict's mark: failing when a rule failed, not judged when nothing failed but a rule couldn't be measured,
// else passing (warnings included).
ReportStatus verdict_status(const Counts& counts);

// "{:.1} dB left over", or "silent mix" without a residual.
std::string residual_text(const audio::NullResult& result);

struct PackageCell {
  std::string_view text;
  ReportStatus status;
};

// "Yes" or "Probably" by the confidence of the first version of that kind found for the track; without one "Missing"
// when the spec asks for the kind, else an en dash.
PackageCell version_cell(const DeliveryReport& report, const TrackVersions& track, VersionKind kind);

// The version columns of the package table: the kinds the spec asks for, else those found, in kind order.
std::vector<VersionKind> report_version_columns(const DeliveryReport& report);

// The results failures first, then warnings, then those that couldn't be measured, then passes, each group in the
// report's order.
std::vector<const RuleResult*> results_in_report_order(std::span<const RuleResult> results);

// Every span of every result that didn't pass, by subject (byte order) then start, at most 400.
std::vector<std::pair<const RuleResult*, const Span*>> qc_sheet_rows(std::span<const RuleResult> results);

// How many spans `qc_sheet_rows` would give without its limit: those of every result that didn't pass.
std::size_t qc_sheet_spans(std::span<const RuleResult> results);

// "…and 12 more places not shown here.": the line under a QC sheet that had more spans than rows.
std::string qc_sheet_more_text(std::size_t more);

// Everything both forms show that takes working out.
struct ReportTexts {
  std::string title;     // the branding's title, or "Delivery report"
  std::string folder;    // the checked folder's name
  std::string subtitle;  // the spec, its revision and the time of the check
  std::string verdict;
  std::vector<std::string> rules;
  std::string spec_notes;             // trimmed
  std::optional<std::string> origin;  // where the spec came from
  std::vector<VersionKind> columns;
  bool shows_package = false;
  std::vector<std::pair<const RuleResult*, const Span*>> qc_rows;
  std::size_t qc_rows_past = 0;  // spans past the sheet's last row
  std::vector<const RuleResult*> results;
};

// `checked` is the check's long local date and time ("14 Nov 2023, 22:13"), or empty. The pointers point into
// `report`.
ReportTexts report_texts(const DeliveryReport& report, const reports::Branding& branding, std::string_view checked);

}  // namespace vorn::delivery
