#pragma once

// Runs `vorn-audio invoke …` in a child process and kills it with SIGKILL the moment its standard error shows the
// chosen progress message, as a power cut or a crash would stop it: no handler runs, nothing is cleaned up. Or has
// the child kill itself the same way at its N-th write point (VORN_KILL_AT_WRITE, see core/os/disk.hpp), for jobs
// that send too few messages to stop them where it matters.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

extern char** environ;

namespace vorn::test {

struct KilledRun {
  bool killed = false;   // the message came and the child was killed, or it killed itself at its write point
  int exit_code = -1;    // when it ended by itself first
  std::size_t seen = 0;  // channel messages read
  std::string errors;    // standard error lines that are not channel messages
};

// The names directly in `folder` that a user sees: what a stopped job may leave is only its hidden work folder or
// staged files, never a visible name. None when the folder isn't there.
inline std::vector<std::string> visible_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(".")) names.push_back(name);
  }
  return names;
}

// `kill_at` sees every channel line ({"channel": N, "message": …}) in order and answers true for the one to kill
// at (none: never). `home` holds the run's data, settings and cache folders; `extra_env` holds more "NAME=value"
// words for the child.
inline KilledRun run_and_kill(const std::filesystem::path& program, const std::filesystem::path& home,
                              const std::vector<std::string>& args,
                              const std::function<bool(const nlohmann::json&)>& kill_at,
                              const std::vector<std::string>& extra_env = {}) {
  KilledRun result;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe";
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

  std::vector<std::string> words = {program.string(), "invoke"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_words = {"XDG_DATA_HOME=" + (home / "share").string(),
                                        "XDG_CONFIG_HOME=" + (home / "config").string(),
                                        "XDG_CACHE_HOME=" + (home / "cache").string()};
  env_words.insert(env_words.end(), extra_env.begin(), extra_env.end());
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (!entry.starts_with("XDG_DATA_HOME=") && !entry.starts_with("XDG_CONFIG_HOME=") &&
        !entry.starts_with("XDG_CACHE_HOME=") && !entry.starts_with("VORN_KILL_AT_WRITE=")) {
      env_words.push_back(entry);
    }
  }
  std::vector<char*> envp;
  for (auto& word : env_words) envp.push_back(word.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, words[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    ADD_FAILURE() << "couldn't start " << program;
    return result;
  }

  std::string pending;
  char buffer[4096];
  for (bool done = false; !done;) {
    const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; !done && (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      const auto parsed = nlohmann::json::parse(line, nullptr, false);
      if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("message")) {
        result.errors += line + "\n";
        continue;
      }
      ++result.seen;
      if (kill_at && kill_at(parsed)) {
        ::kill(pid, SIGKILL);
        result.killed = true;
        done = true;
      }
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!result.killed && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) result.killed = true;
  if (!result.killed && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

// Runs the commands with the child killing itself at its `point`-th write point (from 1).
inline KilledRun run_killed_at_write(const std::filesystem::path& program, const std::filesystem::path& home,
                                     const std::vector<std::string>& args, std::uint64_t point) {
  return run_and_kill(program, home, args, nullptr, {"VORN_KILL_AT_WRITE=" + std::to_string(point)});
}

// The write points a job is killed at: every one of the first 64, then a spread growing by an eighth each step,
// so that a job with thousands of writes still stops in each of its stretches without running thousands of times.
inline std::uint64_t next_write_point(std::uint64_t point) { return point < 64 ? point + 1 : point + point / 8; }

// Runs the commands killed at each write point in turn, from the first, calling `after_kill(point)` after each
// kill, until a run finishes by itself; answers how many runs were killed. A run that fails by itself fails the
// test. At most `cap` kills, so a job that never finishes can't hang the test.
inline std::size_t kill_at_write_points(const std::filesystem::path& program, const std::filesystem::path& home,
                                        const std::function<std::vector<std::string>()>& args,
                                        const std::function<void(std::uint64_t)>& after_kill, std::size_t cap = 400) {
  std::size_t kills = 0;
  for (std::uint64_t point = 1; kills < cap; point = next_write_point(point)) {
    const auto run = run_killed_at_write(program, home, args(), point);
    if (!run.killed) {
      EXPECT_EQ(run.exit_code, 0) << "the job failed on its own before write point " << point << ": " << run.errors;
      return kills;
    }
    ++kills;
    SCOPED_TRACE("killed at write point " + std::to_string(point));
    after_kill(point);
  }
  ADD_FAILURE() << "the job was still being killed after " << cap << " write points";
  return kills;
}

}  // namespace vorn::test
