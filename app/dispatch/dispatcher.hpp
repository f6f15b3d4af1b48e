#pragma once

// The one command handler every shell hands its calls to. It matches the name exactly, then either runs the
// command on the calling ("main") thread before returning, or moves the call into a task on the process-wide
// task runtime and returns at once; the task reads the arguments, runs the body and answers when it ends.
// No command on the main thread reads a file: whatever stands at a path (a pipe, a drive that stopped answering)
// would hold up every other call behind it.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/dispatch/call.hpp"

namespace vorn::app {

enum class RunsOn : std::uint8_t {
  // On the caller's thread before `invoke` returns: quick work that reads no file, and what must happen on the
  // window's thread (a drag, the clipboard).
  MainThread,
  Task,  // on the task runtime, beside any other task
  // On the task runtime, one call at a time in the order they came: for commands that read, change and write one
  // of the program's store files, which would otherwise lose each other's changes.
  TaskInOrder,
};

using Body = std::function<BodyResult(Call&)>;

class InOrderTasks;

struct Command {
  std::string name;
  RunsOn runs_on = RunsOn::MainThread;
  Body body;
  // Every argument the body reads, and the helpers it hands the call to (`arg`, `channel_arg`); a read of a key
  // not declared here, or with the other optionality, is refused as a fault. Keys a caller sends that the body
  // doesn't read are not refused: scripts may send more than a command reads.
  ArgDeclaration args{};
  // Called on the caller's thread as a call of a task command is queued, before its body can run: for a command
  // that has to know it was asked while it still waits its turn (a Stop sent before it starts applies to it). It
  // may leave its number in the call's `ticket` for the body.
  std::function<void(Call&)> queued{};
};

// "Command <name> not found".
std::string command_not_found(std::string_view name);

class Dispatcher {
 public:
  Dispatcher();

  // Registration, at start-up only. A name outside 6 to 24 bytes or given twice is a programming error.
  void add(Command command);

  // True when the name is known and the call was handed on (its answer comes from the command); false when it
  // isn't, after the call has been released unanswered.
  bool invoke(Call call) const;

  // What a shell does with a call: `invoke`, and "Command <name> not found" for an unknown name.
  void handle(Call call) const;

  bool knows(std::string_view name) const;
  std::vector<std::string> names() const;  // in byte order
  // The argument declaration of a registered command; a default-made (undeclared) one for an unknown name.
  ArgDeclaration args_of(std::string_view name) const;
  // Where a registered command runs; none for an unknown name.
  std::optional<RunsOn> runs_on(std::string_view name) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Command, Hash, std::equal_to<>> commands_;
  std::shared_ptr<InOrderTasks> in_order_;
};

// Runs `work` on the process-wide task runtime: a pool of worker threads made on first use. This is the one way
// the program runs work in the background; the runtime owns its threads and `shut_down_tasks` waits for them.
void spawn_task(std::function<void()> work);

// Waits until no task is queued or running, background work included (the invoke runner does, so that a cache
// write started by its last command lands before the process ends).
void wait_for_tasks();

// Waits for every queued and running task, then ends the runtime's threads; work spawned afterwards runs on the
// caller's thread. The program calls it once on its way out, after asking running jobs to stop.
void shut_down_tasks();
// `shut_down_tasks` when every task ends within `grace`; false when one is still running then, and the runtime is
// left as it is, for a program that must end without it.
bool shut_down_tasks_within(std::chrono::milliseconds grace);

// Runs one command body in its frame and answers the call: the body's JSON, or its error's sentence. An
// exception escaping the body (a fault inside it) answers a failure naming the command.
void run_body(const Body& body, Call& call);

}  // namespace vorn::app
