#pragma once

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

// The commands of the projects store: `save_project`, `touch_project`, `forget_project` and `load_project` as
// tasks taken one at a time in the order they came, `list_projects` as a task beside them.
void register_project_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
