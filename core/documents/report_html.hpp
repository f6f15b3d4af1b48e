#pragma once

// A finished check as one self-contained HTML page for the people involved: the branded head with the verdict,
// what to fix in plain words, the spec's rules, the package of tracks and versions, the null tests, a QC sheet of
// where the problems are in time, every rule's result and a fixed closing note. Every text from the report, the
// spec or the folder is escaped. The page only reads the report.

#include <string>
#include <string_view>

#include "core/documents/report_sections.hpp"
#include "core/reports/branding.hpp"
#include "core/verdict/report.hpp"

namespace vorn::delivery {

// The page; `checked` is the check's long local date and time ("14 Nov 2023, 22:13"), or empty.
std::string delivery_report_html(const DeliveryReport& report, const reports::Branding& branding,
                                 std::string_view checked);

}  // namespace vorn::delivery
