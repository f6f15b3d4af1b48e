#pragma once

// A finished check as an A4 PDF for printing and sending, on the report layout every document shares: the branded
// head, the verdict in a call-out with the counts in boxes beneath it, the report's notes, what to fix, the spec's
// rules, the package table, the null tests, the QC sheet and every rule's result, then the closing note. The same
// content as the page (report_html.hpp), in nearly the same order.

#include <string>
#include <string_view>

#include "core/reports/branding.hpp"
#include "core/verdict/report.hpp"

namespace vorn::delivery {

// The PDF file's bytes; `checked` is the check's long local date and time ("14 Nov 2023, 22:13"), or empty.
std::string delivery_report_pdf(const DeliveryReport& report, const reports::Branding& branding,
                                std::string_view checked);

}  // namespace vorn::delivery
