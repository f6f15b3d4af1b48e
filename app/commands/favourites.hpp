#pragma once

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

// The favourites and collections commands, all tasks taken one at a time in the order they came: `favourite_set`,
// `favourites_list`, `collections_list`, `collection_save` and `collection_remove`. Each answers the whole list.
void register_favourite_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
