#include "app/shell/serve_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "app/shell/startup.hpp"

namespace vorn::app {

namespace {

// The write end of the pipe the signal handler wakes the serving thread through; write(2) is all a handler
// may do here.
std::atomic<int> stop_pipe{-1};

extern "C" void on_stop_signal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(stop_pipe.load(), &byte, 1);
  errno = saved;
}

}  // namespace

int run_serve(AppContext& app, const Dispatcher& dispatcher, ServeOptions options) {
  if (!options.pages) options.pages = page_file;
  if (options.content_security_policy.empty()) options.content_security_policy = content_security_policy();
  if (!options.on_ready) {
    options.on_ready = [](std::string_view address) {
      std::fprintf(stderr, "Vorn Audio is serving. Open this address in a browser; Ctrl+C stops it.\n");
      std::fprintf(stdout, "%.*s\n", static_cast<int>(address.size()), address.data());
      std::fflush(stdout);
    };
  }

  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
    std::perror("vorn-audio: serve mode");
    return 1;
  }
  stop_pipe.store(pipe_ends[1]);
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  struct sigaction previous_int {};
  struct sigaction previous_term {};
  ::sigaction(SIGINT, &action, &previous_int);
  ::sigaction(SIGTERM, &action, &previous_term);

  // A version installed in place ends serve mode as a stop signal does; a page left open reconnects to nothing.
  app.end_for_new_version.set([] { on_stop_signal(0); });

  int status = 0;
  {
    ServeServer server(app, dispatcher, std::move(options));
    if (auto started = server.start(); !started) {
      std::fprintf(stderr, "%s\n", core_error_message(started.error()).c_str());
      status = 1;
    } else {
      char byte = 0;
      while (::read(pipe_ends[0], &byte, 1) < 0 && errno == EINTR) {
      }
      if (!server.stop()) {
        // The server can't be taken down under a command that is still running, and a stop must not wait for
        // one stuck on a hung disk: the process ends around it.
        std::fprintf(stderr, "vorn-audio: stopped while a command was still running; it ends with the program.\n");
        end_process_now(0);
      }
    }
  }

  app.end_for_new_version.set(nullptr);
  ::sigaction(SIGINT, &previous_int, nullptr);
  ::sigaction(SIGTERM, &previous_term, nullptr);
  stop_pipe.store(-1);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  return status;
}

}  // namespace vorn::app
