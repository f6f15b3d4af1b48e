// The program's entry: the window, the loopback serve mode when there is no display (or with --serve), or
// `invoke` for scripts and tests, all through the one dispatcher.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/register.hpp"
#include "app/context.hpp"
#include "app/shell/invoke_cli.hpp"
#include "app/shell/serve_run.hpp"
#include "app/shell/startup.hpp"
#include "app/shell/window_library.hpp"
#include "core/base/error.hpp"
#include "core/os/process.hpp"

namespace {

// How long serve mode's end waits for background work that was asked to stop.
constexpr std::chrono::seconds kServeTaskGrace{5};

constexpr const char* kUsage =
    "usage: vorn-audio [--serve] [FILE.vornspec | FILE.vornreceipt]\n"
    "       vorn-audio invoke NAME JSON [NAME JSON]...\n"
    "       vorn-audio invoke -\n"
    "       vorn-audio --version\n"
    "\n"
    "Without a display, or with --serve, the page is served on 127.0.0.1 and its address printed.\n"
    "invoke runs commands without a window: results as JSON lines on standard output, progress and failures on\n"
    "standard error; with -, one {\"cmd\": NAME, \"args\": {...}} a line from standard input.\n";

void stop_within_grace(vorn::app::AppContext& app, int code) {
  if (vorn::app::stop_background_work_within(app, kServeTaskGrace)) return;
  std::fprintf(stderr, "vorn-audio: stopped while background work was still running; it ends with the program.\n");
  vorn::app::end_process_now(code);
}

// 0 once what was printed has reached the output, 1 with a word on standard error when it couldn't (a full disk, a
// closed pipe): a script reading the version must not take an empty file for it.
int printed() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fputs("vorn-audio: the output couldn't be written.\n", stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vorn::app;
  std::vector<std::string> args = process_arguments(argc, argv);
  const std::string_view first = args.size() > 1 ? std::string_view(args[1]) : std::string_view();
  const bool asks_version = first == "--version" || first == "-V";
  const bool asks_help = first == "--help" || first == "-h";
  const bool invokes = first == "invoke";
  // A reader that went away (`| head`) makes a write fail with a word and an exit status rather than end the
  // process at once: a tag write must not stop between two files because its progress had nowhere to go.
  if (asks_version || asks_help || invokes) vorn::os::writes_to_closed_pipes_fail();
  if (asks_version) {
    std::printf("vorn-audio %s\n", version_string().c_str());
    return printed();
  }
  // Asked how to use it, the program says so and starts nothing: no window, no server, no crash marker.
  if (asks_help) {
    std::fputs(kUsage, stdout);
    return printed();
  }

  const auto app = make_app_context();
  Dispatcher dispatcher;
  register_commands(dispatcher);

  if (invokes) {
    // Scripts get the same models as the window; the command line is theirs, not a file to open.
    apply_model_locations(find_model_locations(app->resource_dir));
    start_background_work(*app);
    const std::vector<std::string> rest(args.begin() + 2, args.end());
    const int code = run_invoke(*app, dispatcher, rest, {.in = std::cin, .out = std::cout, .err = std::cerr});
    stop_background_work(*app);
    return code;
  }

  const auto serve_flag = std::ranges::find(args, std::string("--serve"));
  const bool serve = serve_flag != args.end() || !display_available();
  if (serve_flag != args.end()) args.erase(serve_flag);
  if (serve) {
    run_setup(*app, args);
    const int code = run_serve(*app, dispatcher, ServeOptions{});
    // Serve mode ends on a signal, which must end it even with a task stuck on a hung disk.
    stop_within_grace(*app, code);
    // A start that failed was told as it failed; only an exit the program didn't make leaves the marker.
    exit_cleanup();
    return code;
  }
  // The window's toolkit rewrites argv, so the command line is read first.
  run_setup(*app, args);
  const auto library = find_window_library();
  const int code = library ? open_window(*library, *app, dispatcher, argc, argv)
                           : report_start_failure(std::cerr, core_error_message(library.error()));
  // Closing the window ends the program: running jobs are told to stop, and what doesn't stop soon ends with it.
  stop_within_grace(*app, code);
  exit_cleanup();
  if (app->start_again.load()) {
    // A newer version was installed in place: it opens in this one's stead, with the same command line.
    const auto failed = vorn::os::start_again_as_installed(args);
    std::fprintf(stderr, "vorn-audio: the new version couldn't be started: %s\n",
                 vorn::core_error_message(failed).c_str());
  }
  return code;
}
