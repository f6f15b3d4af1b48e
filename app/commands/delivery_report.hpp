#pragma once

// The commands that work on a finished delivery check, from the report the page sends back as it was answered:
//
//   delivery_report_csv {report}          → the report as CSV text, for the page to save (main thread)
//   delivery_export_document {report, path, branding, offsetMins}
//                                         → nothing: the report written at `path` as a PDF or a web page, chosen by
//                                           the path's extension (task, in call order)
//
// None of them checks the delivery again, and none writes inside it.

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/dispatch/dispatcher.hpp"
#include "core/base/result.hpp"
#include "core/reports/branding.hpp"
#include "core/verdict/report.hpp"

namespace vorn::app {

void register_delivery_report_commands(Dispatcher& dispatcher);

// Writes the report at `path` (a full path in an existing folder) as a PDF when its extension is "pdf", as a web
// page when it is "html" or "htm", in any letter case; any other extension gives "Reports are saved as HTML or PDF."
// and writes nothing. The report is dated now, at `offset_mins` east of UTC. It is staged beside the target and
// renamed over it, so a failed write ("Couldn't save the report: " and the reason) leaves the file as it was; a
// read-only file at `path` is refused the same way before anything is made.
Result<void> export_report_document(const delivery::DeliveryReport& report, std::string_view path,
                                    const std::optional<reports::Branding>& branding, std::int32_t offset_mins);

}  // namespace vorn::app
