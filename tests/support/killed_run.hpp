#pragma once

// Runs `vorn-audio invoke …` in a child process and kills it with SIGKILL the moment its standard error shows the
// chosen progress message, as a power cut or a crash would stop it: no handler runs, nothing is cleaned up.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

extern char** environ;

namespace vorn::test {

struct KilledRun {
  bool killed = false;   // the message came and the child was killed
  int exit_code = -1;    // when it ended by itself first
  std::size_t seen = 0;  // channel messages read
  std::string errors;    // standard error lines that are not channel messages
};

// `kill_at` sees every channel line ({"channel": N, "message": …}) in order and answers true for the one to kill
// at. `home` holds the run's
// data, settings and cache folders.
inline KilledRun run_and_kill(const std::filesystem::path& program, const std::filesystem::path& home,
                              const std::vector<std::string>& args,
                              const std::function<bool(const nlohmann::json&)>& kill_at) {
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
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (!entry.starts_with("XDG_DATA_HOME=") && !entry.starts_with("XDG_CONFIG_HOME=") &&
        !entry.starts_with("XDG_CACHE_HOME=")) {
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
      if (kill_at(parsed)) {
        ::kill(pid, SIGKILL);
        result.killed = true;
        done = true;
      }
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!result.killed && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace vorn::test
