#pragma once

// The delivery check commands of the Delivery screen and of the screen for a spec someone gave the user:
//
//   delivery_check {root, spec, onEvent}          → the check report: the folder `root` held against `spec` (task)
//   given_spec_check {specPath, root, onEvent}    → the same against the spec in a ".vornspec" file or inside a
//                                                   ".vorncheck" receipt (task)
//   delivery_cancel {}                            → null: stops every delivery check that is running (main thread)
//
// Progress goes out on `onEvent` as `reading` and `nullTest` messages; the answer itself says the check has ended.
// A finished check is recorded in the audit trail; a failed or stopped one is not.

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

void register_delivery_check_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
