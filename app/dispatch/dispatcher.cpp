/*
 * Takes a command call from its name to its one answer. `handle` passes the call to `invoke`,
 * which finds the command, attaches its declared arguments and runs the body at once, as a pool
 * task or in the in-order queue. All three ways end in `run_body`, which turns a result, an error
 * or an exception into an answer for the resolver. Argument reads are checked against the
 * declaration on the way. The pool is shared by the whole process, while the in-order queue
 * belongs to a dispatcher.
 */
#include "app/dispatch/dispatcher.hpp"

#include "app/dispatch/task_pool.hpp"
#include "core/base/result.hpp"
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace vorn::app {

namespace {

// `add` refuses names outside 6 to 24 characters, so a lookup can turn such a name away without
// searching the table.
constexpr std::size_t kShortestName = 6;
constexpr std::size_t kLongestName = 24;
constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// Task commands can wait a long time (a scan, a watch tick), so the pool grows to a generous bound before tasks
// queue; idle workers stay for the next task.
constexpr std::size_t kMaxWorkers = 32;

TaskPool& runtime() {
  // Never destroyed: the program ends the workers itself with `shut_down_tasks`, before static objects go, and a
  // process that never does (a test run) leaves them waiting for work when it exits.
  static auto* instance = new TaskPool(kMaxWorkers);
  return *instance;
}

}  // namespace

// Calls queued to run one after another: the first to arrive while none runs starts a task that takes the queued
// calls in turn until none is left.
class InOrderTasks : public std::enable_shared_from_this<InOrderTasks> {
 public:
  void add(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(work));
      // The push and this check share one lock with the runner's decision to stop. Either the
      // runner still sees the new work or `running_` is already false and a new task starts, so no
      // call is left stranded.
      if (running_) return;
      running_ = true;
    }
    // The task holds a shared pointer, so the queue outlives its dispatcher while calls remain.
    // This needs the object to be owned by a shared_ptr, as the dispatcher's constructor makes it.
    spawn_task([self = shared_from_this()] { self->run_queued(); });
  }

 private:
  void run_queued() {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) {
          running_ = false;
          return;
        }
        work = std::move(waiting_.front());
        waiting_.pop_front();
      }
      // Runs outside the lock, so calls can be added meanwhile, even by the work itself. Work
      // mustn't throw: `running_` would stay true and later calls would wait for a runner that is
      // gone. `run_body` catches what a command body throws.
      work();
    }
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> waiting_;
  bool running_ = false;
};

Answer success_answer(std::string json) { return Answer{true, std::move(json)}; }

Answer failure_answer(std::string_view sentence) {
  auto text = json::write_compact(std::string(sentence));
  // The fallback is already a quoted JSON string, so the answer stays valid JSON even when the
  // sentence can't be written.
  return Answer{false, text ? std::move(*text) : std::string("\"Something went wrong. Please try again.\"")};
}

void Resolver::operator()(Answer answer) const {
  if (!state_) return;
  std::function<void(Answer)> settle;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->done) return;
    state_->done = true;
    // The first answer marks the state done and takes the callback out under the lock, then calls
    // it after unlocking. A callback that asks `answered()` or answers again therefore doesn't
    // deadlock, and of two threads answering together one wins.
    settle = std::move(state_->settle);
  }
  if (settle) settle(std::move(answer));
}

bool Resolver::answered() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->done;
}

const std::vector<ArgKey>& ArgDeclaration::keys() const {
  static const std::vector<ArgKey> none;
  return keys_ ? *keys_ : none;
}

// Compares a read with the registration: `onDemand` declared through `optional_arg` but read as a
// plain bool throws, and so does a key missing from the list. The exception reaches the caller as
// a failure answer through `run_body`.
void check_declared_read(const Call& call, std::string_view key, bool optional) {
  if (!call.declared.declared()) return;
  const auto& keys = call.declared.keys();
  const auto found = std::ranges::find(keys, key, &ArgKey::key);
  if (found == keys.end()) {
    throw std::logic_error("the command " + call.name + " reads the argument `" + std::string(key) +
                           "`, which it doesn't declare");
  }
  if (found->optional != optional) {
    throw std::logic_error("the command " + call.name + " reads the argument `" + std::string(key) + "` as " +
                           (optional ? "optional" : "required") + ", but declares it " +
                           (found->optional ? "optional" : "required"));
  }
}

namespace {

Result<Channel> channel_from_text(const Call& call, std::string_view key, const std::string& text) {
  const std::string_view value = text;
  std::uint32_t id = 0;
  bool ok = value.starts_with(kChannelPrefix);
  if (ok) {
    const std::string_view digits = value.substr(kChannelPrefix.size());
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // The whole rest must be a number: `__CHANNEL__:7` gives id 7, while an empty rest, `7x` and
    // 4294967296, one past the 32-bit range, are refused.
    ok = !digits.empty() && ec == std::errc{} && end == digits.data() + digits.size();
  }
  if (!ok) {
    return std::unexpected(message_error(json::invalid_args(
        key, call.name, "invalid channel value `" + text + "`, expected a string in the `__CHANNEL__:ID` format")));
  }
  return Channel(call.channels, id);
}

}  // namespace

Result<Channel> channel_arg(const Call& call, std::string_view key) {
  const auto text = VORN_TRY(arg<std::string>(call, key));
  return channel_from_text(call, key, text);
}

Result<std::optional<Channel>> optional_channel_arg(const Call& call, std::string_view key) {
  const auto text = VORN_TRY(arg<std::optional<std::string>>(call, key));
  if (!text) return std::optional<Channel>{};
  return VORN_TRY(channel_from_text(call, key, *text));
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

Dispatcher::Dispatcher() : in_order_(std::make_shared<InOrderTasks>()) {}

void Dispatcher::add(Command command) {
  if (command.name.size() < kShortestName || command.name.size() > kLongestName) {
    throw std::logic_error("command name of the wrong length: " + command.name);
  }
  // Copied first because the command is moved into the table on the next line, and the error
  // message still needs the name.
  const std::string name = command.name;
  if (!commands_.emplace(name, std::move(command)).second) {
    throw std::logic_error("command registered twice: " + name);
  }
}

bool Dispatcher::knows(std::string_view name) const {
  if (name.size() < kShortestName || name.size() > kLongestName) return false;
  return commands_.find(name) != commands_.end();
}

std::vector<std::string> Dispatcher::names() const {
  std::vector<std::string> out;
  for (const auto& [name, command] : commands_) out.push_back(name);
  std::ranges::sort(out);
  return out;
}

// An unknown name gives the same undeclared result as a command registered without a declaration;
// `knows` tells them apart.
ArgDeclaration Dispatcher::args_of(std::string_view name) const {
  const auto found = commands_.find(name);
  return found == commands_.end() ? ArgDeclaration{} : found->second.args;
}

std::optional<RunsOn> Dispatcher::runs_on(std::string_view name) const {
  const auto found = commands_.find(name);
  if (found == commands_.end()) return std::nullopt;
  return found->second.runs_on;
}

// Answers the call whatever the body does. Catching here also keeps a body's exception from
// escaping into a pool worker, the in-order runner or the caller's thread.
void run_body(const Body& body, Call& call) {
  BodyResult result = std::unexpected(message_error("Something went wrong. Please try again."));
  try {
    result = body(call);
  } catch (const std::exception& fault) {
    result = std::unexpected(message_error("The command " + call.name + " stopped with an error: " + fault.what()));
  } catch (...) {
    result = std::unexpected(message_error("The command " + call.name + " stopped with an error."));
  }
  call.resolve(result ? success_answer(std::move(*result)) : failure_answer(core_error_message(result.error())));
}

// False means that no body ran and nothing was answered, which leaves the answer to the caller.
// True means only that the call was accepted: a task may still be waiting.
bool Dispatcher::invoke(Call call) const {
  const std::string_view name = call.name;
  if (name.size() < kShortestName || name.size() > kLongestName) return false;
  const auto found = commands_.find(name);
  if (found == commands_.end()) return false;
  const Command& command = found->second;
  call.declared = command.args;
  // The hook runs on the calling thread before the call is queued, so it sees calls in the order
  // they come in. The update installs rely on this to number themselves for Stop. Main-thread
  // commands skip it, as they never wait.
  if (command.runs_on != RunsOn::MainThread && command.queued) command.queued(call);
  // The body is copied into a task so that the task doesn't depend on the table's lifetime.
  switch (command.runs_on) {
    // Runs on whichever thread called `invoke`, so the shell has to call it from the main thread
    // for these commands.
    case RunsOn::MainThread: run_body(command.body, call); break;
    case RunsOn::Task:
      spawn_task([body = command.body, call = std::move(call)]() mutable { run_body(body, call); });
      break;
    case RunsOn::TaskInOrder:
      in_order_->add([body = command.body, call = std::move(call)]() mutable { run_body(body, call); });
      break;
  }
  return true;
}

void Dispatcher::handle(Call call) const {
  // The resolver and the name are copied before the call is moved away, since an unknown command
  // still has to be answered. The copy shares its state with the call's own resolver, so the
  // promise is still settled once.
  const Resolver resolve = call.resolve;
  const std::string name = call.name;
  if (!invoke(std::move(call))) resolve(failure_answer(command_not_found(name)));
}

// This and the three functions below share the pool made on first use, so waiting or shutting down
// before any task creates it too.
void spawn_task(std::function<void()> work) { runtime().spawn(std::move(work)); }

void wait_for_tasks() { runtime().wait_until_idle(); }

void shut_down_tasks() { runtime().shut_down(); }

bool shut_down_tasks_within(std::chrono::milliseconds grace) { return runtime().shut_down_within(grace); }

}  // namespace vorn::app
