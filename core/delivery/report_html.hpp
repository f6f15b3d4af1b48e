#pragma once

// A finished check as a document for the people involved: one self-contained HTML page, or a PDF, with the same
// content in nearly the same order: the branded head with the verdict, what to fix in plain words, the spec's rules,
// the package of tracks and versions, the null tests, a QC sheet of where the problems are in time, every rule's
// result and a fixed closing note. The documents only read the report.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/delivery/report.hpp"
#include "core/reports/branding.hpp"

namespace vorn::delivery {

// The closing words of every delivery report.
inline constexpr std::string_view kReportClosingNote =
    "Checked with Vorn Audio. The folder was only read: nothing in it was changed. Versions are recognised from file "
    "names and lengths, and master limiting is a guess from the peaks; everything else is read or measured from the "
    "files. \"Couldn't measure\" is never a pass.";

// The page; `checked` is the check's long local date and time ("14 Nov 2023, 22:13"), or empty.
std::string delivery_report_html(const DeliveryReport& report, const reports::Branding& branding,
                                 std::string_view checked);

// The PDF file's bytes, with the same content.
std::string delivery_report_pdf(const DeliveryReport& report, const reports::Branding& branding,
                                std::string_view checked);

// The version columns of the package table: the kinds the spec asks for, else those found, in kind order.
std::vector<VersionKind> report_version_columns(const DeliveryReport& report);

// The results failures first, then warnings, then those that couldn't be measured, then passes, each group in the
// report's order.
std::vector<const RuleResult*> results_in_report_order(std::span<const RuleResult> results);

// Every span of every result that didn't pass, by subject (byte order) then start, at most 400.
std::vector<std::pair<const RuleResult*, const Span*>> qc_sheet_rows(std::span<const RuleResult> results);

}  // namespace vorn::delivery
