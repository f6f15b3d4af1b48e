#pragma once

// Files and folders dropped on the window from a file manager (or any program that drags files): the view's
// drop hands their paths to the page, which opens them as it opens a pick.

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

using GtkWidget = struct _GtkWidget;  // as GTK declares it, so this header needs no GTK

namespace vorn::app {

// The local paths a text/uri-list names, in its order: file:// addresses with no host or "localhost",
// percent-decoded. Comment lines, blank lines, other schemes, other hosts and addresses that don't decode to an
// absolute path are left out.
std::vector<std::filesystem::path> dropped_paths(std::string_view uri_list);

// Watches drops on `view` (the web view) and calls `dropped` on the GTK main thread, once the view
// has taken the drop, with the local paths it carried. A drop with none is left to the view alone.
void watch_file_drops(GtkWidget* view, std::function<void(std::vector<std::filesystem::path>)> dropped);

}  // namespace vorn::app
