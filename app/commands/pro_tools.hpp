#pragma once

// The commands of the Deliver screen's Pro Tools controls, which drive a running Pro Tools on this computer:
//
//   pt_test_connection {}                      → {connected, version, tier, openSession, message}; never a
//                                                failure of its own: what went wrong is the message
//   pt_build_session {outDir, template?, onEvent}
//                                              → {sessionPath, tracks, version, tier, notes}; one build at a time,
//                                                steps {type: "step", done, total, what} on the channel
//
// A build's Stop is `cancel_build` (job "proTools"), which ends it between two steps; the test's is `cancel_build`
// (job "proToolsTest"), which ends its wait for Pro Tools and answers a message that says so. Pro Tools' scripting
// service is dialled at 127.0.0.1 only, on port 31416, or on the port VORN_PROTOOLS_PORT names (a stand-in's, in
// tests).

#include <string>

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

void register_pro_tools_commands(Dispatcher& dispatcher);

// "127.0.0.1:PORT" as described above.
std::string protools_address();

}  // namespace vorn::app
