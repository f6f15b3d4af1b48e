#pragma once

// `scan_samples`, the sample library scan with its streamed items, and `sample_duplicates`, the duplicate sounds
// of a library scanned in this run.

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

void register_sample_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
