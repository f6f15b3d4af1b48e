#include "app/shell/invoke_cli.hpp"

#include <gtest/gtest.h>

#include "core/base/result.hpp"
#include <sstream>
#include <string>
#include <vector>

namespace vorn::app {
namespace {

// A dispatcher with one command that echoes its `text` and, given a channel, sends it there first.
Dispatcher echo_dispatcher() {
  Dispatcher dispatcher;
  dispatcher.add({"echo_text", RunsOn::Task, [](Call& call) -> BodyResult {
                    auto text = VORN_TRY(arg<std::string>(call, "text"));
                    auto channel = arg<std::optional<std::string>>(call, "onEvent");
                    if (channel && *channel) {
                      auto ch = VORN_TRY(channel_arg(call, "onEvent"));
                      ch.send(text);
                    }
                    return json_result(text);
                  }});
  dispatcher.add({"fail_text", RunsOn::Task, [](Call& call) -> BodyResult {
                    auto text = VORN_TRY(arg<std::string>(call, "text"));
                    return std::unexpected(message_error(text));
                  }});
  return dispatcher;
}

TEST(InvokeRunner, ReadsOneCommandALineFromStandardInput) {
  AppContext app;
  const Dispatcher dispatcher = echo_dispatcher();
  std::istringstream in(
      "{\"cmd\":\"echo_text\",\"args\":{\"text\":\"one\",\"onEvent\":\"channel\"}}\n"
      "\n"
      "{\"cmd\":\"echo_text\",\"args\":{\"text\":\"two\",\"onEvent\":\"channel\"}}\n");
  std::ostringstream out, err;
  const std::vector<std::string> args = {"-"};
  EXPECT_EQ(run_invoke(app, dispatcher, args, {.in = in, .out = out, .err = err}), 0);
  EXPECT_EQ(out.str(), "\"one\"\n\"two\"\n");
  EXPECT_EQ(err.str(), "{\"channel\":1,\"message\":\"one\"}\n{\"channel\":2,\"message\":\"two\"}\n");
}

TEST(InvokeRunner, RefusesInputItCannotRead) {
  AppContext app;
  const Dispatcher dispatcher = echo_dispatcher();
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int code;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"-"}, "not json\n", 1, "Line 1 is not a {\"cmd\": NAME, \"args\": {...}} object.\n"},
      {{"-"}, "{\"args\":{}}\n", 1, "Line 1 is not a {\"cmd\": NAME, \"args\": {...}} object.\n"},
      {{"echo_text", "{oops"}, "", 1, ""},
      {{"echo_text", "{}"},
       "",
       1,
       "invalid args `text` for command `echo_text`: command echo_text missing required key text\n"},
      {{}, "", 2, ""},
      {{"echo_text"}, "", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + c.input);
    std::istringstream in(c.input);
    std::ostringstream out, err;
    EXPECT_EQ(run_invoke(app, dispatcher, c.args, {.in = in, .out = out, .err = err}), c.code);
    EXPECT_EQ(out.str(), "");
    if (!c.err.empty()) {
      EXPECT_EQ(err.str(), c.err);
    } else {
      EXPECT_FALSE(err.str().empty());
    }
  }
}

// An answer sent to a full disk or a closed pipe never reached the script: the exit status says so.
TEST(InvokeRunner, AnAnswerThatCouldNotBeWrittenFails) {
  AppContext app;
  const Dispatcher dispatcher = echo_dispatcher();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"echo_text", R"({"text":"one"})"}, std::vector<std::string>{"-"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    std::istringstream in("{\"cmd\":\"echo_text\",\"args\":{\"text\":\"one\"}}\n");
    std::ostringstream out, err;
    out.setstate(std::ios::badbit);
    EXPECT_EQ(run_invoke(app, dispatcher, args, {.in = in, .out = out, .err = err}), 1);
    EXPECT_EQ(err.str(), "The answer of echo_text couldn't be written to the output.\n");
  }
}

TEST(InvokeRunner, WritesEachFailureOnOneLine) {
  AppContext app;
  const Dispatcher dispatcher = echo_dispatcher();
  std::istringstream in;
  std::ostringstream out, err;
  // A file name can hold a line break, a tab or a bell; a script reading one failure a line must get one line.
  // A backslash is written as its escape too, so that a name holding a backslash and an n reads apart from one
  // holding a line break.
  const std::vector<std::string> args = {"fail_text", R"({"text":"Couldn't read take\n2\r\tfinal\u0007 a\\nb.wav."})"};
  EXPECT_EQ(run_invoke(app, dispatcher, args, {.in = in, .out = out, .err = err}), 1);
  EXPECT_EQ(err.str(), "Couldn't read take\\n2\\r\\tfinal\\u0007 a\\\\nb.wav.\n");
}

}  // namespace
}  // namespace vorn::app
