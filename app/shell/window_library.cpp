/*
 * Looks for a display, says where the window's library lies and runs the window out of it.
 * open_window hands its arguments straight to the loaded entry and returns that entry's answer; a
 * failed load is reported on standard error with the serve hint, and the report's result is
 * returned instead.
 */
#include "app/shell/window_library.hpp"

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "app/shell/startup.hpp"
#include "app/window/entry.hpp"
#include "core/base/error.hpp"
#include "core/os/program_files.hpp"
#include "core/os/shared_library.hpp"

namespace vorn::app {

namespace {

constexpr std::string_view kServeHint = " `vorn-audio --serve` shows the program in a browser instead.";

// The library's run entry, once it has been loaded and found to come from the program's own build.
Result<WindowRunEntry> load_window(const std::filesystem::path& library) {
  static constexpr const char* kEntries[] = {kWindowRunSymbol};
  const os::OwnLibrary window{
      .role = "the window", .kind = "window library", .revision_symbol = kWindowRevisionSymbol, .entries = kEntries};
  auto entries = VORN_TRY(os::load_own_library(library, window, VORN_SOURCE_REVISION));
  // kEntries names one symbol, so the front address is the run entry. The cast checks nothing:
  // WindowRunEntry must match the function the library exports.
  return reinterpret_cast<WindowRunEntry>(entries.front());
}

}  // namespace

bool display_available() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    // Set but empty counts as no display.
    if (value && *value) return true;
  }
  return false;
}

Result<std::filesystem::path> find_window_library() {
  return VORN_TRY(os::program_files()).libraries / kWindowLibraryName;
}

int open_window(const std::filesystem::path& library, AppContext& app, const Dispatcher& dispatcher, int argc,
                char** argv) {
  auto run = load_window(library);
  if (!run) return report_start_failure(std::cerr, core_error_message(run.error()) + std::string(kServeHint));
  return (*run)(&app, &dispatcher, argc, argv);
}

}  // namespace vorn::app
