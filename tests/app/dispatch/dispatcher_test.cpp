/*
 * Checks how the dispatcher finds a command by its exact name, picks the thread its body runs on
 * and turns the outcome into one answer. Tests register small bodies with add, send arguments as
 * JSON text and read the Answer from a future or through call_and_wait. The threading tests hold
 * bodies back with a promise or a condition variable, so a wrong order or a missing overlap shows
 * as a block or a timeout. Their bodies capture locals by reference, which works because each test
 * collects its answers before it returns.
 */
#include "app/dispatch/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/base/result.hpp"
#include "tests/support/calls.hpp"

namespace vorn::app {
namespace {

using test::call_and_wait;
using test::sentence;

// Bodies made by add_echo capture this, so the fixture has to stay in place and outlive the calls
// sent through its dispatcher.
struct Fixture {
  AppContext app;
  Dispatcher dispatcher;
  std::vector<std::string> ran;  // bodies that ran, main-thread ones only
  std::mutex mutex;

  void add_echo(std::string name, RunsOn runs_on) {
    dispatcher.add({name, runs_on, [this, name](Call& call) -> BodyResult {
                      {
                        // A body registered with RunsOn::Task appends from another thread, hence
                        // the lock. The name is noted before the argument is read, so a body that
                        // then fails on its argument still counts as run.
                        std::lock_guard lock(mutex);
                        ran.push_back(name);
                      }
                      auto value = VORN_TRY(arg<std::string>(call, "value"));
                      // The name in the answer shows which body ran: player_layers with value x
                      // answers player_layers:x.
                      return json_result(name + ":" + value);
                    }});
  }
};

TEST(Dispatcher, MatchesNamesExactlyAndNothingElse) {
  Fixture f;
  f.add_echo("player_layers", RunsOn::MainThread);
  f.add_echo("player_layers_seek", RunsOn::MainThread);
  // Near misses of the two registered names: another case, a trailing space, nothing at all, a
  // longer name and two shorter ones. Matching by prefix or ignoring case would let one of them
  // through.
  const std::vector<std::string> refused = {"Player_layers", "player_layers ", "", "player_layers_seek_longer_x",
                                            "player",        "player_layer"};
  for (const auto& name : refused) {
    SCOPED_TRACE(name);
    const Answer answer = call_and_wait(f.dispatcher, f.app, name, R"({"value":"x"})");
    EXPECT_EQ(sentence(answer), "Command " + name + " not found");
  }
  // The sentence alone wouldn't show that no body had run; the empty list does.
  EXPECT_TRUE(f.ran.empty());
  EXPECT_EQ(call_and_wait(f.dispatcher, f.app, "player_layers", R"({"value":"x"})").json, "\"player_layers:x\"");
  EXPECT_EQ(call_and_wait(f.dispatcher, f.app, "player_layers_seek", R"({"value":"y"})").json,
            "\"player_layers_seek:y\"");
  EXPECT_EQ(f.ran, (std::vector<std::string>{"player_layers", "player_layers_seek"}));
}

TEST(Dispatcher, MainThreadCommandsAnswerBeforeHandleReturns) {
  Fixture f;
  f.add_echo("on_main", RunsOn::MainThread);
  auto answer = test::send_call(f.dispatcher, f.app, "on_main", R"({"value":"now"})");
  // A wait of zero only looks at the state, so the answer must already have been there when
  // send_call returned.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(answer.get(), (Answer{true, "\"on_main:now\""}));
}

TEST(Dispatcher, TaskCommandsReturnAtOnceAndAnswerFromTheirTask) {
  AppContext app;
  Dispatcher dispatcher;
  std::promise<void> release;
  // Shared, so that a body can wait on it through a reference without using up the one result.
  auto released = release.get_future().share();
  std::atomic<std::thread::id> body_thread;
  dispatcher.add({"slow_task", RunsOn::Task, [&](Call&) -> BodyResult {
                    body_thread = std::this_thread::get_id();
                    released.wait();
                    return null_result();
                  }});
  // If the body ran on this thread, the send would block for good, since the release comes only
  // afterwards.
  auto answer = test::send_call(dispatcher, app, "slow_task", "{}");
  // The body is still held, so a timeout is the right result here, and an early answer would be
  // ready instead.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(answer.get(), (Answer{true, "null"}));
  EXPECT_NE(body_thread.load(), std::this_thread::get_id());
}

// Calls of in-order commands wait for the one before them, even one that is slow, and never run on the caller's
// thread.
TEST(Dispatcher, InOrderCommandsRunOneAtATimeInTheOrderSent) {
  AppContext app;
  Dispatcher dispatcher;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::mutex mutex;
  std::vector<int> order;
  // Counts the bodies between their first and last steps. Two that overlapped would bring it to 2,
  // and most_at_once keeps the highest value seen.
  std::atomic<int> running = 0;
  std::atomic<int> most_at_once = 0;
  std::atomic<bool> on_caller = false;
  const auto caller = std::this_thread::get_id();
  dispatcher.add({"in_turn", RunsOn::TaskInOrder, [&](Call& call) -> BodyResult {
                    const int now = ++running;
                    if (now > most_at_once) most_at_once = now;
                    if (std::this_thread::get_id() == caller) on_caller = true;
                    auto n = VORN_TRY(arg<int>(call, "n"));
                    // Only the first call is held. The other seven could overtake it if they
                    // didn't have to wait their turn.
                    if (n == 0) released.wait();
                    {
                      std::lock_guard lock(mutex);
                      order.push_back(n);
                    }
                    --running;
                    return json_result(n);
                  }});
  std::vector<std::future<Answer>> answers;
  for (int n = 0; n < 8; ++n) {
    answers.push_back(test::send_call(dispatcher, app, "in_turn", R"({"n":)" + std::to_string(n) + "}"));
  }
  // The first waits to be released, and every later call waits behind it.
  EXPECT_EQ(answers.back().wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  // Waiting for all eight answers also makes it fine to read order below without the lock, since
  // each body appends before it answers.
  for (int n = 0; n < 8; ++n) EXPECT_EQ(answers[static_cast<std::size_t>(n)].get(), (Answer{true, std::to_string(n)}));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(most_at_once.load(), 1);
  EXPECT_FALSE(on_caller.load());
}

TEST(Dispatcher, ArgumentErrorsNameTheKeyAndTheCommand) {
  Fixture f;
  f.add_echo("echo_main", RunsOn::MainThread);
  f.add_echo("echo_task", RunsOn::Task);
  struct Case {
    std::string name;
    std::string args;
    std::string expected;
  };
  // The same error has to come from a task and from the main thread. Keys are case-sensitive, so
  // "Value" counts as missing, while a value of the wrong type is reported with what was found.
  const std::vector<Case> cases = {
      {"echo_task", "{}", "invalid args `value` for command `echo_task`: command echo_task missing required key value"},
      {"echo_main", R"({"Value":"x"})",
       "invalid args `value` for command `echo_main`: command echo_main missing required key value"},
      {"echo_main", R"({"value":5})",
       "invalid args `value` for command `echo_main`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args);
    EXPECT_EQ(sentence(call_and_wait(f.dispatcher, f.app, c.name, c.args)), c.expected);
  }
}

TEST(Dispatcher, ChannelArguments) {
  AppContext app;
  Dispatcher dispatcher;
  auto channels = std::make_shared<test::RecordingChannels>();
  dispatcher.add({"with_channel", RunsOn::Task, [](Call& call) -> BodyResult {
                    auto channel = VORN_TRY(channel_arg(call, "onEvent"));
                    // Sent before the body returns, so all three messages are recorded by the time
                    // the answer arrives, each as JSON text under the channel's id.
                    for (int i = 0; i < 3; ++i) channel.send(i);
                    return json_result(channel.id());
                  }});
  const Answer ok = call_and_wait(dispatcher, app, "with_channel", R"({"onEvent":"__CHANNEL__:42"})", channels);
  EXPECT_EQ(ok, (Answer{true, "42"}));
  EXPECT_EQ(channels->messages(),
            (std::vector<std::pair<std::uint32_t, std::string>>{{42, "0"}, {42, "1"}, {42, "2"}}));

  // In turn: no prefix, no digits, a letter among the digits, a number one past the largest 32-bit
  // id (4294967295), and another prefix.
  for (const std::string value : {"42", "__CHANNEL__:", "__CHANNEL__:x1", "__CHANNEL__:4294967296", "channel:1"}) {
    SCOPED_TRACE(value);
    const Answer refused = call_and_wait(dispatcher, app, "with_channel", R"({"onEvent":")" + value + "\"}", channels);
    EXPECT_EQ(sentence(refused), "invalid args `onEvent` for command `with_channel`: invalid channel value `" + value +
                                     "`, expected a string in the `__CHANNEL__:ID` format");
  }
}

TEST(Dispatcher, AFaultInABodyAnswersAndLeavesTheProgramWorking) {
  AppContext app;
  Dispatcher dispatcher;
  // Thrown, not returned: the dispatcher has to catch it and put its text into the answer, because
  // an exception that leaves a thread ends the program.
  dispatcher.add({"breaks_down", RunsOn::Task, [](Call&) -> BodyResult { throw std::runtime_error("disk on fire"); }});
  dispatcher.add({"still_works", RunsOn::Task, [](Call&) -> BodyResult { return null_result(); }});
  EXPECT_EQ(sentence(call_and_wait(dispatcher, app, "breaks_down", "{}")),
            "The command breaks_down stopped with an error: disk on fire");
  // A second command still gets its answer after the fault.
  EXPECT_TRUE(call_and_wait(dispatcher, app, "still_works", "{}").ok);
}

TEST(Dispatcher, BodyErrorsPassUnchangedAndEachCallIsAnsweredOnce) {
  AppContext app;
  Dispatcher dispatcher;
  dispatcher.add({"fails_plainly", RunsOn::MainThread, [](Call& call) -> BodyResult {
                    call.resolve(success_answer("1"));  // an early answer wins; the frame's is dropped
                    return std::unexpected(message_error("Scan the folder first."));
                  }});
  dispatcher.add({"fails_later", RunsOn::MainThread,
                  [](Call&) -> BodyResult { return std::unexpected(message_error("Scan the folder first.")); }});
  // The body resolves with 1 and then returns an error. The caller sees only the 1, so the late
  // error neither replaces the answer nor adds another.
  EXPECT_EQ(call_and_wait(dispatcher, app, "fails_plainly", "{}"), (Answer{true, "1"}));
  EXPECT_EQ(sentence(call_and_wait(dispatcher, app, "fails_later", "{}")), "Scan the folder first.");
}

TEST(Dispatcher, RefusesBadRegistrations) {
  Dispatcher dispatcher;
  dispatcher.add({"six_ok", RunsOn::MainThread, [](Call&) { return null_result(); }});
  // A taken name is refused even when the new command would run elsewhere.
  EXPECT_THROW(dispatcher.add({"six_ok", RunsOn::Task, [](Call&) { return null_result(); }}), std::logic_error);
  // Five characters are refused where the six of six_ok were accepted.
  EXPECT_THROW(dispatcher.add({"short", RunsOn::Task, [](Call&) { return null_result(); }}), std::logic_error);
  // The refused registrations leave nothing behind in the list of names.
  EXPECT_EQ(dispatcher.names(), std::vector<std::string>{"six_ok"});
}

}  // namespace
}  // namespace vorn::app

namespace vorn::app {
namespace {

// Tasks sent back to back run side by side: each of these waits until all of them have started.
TEST(Dispatcher, TaskCommandsRunSideBySide) {
  AppContext app;
  Dispatcher dispatcher;
  // One task first, so one worker idles when the next two arrive together; then more than are idle.
  int tasks = 1;
  std::mutex mutex;
  std::condition_variable all_started;
  int started = 0;
  dispatcher.add({"meet_others", RunsOn::Task, [&](Call&) -> BodyResult {
                    std::unique_lock lock(mutex);
                    ++started;
                    all_started.notify_all();
                    // The lock is released while waiting, so the others can get in and count
                    // themselves. Run one after another, the first of two would wait out the 20
                    // seconds and answer false.
                    const bool met =
                        all_started.wait_for(lock, std::chrono::seconds(20), [&] { return started == tasks; });
                    return json_result(met);
                  }});
  // With 5, the call succeeds only if five bodies are inside it at the same moment.
  for (const int round_tasks : {1, 2, 5}) {
    tasks = round_tasks;
    started = 0;
    std::vector<std::future<Answer>> answers;
    for (int i = 0; i < tasks; ++i) answers.push_back(test::send_call(dispatcher, app, "meet_others", "{}"));
    for (auto& answer : answers) EXPECT_EQ(answer.get(), (Answer{true, "true"}));
  }
}

// A body's reads are held to the keys its command declares: a read of another key, or of a declared key with the
// other optionality, is a fault in the program and answers as one; keys a caller adds that no body reads are fine.
TEST(Dispatcher, ABodyReadsOnlyTheArgumentsItsCommandDeclares) {
  struct Case {
    const char* what;
    // An empty declaration and NoArgs differ: with {} nothing was declared and reads go unchecked,
    // while NoArgs states that there are no arguments, so any read is a fault.
    ArgDeclaration declared;
    std::function<Result<void>(const Call&)> read;
    std::string answer;  // the JSON answer, or the sentence of a failure
  };
  const auto required = [](const char* key) {
    // Captures the key by value, because the returned function outlives the call that made it.
    return [key](const Call& call) -> Result<void> {
      VORN_TRY(arg<std::string>(call, key));
      return {};
    };
  };
  const auto optional = [](const char* key) {
    return [key](const Call& call) -> Result<void> {
      VORN_TRY(arg<std::optional<std::string>>(call, key));
      return {};
    };
  };
  const auto channel = [](const Call& call) -> Result<void> {
    VORN_TRY(channel_arg(call, "onEvent"));
    return {};
  };
  // The same wording a thrown exception gets, so a wrong read is told apart from a caller's bad
  // arguments.
  const std::string fault = "The command read_args stopped with an error: the command read_args reads the argument ";
  const std::vector<Case> cases = {
      {"a declared required read", {"path"}, required("path"), "null"},
      {"a declared optional read", {optional_arg("path")}, optional("path"), "null"},
      {"a declared channel", {"onEvent"}, channel, "null"},
      {"an undeclared read", {"other"}, required("path"), fault + "`path`, which it doesn't declare"},
      {"a read of a command declaring none", NoArgs{}, optional("path"), fault + "`path`, which it doesn't declare"},
      {"an undeclared channel", NoArgs{}, channel, fault + "`onEvent`, which it doesn't declare"},
      {"a required read of an optional key",
       {optional_arg("path")},
       required("path"),
       fault + "`path` as required, but declares it optional"},
      {"an optional read of a required key",
       {"path"},
       optional("path"),
       fault + "`path` as optional, but declares it required"},
      {"a command that declares nothing", {}, required("path"), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AppContext app;
    Dispatcher dispatcher;
    dispatcher.add({"read_args", RunsOn::MainThread,
                    [read = c.read](Call& call) -> BodyResult {
                      VORN_TRY(read(call));
                      return null_result();
                    },
                    c.declared});
    // Every key that a case reads is present with a usable value, so a failure can only come from
    // the declaration. The key extra is read by no body and must do no harm.
    const Answer answer =
        call_and_wait(dispatcher, app, "read_args", R"({"path":"a.wav","onEvent":"__CHANNEL__:1","extra":1})");
    // One field serves both outcomes: a success is compared by its JSON, a failure by its
    // sentence.
    EXPECT_EQ(answer.ok ? answer.json : sentence(answer), c.answer);
  }
}

// Reads outside the dispatcher (a call a test makes) carry no declaration and are read as they stand.
TEST(Dispatcher, ACallMadeByHandReadsAnyKey) {
  Call call;
  call.name = "by_hand";
  call.args = nlohmann::json{{"path", "a.wav"}};
  // A failed read would turn into the empty string and so fail the comparison.
  EXPECT_EQ(arg<std::string>(call, "path").value_or(""), "a.wav");
  // The fallback tells two cases apart: a missing key reads as an empty optional, while a failed
  // read would give "x" and has_value would be true.
  EXPECT_FALSE(arg<std::optional<std::string>>(call, "other").value_or("x").has_value());
}

}  // namespace
}  // namespace vorn::app
