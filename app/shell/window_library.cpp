#include "app/shell/window_library.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "app/shell/startup.hpp"
#include "app/window/entry.hpp"
#include "core/base/error.hpp"

namespace vorn::app {

namespace {

constexpr std::string_view kServeHint = " `vorn-audio --serve` shows the program in a browser instead.";

std::string short_revision(std::string_view revision) {
  return revision.empty() ? std::string("no revision") : std::string(revision.substr(0, 7));
}

// The library's run entry, once it has been loaded and found to come from the program's own build.
Result<WindowRunEntry> load_window(const std::filesystem::path& library) {
  // Every symbol is bound now, so that a library that doesn't fit the program fails here with a sentence
  // rather than later in the middle of the window.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    return std::unexpected(
        message_error("the window could not be loaded (" + std::string(reason ? reason : library.string()) + ")."));
  }
  auto revision = reinterpret_cast<WindowRevisionEntry>(::dlsym(handle, kWindowRevisionSymbol));
  auto run = reinterpret_cast<WindowRunEntry>(::dlsym(handle, kWindowRunSymbol));
  if (!revision || !run) {
    return std::unexpected(
        message_error("the window could not be loaded (" + library.string() + " is not Vorn Audio's window library)."));
  }
  // The library works on the program's own objects, so a library of another build could only misread them.
  const std::string_view theirs = revision();
  if (theirs != VORN_SOURCE_REVISION) {
    return std::unexpected(message_error("the window could not be loaded (" + library.string() + " was built from " +
                                         short_revision(theirs) + ", the program from " +
                                         short_revision(VORN_SOURCE_REVISION) + ")."));
  }
  return run;
}

}  // namespace

bool display_available() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

Result<std::filesystem::path> find_window_library() {
  auto folder = VORN_TRY(find_executable_dir());
  return folder / kWindowLibraryName;
}

int open_window(const std::filesystem::path& library, AppContext& app, const Dispatcher& dispatcher, int argc,
                char** argv) {
  auto run = load_window(library);
  if (!run) return report_start_failure(std::cerr, core_error_message(run.error()) + std::string(kServeHint));
  return (*run)(&app, &dispatcher, argc, argv);
}

}  // namespace vorn::app
