/*
 * Turns the caller's untyped pointers back into references and runs the window on them.
 */
#include "app/window/entry.hpp"

#include "app/window/window.hpp"

extern "C" {

const char* vorn_window_revision() { return VORN_SOURCE_REVISION; }

int vorn_window_run(void* app, const void* dispatcher, int argc, char** argv) {
  // Neither pointer may be null, and both objects must outlive this call.
  return vorn::app::run_window(*static_cast<vorn::app::AppContext*>(app),
                               *static_cast<const vorn::app::Dispatcher*>(dispatcher), argc, argv);
}
}
