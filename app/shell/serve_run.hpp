#pragma once

// The program's serve mode around ServeServer: the embedded page table, the address on standard output and the
// signals that end the run. Kept apart from the server so that code using the server alone (tests) doesn't pull
// in the page table.

#include "app/context.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/shell/serve.hpp"

namespace vorn::app {

// The program's serve mode: the embedded page table unless options say otherwise, the address on standard
// output unless on_ready is given, and serving until SIGINT or SIGTERM. 0 after a signal, 1 when it can't
// listen. When a command is still running options.stop_grace after the signal, the process ends there (status 0).
int run_serve(AppContext& app, const Dispatcher& dispatcher, ServeOptions options);

}  // namespace vorn::app
