#pragma once

// The stopping of the Cutdowns screen's jobs:
//
//   cutdown_cancel {}   → null: raises the stop flag of every cutdown job running now (main thread)
//   cutdown_undo {folder} → {removed, folderKept}: takes back a cutdown folder a run wrote (a task: it hashes
//                           every file first; one undo of a folder at a time)
//
// Each cutdown job (finding edits, another edit, a run) registers its own flag as it starts
// (`register_cutdown_job`), so one Stop ends every cutdown job that is running and none started after it. A job
// looks at its flag between its stages and then fails with "Stopped before finishing. Nothing was changed.".

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

void register_cutdown_job_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
