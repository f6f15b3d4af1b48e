#include "app/commands/register.hpp"

namespace vorn::app {

void register_commands(Dispatcher& dispatcher) {
  register_cancel_commands(dispatcher);
  register_scan_commands(dispatcher);
}

}  // namespace vorn::app
