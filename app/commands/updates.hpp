#pragma once

// Updates of the program:
//
//   check_for_update {onDemand?}  → {current, latest, notes, url, canInstall}; without the network it answers
//                                   nothing newer, or, on demand, fails saying the site couldn't be reached
//   install_update {}             → null once the system's installer has installed the verified package, or
//                                   "finishInInstaller" when it only shows it and the user finishes there

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

void register_update_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
