#pragma once

// The commands of batch checks and watch folders:
//
//   batch_list {parent}                 → the delivery folders inside `parent`, in check order (task)
//   batch_run {folders, options, onEvent}
//                                       → the batch's result: every delivery checked into a new run folder inside
//                                         the reports folder, with progress on `onEvent` (task; audited)
//   batch_cancel {}                     → null: stops the batches running (main thread)
//   watch_tick {options, onEvent}       → {checked, waiting, deliveries, stopped, error}: one look at a watch folder,
//                                         which the page asks for every 30 seconds while it watches (task; each
//                                         delivery checked is audited)
//   watch_cancel {}                     → null: stops the looks running (main thread)
//
// A batch and a watch have stop flags of their own. One look at a time writes into a reports folder; a second one
// asked for meanwhile is refused.

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

void register_delivery_batch_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
