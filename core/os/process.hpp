#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"

namespace vorn::os {

// The folders a system tool may come from, in the order they are tried.
std::span<const std::filesystem::path> system_program_folders();

// The absolute path of the system tool `name`: the first of the system folders holding an executable regular
// file of that name. Never searches PATH or the current folder; a name with a path separator is refused.
std::optional<std::filesystem::path> system_program(std::string_view name);
std::optional<std::filesystem::path> system_program(std::string_view name,
                                                    std::span<const std::filesystem::path> folders);

// A child process to run: an absolute program path and its arguments, never a shell string.
struct Command {
  std::filesystem::path program;
  std::vector<std::string> args;  // without the program name itself
  std::optional<std::filesystem::path> working_dir;
  // Added to (or replacing the same names in) this process's environment.
  std::vector<std::pair<std::string, std::string>> extra_env;
};

// A command for the system tool `name`, or "The system tool NAME isn't installed."
Result<Command> system_command(std::string_view name);

// How a child ended: its exit code, or the signal that killed it.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;

  bool success() const { return code == 0; }
};

struct ProcessOutput {
  ExitStatus status;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// Runs the command to its end with standard input from /dev/null, collecting both output streams.
// A failure to start is an I/O error of the program path.
Result<ProcessOutput> run_capture(const Command& command);

// Runs the command to its end with standard input from /dev/null; its output goes where ours goes.
Result<ExitStatus> run_wait(const Command& command);

// Runs a tool that hands something to the desktop (`gio open`, `gdbus call`) and answers as soon as the tool
// itself has ended, with what it printed. Its two output streams go to memory files rather than pipes: a
// program the tool starts and leaves running (a file's default application) inherits them, and with pipes the
// caller would wait for that program to be closed. Standard input is /dev/null.
Result<ProcessOutput> run_until_exit(const Command& command);

std::uint32_t current_process_id();

// From now on a write to a pipe or socket whose reader has gone fails with an error instead of ending the process.
// Tools this process starts still begin with the signal at its default.
void writes_to_closed_pipes_fail();

// Replaces this process with the program installed where this one was started from, with `args` (the first is the
// program's name as it was started): for a run whose files a newer version replaced, so that the newer one runs
// in its place. Returns only when that can't be done.
CoreError start_again_as_installed(const std::vector<std::string>& args);

// Marks a file or folder as hidden from the user's file browser.
void hide_path(const std::filesystem::path& path);

}  // namespace vorn::os
