#pragma once

// The report a run is planned from comes back from the page, so nothing in it is trusted: before anything is
// planned, every file it names must be a file of the delivery as it stands on disk now.

#include "core/base/result.hpp"
#include "core/verdict/report.hpp"

namespace vorn::fix {

// Every file the report names (each file's `rel_path`, each track's stems and the files of its found versions,
// each loose stem) must be a plain relative path to a regular file inside the report's `root`, not reached
// through a link that leads out of it. Fails with "The check report names a file that isn't in the delivery
// ({path}): check the delivery again, then make it pass." for the first that isn't, or with the not-a-folder
// error when `root` isn't a folder. Reads the folder and writes nothing.
Result<void> check_report_paths(const delivery::DeliveryReport& report);

}  // namespace vorn::fix
