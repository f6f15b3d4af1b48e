#pragma once

// The window is a library of its own, `vorn-audio-window.so` beside the executable, loaded only when the program
// opens the window: it brings GTK and WebKit, which `invoke` and serve mode must not pay for at start-up. The
// executable itself links none of them.

#include <filesystem>

#include "app/context.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "core/base/result.hpp"

namespace vorn::app {

inline constexpr const char* kWindowLibraryName = "vorn-audio-window.so";

// True when there is a display to open the window on (X11 or Wayland); without one the program serves the
// page instead.
bool display_available();

// The window library of the running program (beside it in a build, in lib/vorn-audio when installed), whether or
// not it exists.
Result<std::filesystem::path> find_window_library();

// Loads the window library at `library` and runs the window from it, with what run_window (app/window/window.hpp)
// takes and answers. A library that is missing, can't be loaded or was built from another revision than the
// program ends it with 1 and "Vorn failed to start: …" on standard error, naming the library and serve mode.
// The library stays loaded for the rest of the process: GTK can't be unloaded once it has started.
int open_window(const std::filesystem::path& library, AppContext& app, const Dispatcher& dispatcher, int argc,
                char** argv);

}  // namespace vorn::app
