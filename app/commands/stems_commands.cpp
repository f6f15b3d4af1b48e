/*
 * Registers one command, which answers the built-in stem presets as JSON on the main thread and
 * reads no arguments.
 */
#include "app/commands/stems_commands.hpp"

#include "core/stem_presets.hpp"
#include "core/stem_presets_json.hpp"

namespace vorn::app {

namespace {

BodyResult stem_presets(Call&) { return json_result(builtin_stem_presets()); }

}  // namespace

void register_stems_commands(Dispatcher& dispatcher) {
  dispatcher.add({"stem_presets", RunsOn::MainThread, stem_presets});
}

}  // namespace vorn::app
