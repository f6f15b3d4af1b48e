#pragma once

// The stems delivery commands:
//
//   plan_stems {root, request}           → the plan of a stems delivery of a scanned folder; writes nothing (task)
//   run_stems  {root, request, onEvent}  → writes the delivery and answers what it wrote (task; one writing job at
//                                          a time, stopped by cancel_build)
//   stem_presets {}                      → the six built-in presets of the Send stems screen (main thread)

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

void register_stems_commands(Dispatcher& dispatcher);

// Kept apart until every preset carries the delivery spec that goes with it: the page shows the spec's name.
void register_stem_presets_command(Dispatcher& dispatcher);

}  // namespace vorn::app
