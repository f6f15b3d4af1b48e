#pragma once

// The commands of the Convert screen, working on the kept scan of a folder:
//
//   plan_convert {root, request}           → ConvertPlan; writes nothing
//   run_convert {root, request, onEvent}   → ConvertResult; WAV copies in a new folder inside the destination,
//                                            {"type":"file",done,total,name} before each file and once at the end
//
// A run holds `build_running` (one build or conversion at a time) and stops on `cancel_build`.

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

void register_convert_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
