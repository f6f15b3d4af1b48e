#pragma once

// Runs `vorn-audio invoke …` as a script would and splits what it printed: results on standard output, channel
// messages and complaints on standard error.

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

// `home` holds the run's data, settings and cache folders, so runs sharing it share the analysis cache.
inline ProgramRun invoke_program(const std::filesystem::path& program, const std::filesystem::path& home,
                                 std::vector<std::string> args) {
  os::Command command;
  command.program = program;
  command.args = {"invoke"};
  command.args.insert(command.args.end(), args.begin(), args.end());
  command.extra_env = {{"XDG_DATA_HOME", (home / "share").string()},
                       {"XDG_CONFIG_HOME", (home / "config").string()},
                       {"XDG_CACHE_HOME", (home / "cache").string()}};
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

}  // namespace vorn::test
