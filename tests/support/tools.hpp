#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/os/process.hpp"

namespace vorn::test {

// Runs a system tool (ffprobe, sox, …) and returns what it printed on standard output.
inline std::string tool_output(const std::string& tool, std::vector<std::string> args) {
  auto command = system_command(tool);
  if (!command) {
    ADD_FAILURE() << core_error_message(command.error());
    return {};
  }
  command->args = std::move(args);
  auto out = run_capture(*command);
  if (!out) {
    ADD_FAILURE() << core_error_message(out.error());
    return {};
  }
  EXPECT_TRUE(out->status.success()) << tool << ": " << out->stderr_bytes;
  return out->stdout_bytes;
}

}  // namespace vorn::test
