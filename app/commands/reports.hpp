#pragma once

// Crash reports, DAW-feedback reports and problem reports:
//
//   crash_status {}                      → {pending, count, sendAutomatically}: the newest waiting crash record
//   crash_dismiss {}                     → null: the waiting records deleted
//   crash_reports_set {send}             → null: the consent to send reports automatically stored
//   crash_send {note, screen, always}    → how many records the report server took (or refused for good)
//   daw_report {report}                  → true when the server took it; otherwise it waits in the outbox
//   report_problem {details}             → null: a new e-mail to support in the user's mail program

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

void register_report_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
