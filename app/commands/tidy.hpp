#pragma once

// The commands of tidying a scanned folder in place:
//
//   plan_tidy {root, request}   → TidyPlan; moves nothing
//   run_tidy {root, request}    → MovedResult; plans again from the kept scan and moves the files under the journal
//   undo_tidy {root}            → RestoreResult; puts the journal's files back
//   can_undo_tidy {root}        → whether the folder holds a tidy journal (main thread)
//
// A run or an undo holds `moving_in_place` for its whole job and never starts beside a scan; after either succeeds
// the kept scan and the analysis cache follow the moved files and the audit trail records it.

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

void register_tidy_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
