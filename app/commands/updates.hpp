#pragma once

// Updates of the program:
//
//   check_for_update {}  → {current, latest, notes, url, canInstall}; never fails for want of the network
//   install_update {}    → null once the verified package has been handed to the system's installer

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

void register_update_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
