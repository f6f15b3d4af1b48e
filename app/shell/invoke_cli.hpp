#pragma once

// `vorn-audio invoke NAME JSON [NAME JSON]...`, or `vorn-audio invoke -` with one {"cmd": NAME, "args": {...}}
// per line on standard input: runs the commands in order, in this one process, through the dispatcher without a
// window. Channel messages go to `err` as JSON lines {"channel": N, "message": …}; each result goes to `out` as a
// JSON line. An argument given as the text "channel" under a channel key (`onEvent`, `onProgress`) gets a
// channel of its own, numbered from 1. The first failure is written to `err` as its sentence and ends the run.

#include <iosfwd>
#include <span>
#include <string>

#include "app/context.hpp"
#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

// Where an invocation reads its command lines (after "-") and writes its results and messages.
struct InvokeStreams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

// The exit status: 0 when every command succeeded, 1 after the first failure (or unreadable input), 2 for a
// command line that is not NAME JSON pairs or "-".
int run_invoke(AppContext& app, const Dispatcher& dispatcher, std::span<const std::string> args,
               const InvokeStreams& streams);

}  // namespace vorn::app
