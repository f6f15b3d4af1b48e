#pragma once

// What the benches against other tools share: running a tool, keeping its chatter off the terminal, making many
// files at once, reading "--files N --seconds S", and the lines of the report.

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/scratch.hpp"
#include "core/os/process.hpp"

namespace vorn::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The shortest of `runs` timings of `body`, in seconds: the run least disturbed by the rest of the machine.
inline double best_of(int runs, auto&& body) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

// Runs a system tool to its end; a tool that can't be started or fails stops the bench.
inline void run_tool(const char* tool, std::vector<std::string> args) {
  auto command = os::system_command(tool);
  if (!command) fail(core_error_message(command.error()));
  command->args = std::move(args);
  const auto status = os::run_wait(*command);
  if (!status || !status->success()) fail(std::string(tool) + " failed");
}

// Points this process's standard error at /dev/null while it lives, so that children started meanwhile inherit
// it: the encoders warn about every chunk they pass over, and ebur128 logs ten lines per second of audio.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ < 0 || null < 0) fail("could not silence standard error");
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
  ~QuietStderr() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

// Calls `make(i)` for every i below `count` on one thread per processor; the first failure stops the others and
// fails the bench.
inline void make_in_parallel(std::size_t count, const std::function<void(std::size_t)>& make) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::string failure;
  std::vector<std::thread> pool;
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      for (std::size_t i = next++; i < count && !failed; i = next++) {
        try {
          make(i);
        } catch (const BenchFailure& f) {
          if (!failed.exchange(true)) failure = f.what;
        }
      }
    });
  }
  for (auto& t : pool) t.join();
  if (failed) fail(failure);
}

// The beat model the build ships: the build tree keeps the program one folder above the benches, its resource
// folder beside it.
inline std::filesystem::path shipped_beat_model() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return self.parent_path().parent_path() / "resources" / "models" / "beats.onnx";
}

inline double peak_memory_mb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// The processor time, user and system, a rusage counts.
inline double cpu_seconds(const rusage& usage) {
  const auto secs = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
  };
  return secs(usage.ru_utime) + secs(usage.ru_stime);
}

// Starts `args` (the program's path first) and waits for it; false when it couldn't be started or failed.
inline bool run_and_wait(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The processors this process may run on, which is what the data-parallel pool sizes itself by.
inline unsigned allowed_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

// One "--name VALUE" option of a bench.
struct Option {
  const char* name;
  std::function<void(const char*)> take;
};

// Hands each "--name VALUE" pair to its option; false (after a usage line on standard error) for anything else.
inline bool parse_options(int argc, char** argv, const std::vector<Option>& options, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    const auto option = std::find_if(options.begin(), options.end(),
                                     [&](const Option& o) { return std::strcmp(argv[i], o.name) == 0; });
    if (option == options.end() || i + 1 >= argc) {
      std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
      return false;
    }
    option->take(argv[++i]);
  }
  return true;
}

// How many files to make and how long each is.
struct FilesArgs {
  std::size_t files = 0;
  double seconds = 0;
};

// "--files N" and "--seconds S" over the defaults; none for anything else, no files, or files of half a second
// or less.
inline std::optional<FilesArgs> parse_files_args(int argc, char** argv, FilesArgs args) {
  const std::vector<Option> options{
      {"--files", [&](const char* v) { args.files = static_cast<std::size_t>(std::atol(v)); }},
      {"--seconds", [&](const char* v) { args.seconds = std::atof(v); }},
  };
  if (!parse_options(argc, argv, options, "[--files N] [--seconds S]")) return std::nullopt;
  if (args.files == 0 || !(args.seconds > 0.5)) {
    std::fprintf(stderr, "need at least one file of more than half a second\n");
    return std::nullopt;
  }
  return args;
}

// One timed pass in the report: its wall time and files a second.
inline void print_pass(const char* what, double seconds, std::size_t files) {
  std::printf("%-44s %9.2f s  %8.1f files/s\n", what, seconds, static_cast<double>(files) / seconds);
}

inline void print_ratio(const char* what, double ratio) { std::printf("%-44s %9.2f\n", what, ratio); }

}  // namespace vorn::bench
