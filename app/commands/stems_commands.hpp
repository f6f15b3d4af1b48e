#pragma once

// The stems delivery commands:
//
//   stem_presets {}  → the six built-in presets of the Send stems screen, in their fixed order (main thread)

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

void register_stems_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
