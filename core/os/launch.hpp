#pragma once

#include "core/os/process.hpp"
#include "core/result.hpp"

namespace vorn {

// Runs a tool that hands something to the desktop (`gio open`, `gdbus call`) and answers as soon as the tool
// itself has ended, with what it printed. Its two output streams go to memory files rather than pipes: a
// program the tool starts and leaves running (a file's default application) inherits them, and with pipes the
// caller would wait for that program to be closed. Standard input is /dev/null.
Result<ProcessOutput> run_until_exit(const Command& command);

}  // namespace vorn
