#pragma once

// Window mode: one GTK window "Vorn Audio" whose web view shows the page from the page table. The page calls
// commands through the script message handler `vorn` (a promise per call that settles with
// {"ok": true, "value": …} or {"ok": false, "error": …}); progress messages reach the page's
// `window.__vornChannel(channel, message)` in the order they were sent. Main-thread commands run on the GTK main
// loop; answers and messages from task threads are handed to it and delivered there.
//
// Everything under app/window/ is built into the window library beside the executable, not into the executable:
// GTK and WebKit bring some two hundred shared libraries and a third of a second of start-up, which `invoke` and
// serve mode have no use for. The program loads the library when it opens the window (app/shell/window_library).

#include "app/context.hpp"
#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

// Opens the window, shows the page and runs the GTK main loop on the calling thread, which becomes the main
// thread of the commands, until the window is closed. GTK takes its own options out of argv, moving the rest
// up, so read the command line before. Returns 0 after the window has been closed, 1 (with
// "Vorn failed to start: …" on standard error) when the window can't be opened.
int run_window(AppContext& app, const Dispatcher& dispatcher, int argc, char** argv);

}  // namespace vorn::app
