#pragma once

// Runs `vorn-audio invoke …` as a script would and splits what it printed: results on standard output, channel
// messages and complaints on standard error.

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/blake3.hpp"
#include "core/os/process.hpp"

namespace vorn::test {

// The id the scan gives a file: the start of the digest of its path in the folder.
inline std::string scanned_id(const std::string& rel_path) {
  Blake3Hasher hasher;
  hasher.update(rel_path);
  return blake3_hex(hasher.finalize()).substr(0, 16);
}

struct ProgramRun {
  int code = -1;
  std::vector<nlohmann::json> results;   // standard output, a JSON value a line
  std::vector<nlohmann::json> messages;  // channel messages on standard error
  std::string errors;                    // standard error lines that are not channel messages
};

// The command line of `program invoke ARGS...` with `home` holding the run's data, settings and cache folders.
inline os::Command invoke_command(const std::filesystem::path& program, const std::filesystem::path& home,
                                  std::vector<std::string> args) {
  os::Command command;
  command.program = program;
  command.args = {"invoke"};
  command.args.insert(command.args.end(), args.begin(), args.end());
  command.extra_env = {{"XDG_DATA_HOME", (home / "share").string()},
                       {"XDG_CONFIG_HOME", (home / "config").string()},
                       {"XDG_CACHE_HOME", (home / "cache").string()}};
  return command;
}

// Runs `command` and splits what it printed.
inline ProgramRun run_invoke_command(const os::Command& command) {
  auto out = os::run_capture(command);
  EXPECT_TRUE(out.has_value());
  ProgramRun run;
  if (!out) return run;
  run.code = out->status.code.value_or(-1);
  std::istringstream stdout_lines(out->stdout_bytes);
  for (std::string line; std::getline(stdout_lines, line);) run.results.push_back(nlohmann::json::parse(line));
  std::istringstream stderr_lines(out->stderr_bytes);
  for (std::string line; std::getline(stderr_lines, line);) {
    auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object() && parsed.contains("channel")) {
      run.messages.push_back(parsed);
    } else {
      run.errors += line + "\n";
    }
  }
  return run;
}

// `home` holds the run's data, settings and cache folders, so runs sharing it share the analysis cache.
inline ProgramRun invoke_program(const std::filesystem::path& program, const std::filesystem::path& home,
                                 std::vector<std::string> args) {
  return run_invoke_command(invoke_command(program, home, std::move(args)));
}

// As `invoke_program`, through the system's `timeout`: a run still going after `limit` is killed and has no exit
// code (-1), so a run that would never end fails its test instead of holding up the suite.
inline ProgramRun invoke_program_within(std::chrono::seconds limit, const std::filesystem::path& program,
                                        const std::filesystem::path& home, std::vector<std::string> args) {
  const os::Command run = invoke_command(program, home, std::move(args));
  auto bounded = os::system_command("timeout");
  if (!bounded) {
    ADD_FAILURE() << core_error_message(bounded.error());
    return {};
  }
  bounded->args = {"-s", "KILL", std::to_string(limit.count()), run.program.string()};
  bounded->args.insert(bounded->args.end(), run.args.begin(), run.args.end());
  bounded->extra_env = run.extra_env;
  return run_invoke_command(*bounded);
}

}  // namespace vorn::test
