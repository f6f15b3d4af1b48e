// How long `vorn-audio invoke` takes to start and answer: a command the program doesn't have, so the time is the
// start-up itself (loading the program and its libraries, building the dispatcher) and nothing of a command's
// work. Median of ten runs. The aim: under 50 ms, which the window's GTK and WebKit alone would take five times
// over; they are loaded only when a window opens. Exits with 3 when the aim is missed, so a script can tell.
//
//   bench_invoke_start [--program PATH] [--runs N]     (defaults: the program of this build, 10)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/tools.hpp"

namespace {

constexpr double kAimMs = 50.0;

}  // namespace

int main(int argc, char** argv) {
  using namespace vorn::bench;
  std::string program = VORN_PROGRAM;
  int runs = 10;
  const std::vector<Option> options{
      {"--program", [&](const char* v) { program = v; }},
      {"--runs", [&](const char* v) { runs = std::atoi(v); }},
  };
  if (!parse_options(argc, argv, options, "[--program PATH] [--runs N]")) return 2;
  if (runs < 1) {
    std::fprintf(stderr, "need at least one run\n");
    return 2;
  }
  try {
    const ScratchDir home("vorn-bench-invoke");
    vorn::os::Command command;
    command.program = program;
    command.args = {"invoke", "no_such_command", "{}"};
    command.extra_env = {{"XDG_DATA_HOME", (home.path() / "share").string()},
                         {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                         {"XDG_CACHE_HOME", (home.path() / "cache").string()}};
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
      const auto start = Clock::now();
      const auto out = vorn::os::run_capture(command);
      const double taken = seconds_since(start) * 1000.0;
      // The unknown command's answer, so that a program that failed to start isn't timed as a fast one.
      if (!out || out->stderr_bytes.find("Command no_such_command not found") == std::string::npos) {
        fail("the program did not answer: " + (out ? out->stderr_bytes : std::string("could not start it")));
      }
      ms.push_back(taken);
    }
    std::ranges::sort(ms);
    const double median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2.0;
    std::printf("%-44s %9.1f ms  (fastest %.1f, slowest %.1f, %d runs)\n", "invoke start-up, median", median,
                ms.front(), ms.back(), runs);
    std::printf("%-44s %9.1f ms\n", "aim", kAimMs);
    return median < kAimMs ? 0 : 3;
  } catch (const BenchFailure& failure) {
    std::fprintf(stderr, "bench failed: %s\n", failure.what.c_str());
    return 1;
  }
}
