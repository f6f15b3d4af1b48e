#include "app/commands/register.hpp"

#include "app/commands/file_commands.hpp"
#include "app/commands/project_commands.hpp"

namespace vorn::app {

void register_commands(Dispatcher& dispatcher) {
  register_cancel_commands(dispatcher);
  register_scan_commands(dispatcher);
  register_project_commands(dispatcher);
  register_file_commands(dispatcher);
}

}  // namespace vorn::app
