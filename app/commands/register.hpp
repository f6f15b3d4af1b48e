#pragma once

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

// Every command the program answers. A command whose work isn't built yet is not registered, so the page gets
// "Command <name> not found" for it; the page's calls of such commands are listed in ui/src/unbuilt_commands.json,
// and a test holds the page's calls against this registration and that list.
void register_commands(Dispatcher& dispatcher);

// Each family of commands registers its own.
void register_cancel_commands(Dispatcher& dispatcher);
void register_scan_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
