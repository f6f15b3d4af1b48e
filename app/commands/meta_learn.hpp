#pragma once

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

// The commands that read a folder's tags and learn from them: `meta_read_folder`, `meta_learn_tags`,
// `meta_own_tags`, `meta_forget_tags` and `meta_suggest` (tasks), `meta_validate` and `track_details_record`
// (main thread). The folder read and learning run as "meta" jobs, which the metadata cancel stops.
void register_meta_learn_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
