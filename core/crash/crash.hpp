#pragma once

// Crash reports: records of crashes and unexpected exits in the local data folder, the scrubbing of every text
// that goes into one or leaves the machine, and sending them (and DAW-feedback reports) with the user's consent.
// In the order a run uses them:
//
//   start_crash_reporter                    at start: an unexpected exit of the last run becomes a record
//   write_crash_record                      from the fault hook, its texts scrubbed (scrub_report_text)
//   list_crash_reports, dismiss_…           what waits, and the user's "no"
//   set_crash_auto_send, send_…_allowed     the consent in "reports.json"
//   send_crash_reports, queue_daw_report,   the sending, through an HttpPost (https_report_client)
//   send_outbox
//   clear_running_marker                    at a normal exit

#include "core/crash/records.hpp"  // IWYU pragma: export
#include "core/crash/scrub.hpp"    // IWYU pragma: export
#include "core/crash/send.hpp"     // IWYU pragma: export
