#pragma once

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

// Organising a scanned sample library, all tasks: `plan_organise` (what it
// would do; writes nothing), `run_organise` (a checked copy into a new folder,
// stopped by `cancel_build`, or the moves in place with their undo journal),
// `undo_organise` (puts an in-place organise, or the folder's last tidy, back)
// and `undo_organise_copy` (takes an organised copy away, only its files still
// as they were copied).
void register_organise_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
