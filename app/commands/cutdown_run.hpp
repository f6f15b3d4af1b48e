#pragma once

// The Cutdowns screen's last step: the chosen length of each edit made into a finished folder "{title} Cutdowns"
// beside the track (or in `destination`), checked against a spec when one is given with its receipt saved inside.
//
//   cutdown_run {folder, options, destination?, specPath?, offsetMins?, stemsKey?, onEvent}
//     → {result: {outDir, files, edits, refused, notes}, verdict, passed, receipt} (task)
//
// `options` is {choices, mixTypes, stems?, fullLength?, pattern?, title?, format?}; a mix word that names none of
// "full", "instrumental" and "underscore" is refused before the track is analysed or anything is written. The
// folder is the track's granted folder; the run's folder is granted to the page once it is made. The run stops
// with every other cutdown job on `cutdown_cancel`.

#include <string>

#include "app/dispatch/dispatcher.hpp"
#include "core/base/error.hpp"

namespace vorn::app {

void register_cutdown_run_command(Dispatcher& dispatcher);

// The verdict of a run whose cutdowns were made but whose check against the spec ended with `error`. A stop is
// told as the user's, since the stop's own sentence ("Nothing was changed") would deny the folder the run hands back.
std::string unfinished_check_verdict(const CoreError& error);

}  // namespace vorn::app
