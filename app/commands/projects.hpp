#pragma once

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

// The commands of the projects store: `save_project`, `touch_project`, `forget_project` and `load_project` on the
// main thread, `list_projects` as a task.
void register_project_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
