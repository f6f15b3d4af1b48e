#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/os/process.hpp"

namespace vorn::test {

// Runs a system tool (ffprobe, sox, …) and returns what it printed on standard output.
inline std::string tool_output(const std::string& tool, std::vector<std::string> args) {
  auto command = os::system_command(tool);
  if (!command) {
    ADD_FAILURE() << core_error_message(command.error());
    return {};
  }
  command->args = std::move(args);
  auto out = os::run_capture(*command);
  if (!out) {
    ADD_FAILURE() << core_error_message(out.error());
    return {};
  }
  EXPECT_TRUE(out->status.success()) << tool << ": " << out->stderr_bytes;
  return out->stdout_bytes;
}

// Whether the system's python3 (found in the system folders, not through a user's shims) can import mutagen,
// which the tag tests use to read and write tags as other programs do.
inline bool have_mutagen() {
  auto command = os::system_command("python3");
  if (!command) return false;
  command->args = {"-c", "import mutagen"};
  const auto out = os::run_capture(*command);
  return out && out->status.success();
}

// A 48 kHz 24-bit sine tone made by sox: `seconds` long at linear `volume`.
inline void sox_tone(const std::filesystem::path& path, int channels, int hertz, int seconds, double volume) {
  tool_output("sox", {"-n", "-r", "48000", "-c", std::to_string(channels), "-b", "24", path.string(), "synth",
                      std::to_string(seconds), "sine", std::to_string(hertz), "vol", std::to_string(volume)});
}

}  // namespace vorn::test
