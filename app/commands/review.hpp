#pragma once

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

// `review_session` (the stored scan of a folder reviewed as a set of stems) and `review_archive` (the stored scan
// of a folder of DAW projects reviewed for final and old bounces), both as tasks: the same-recording pass compares
// every pair of files and must never hold up the main thread.
void register_review_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
