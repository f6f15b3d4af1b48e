#pragma once

// The window library's entry, with C linkage so that the program finds it by a plain name with dlsym. The library
// is built from the same tree as the program and takes the program's own C++ objects through `void*`: the two
// must come from one build, which the program checks with the revision before it runs anything.

extern "C" {

// The source revision the library was built from (empty outside a git checkout).
const char* vorn_window_revision();

// run_window (app/window/window.hpp) on the program's AppContext and Dispatcher.
int vorn_window_run(void* app, const void* dispatcher, int argc, char** argv);
}

namespace vorn::app {

inline constexpr const char* kWindowRevisionSymbol = "vorn_window_revision";
inline constexpr const char* kWindowRunSymbol = "vorn_window_run";
using WindowRunEntry = int (*)(void* app, const void* dispatcher, int argc, char** argv);

}  // namespace vorn::app
