#pragma once

// Files dragged out of the window the way a file manager drags them, so a DAW (or a file manager, a mail, a chat)
// takes the files themselves.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/base/result.hpp"

namespace vorn::app {

// The text/uri-list of `files` (absolute paths): one file:// address per line, each line ended by CRLF.
std::string drag_uri_list(const std::vector<std::filesystem::path>& files);

// Starts a copy drag of `files` from the pointer's place. `ended` is called once on the GTK main thread when the
// drag is over, with true when the files were dropped somewhere that took them. Call on the GTK main thread, with
// GTK running, while the pointer's button is held (the page asks as the pointer starts to move).
Result<void> start_window_drag(std::vector<std::filesystem::path> files, std::function<void(bool dropped)> ended);

}  // namespace vorn::app
