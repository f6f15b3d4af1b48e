#include "app/commands/register.hpp"

#include "app/commands/build_commands.hpp"
#include "app/commands/convert_commands.hpp"
#include "app/commands/favourite_commands.hpp"
#include "app/commands/file_commands.hpp"
#include "app/commands/mix_commands.hpp"
#include "app/commands/project_commands.hpp"
#include "app/commands/review_commands.hpp"
#include "app/commands/source_commands.hpp"
#include "app/commands/stems_commands.hpp"
#include "app/commands/tidy_commands.hpp"

namespace vorn::app {

void register_commands(Dispatcher& dispatcher) {
  register_cancel_commands(dispatcher);
  register_scan_commands(dispatcher);
  register_project_commands(dispatcher);
  register_favourite_commands(dispatcher);
  register_file_commands(dispatcher);
  register_source_commands(dispatcher);
  register_review_commands(dispatcher);
  register_tidy_commands(dispatcher);
  register_convert_commands(dispatcher);
  register_build_commands(dispatcher);
  register_mix_commands(dispatcher);
  register_stems_commands(dispatcher);
  register_stem_presets_command(dispatcher);
}

}  // namespace vorn::app
