#pragma once

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

// The commands that read a folder's tags and learn from them: `meta_read_folder`, `meta_learn_unavailable` (why
// learning can't listen here, or null), `meta_learn_tags`, `meta_own_tags`, `meta_forget_tags`, `meta_suggest` and
// `record_style_feedback` (tasks), `meta_validate` and `track_details_record` (main thread). `record_style_feedback`
// appends the user's answer to a genre or mood guess to the style-feedback journal that learning reads back. The folder
// read and learning run as "meta" jobs, which the metadata cancel stops.
void register_meta_learn_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
