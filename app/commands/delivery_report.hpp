#pragma once

// The commands that work on a finished delivery check, from the report the page sends back as it was answered:
//
//   delivery_report_csv {report}          → the report as CSV text, for the page to save (main thread)
//
// None of them checks the delivery again, and none writes inside it.

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

void register_delivery_report_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
