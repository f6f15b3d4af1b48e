#pragma once

// The mix of a DAW session imported with a folder, for the page's file details:
//
//   session_mix {root}  → null when the folder keeps no session mix; else {source, files}, where `files` maps the
//                         relPath of every scanned file the mix plays to {name, lines}: the session track's name
//                         and its settings in words (a task)

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

void register_mix_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
