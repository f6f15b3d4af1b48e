#pragma once

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

// The Library screen's commands that read or write the program's own stores: `library_index` (every sound scanned
// so far, with the folders they lie in opened to the page) and `sample_project` (the tour's demo folder, written
// once in the local data folder), both tasks.
void register_library_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
