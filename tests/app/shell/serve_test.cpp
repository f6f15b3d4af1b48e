/*
 * Runs real servers on loopback ports and talks to them over sockets, checking answers, event
 * streams, refusals and shutdown. `Served` joins a dispatcher with the test commands, the pages
 * and one server; requests go in through `Client`, commands run on the dispatcher's thread or as
 * tasks, and the messages they send come back on the stream of the caller's session. A shared
 * `Probe` counts the calls and holds some of them, so a test can wait for a known state instead of
 * guessing at timing. A call held on the main thread has to be let go before its server is
 * destroyed.
 */
#include "app/shell/serve.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/result.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

using nlohmann::json;

using test::Client;
using test::Headers;
using test::HttpReply;
using test::kWaitSafety;
using test::request_text;

// What the test commands share with the test, kept alive by the tasks that use it.
struct Probe {
  // Guards all the fields below, which command threads write while the test reads them.
  std::mutex mutex;
  std::condition_variable changed;
  // One entry for each run of `echo_args`. An empty list therefore shows that no refused request
  // got as far as the command.
  std::vector<std::thread::id> main_threads;
  // How many calls of `wait_release` have begun; it isn't lowered when they end.
  int waiting = 0;
  // Lets `wait_release` succeed; without it that command fails after the safety limit.
  bool released = false;
  // Only ever counted up, so a test that waits for a number needs a fresh `Probe`.
  int holding = 0;      // calls of `hold_task` and `hold_main` running
  bool let_go = false;  // ends them; nothing else does

  // Waits (with a safety limit) until `ready` holds.
  template <class Ready>
  bool wait_until(Ready ready) {
    // `ready` runs with the mutex held: it may read the fields directly but must not lock the
    // mutex itself.
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kWaitSafety, ready);
  }

  // Ends every held call, and any held after.
  void let_held_calls_go() {
    {
      // The flag changes under the lock; otherwise a waiter that had just found it false could go
      // to sleep after the notification and miss it.
      std::lock_guard lock(mutex);
      let_go = true;
    }
    // Sent after the lock is given back, so the threads it wakes can take the mutex at once.
    changed.notify_all();
  }
};

// Each command that needs the probe captures its own shared pointer, so a call that outlasts the
// test's server still has something valid to touch.
void add_test_commands(Dispatcher& dispatcher, const std::shared_ptr<Probe>& probe) {
  dispatcher.add({"echo_args", RunsOn::MainThread, [probe](Call& call) -> BodyResult {
                    {
                      std::lock_guard lock(probe->mutex);
                      // Records the thread the body runs on, which is how the tests see that
                      // main-thread commands share one thread.
                      probe->main_threads.push_back(std::this_thread::get_id());
                    }
                    // The arguments are either bytes or JSON. Bytes are answered with their count
                    // alone, which shows that they weren't parsed.
                    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&call.args)) {
                      return json{{"bytes", bytes->size()}}.dump();
                    }
                    return std::get<json>(call.args).dump();
                  }});
  dispatcher.add({"task_echo", RunsOn::Task, [](Call& call) -> BodyResult {
                    // A call without `value` ends here with the error of `arg`, the sentence
                    // `FailuresAnswerWithTheirSentence` looks for.
                    auto value = VORN_TRY(arg<std::string>(call, "value"));
                    return json_result("task:" + value);
                  }});
  dispatcher.add({"refuse_mix", RunsOn::MainThread,
                  [](Call&) -> BodyResult { return std::unexpected(message_error("The mix is not ready.")); }});
  dispatcher.add({"send_three", RunsOn::MainThread, [](Call& call) -> BodyResult {
                    auto channel = VORN_TRY(channel_arg(call, "onProgress"));
                    // All three messages are sent before the command returns, so by the time its
                    // answer arrives they have been handed to the session.
                    for (int step = 1; step <= 3; ++step) channel.send_json("{\"step\":" + std::to_string(step) + "}");
                    return null_result();
                  }});
  dispatcher.add({"wait_release", RunsOn::Task, [probe](Call&) -> BodyResult {
                    std::unique_lock lock(probe->mutex);
                    // Counted and announced before the wait, so a test knows the call is running
                    // and not merely sent.
                    ++probe->waiting;
                    probe->changed.notify_all();
                    // The wait gives the mutex back while it sleeps, so the test can set
                    // `released`. The time limit keeps a failing test from hanging for good.
                    if (!probe->changed.wait_for(lock, kWaitSafety, [&] { return probe->released; })) {
                      return std::unexpected(message_error("never released"));
                    }
                    return null_result();
                  }});
  // Stand-ins for a command stuck on a hung disk: they end only when the test lets them go.
  for (const RunsOn runs_on : {RunsOn::Task, RunsOn::MainThread}) {
    // The same body is registered twice, once for each kind of thread, as `hold_task` and
    // `hold_main`.
    dispatcher.add({runs_on == RunsOn::Task ? "hold_task" : "hold_main", runs_on, [probe](Call&) -> BodyResult {
                      std::unique_lock lock(probe->mutex);
                      ++probe->holding;
                      probe->changed.notify_all();
                      // No time limit here, unlike `wait_release`: the call must still be stuck
                      // however long the server takes to give up on it.
                      probe->changed.wait(lock, [&] { return probe->let_go; });
                      return null_result();
                    }});
  }
}

// Lets the held calls go when the test ends, however it ends. Declared after the server, so that it acts first:
// a server can't be taken down under its own held dispatcher thread.
struct LetGo {
  std::shared_ptr<Probe> probe;
  ~LetGo() { probe->let_held_calls_go(); }
};

// The page files the tests serve; records the paths asked for.
struct TestPages {
  // Guards `asked`, which a test reads while the server is still up.
  std::mutex mutex;
  std::vector<std::string> asked;

  std::optional<PageResponse> operator()(std::string_view path) {
    {
      std::lock_guard lock(mutex);
      // Noted before the lookup, so paths that have no page are in the list too.
      asked.emplace_back(path);
    }
    if (path == "/" || path == "/index.html") return PageResponse{"<!doctype html><title>Vorn</title>", "text/html"};
    if (path == "/assets/app.js") return PageResponse{"export {};", "text/javascript"};
    // The server turns this into a 404.
    return std::nullopt;
  }
};

constexpr std::string_view kPolicy = "default-src 'self'; script-src 'self'";

// A server over the test commands and pages, listening on a free loopback port.
struct Served {
  explicit Served(ServeOptions options = {}) {
    // The commands are in the dispatcher before the server starts, so the first request already
    // finds them.
    add_test_commands(dispatcher, probe);
    // The lambda holds a shared pointer because `TestPages`, with its mutex, can't be copied. It
    // replaces any `pages` the caller set in the options.
    options.pages = [pages = pages](std::string_view path) { return (*pages)(path); };
    options.content_security_policy = std::string(kPolicy);
    server = std::make_unique<ServeServer>(app, dispatcher, std::move(options));
    const auto started = server->start();
    // A constructor can't use ASSERT, so a failed start is recorded and the test goes on to fail
    // at its requests.
    EXPECT_TRUE(started.has_value()) << (started ? "" : core_error_message(started.error()));
  }

  std::uint16_t port() const { return server->port(); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port()); }

  // The media cookie as a page load sets it, "name=value".
  std::string media_cookie() {
    Client client(port());
    // A page load with the token in its query is what makes the server hand out the cookie.
    client.send(request_text("GET", "/?token=" + server->token(), {{"Host", host()}}));
    const auto reply = client.reply();
    if (!reply || reply->all("set-cookie").empty()) {
      ADD_FAILURE() << "the page set no cookie";
      return {};
    }
    const std::string cookie = reply->all("set-cookie").front();
    // Cuts the attributes off: `name=value; Path=…` becomes `name=value`.
    return cookie.substr(0, cookie.find(';'));
  }
  Headers command_headers() const { return {{"Host", host()}, {"X-Vorn-Token", server->token()}}; }

  std::optional<HttpReply> invoke(std::string_view name, std::string_view body, Headers extra = {}) {
    Client client(port());
    // The connection lives for this one call; tests that need it to last use `invoke_on` with a
    // client of their own.
    return invoke_on(client, name, body, std::move(extra));
  }

  std::optional<HttpReply> invoke_on(Client& client, std::string_view name, std::string_view body, Headers extra = {}) {
    Headers headers = command_headers();
    // Extra headers are added behind the usual ones and replace none of them.
    headers.insert(headers.end(), extra.begin(), extra.end());
    client.send(request_text("POST", "/invoke/" + std::string(name), headers, body));
    return client.reply();
  }

  // The JSON body of a command's 200 reply.
  json invoke_json(std::string_view name, std::string_view body, Headers extra = {}) {
    const auto reply = invoke(name, body, std::move(extra));
    if (!reply) {
      ADD_FAILURE() << "no reply to " << name;
      return {};
    }
    // Failed commands are answered with 200 as well, their failure told by `ok` in the body; other
    // statuses are for requests refused before or beside the command.
    EXPECT_EQ(reply->status, 200) << reply->body;
    EXPECT_EQ(reply->header("content-type"), "application/json");
    // Parsing without exceptions: a malformed body becomes a discarded value, which the caller's
    // comparison then fails on.
    return json::parse(reply->body, nullptr, false);
  }

  // An event stream for `session`, its head read.
  std::unique_ptr<Client> open_stream(std::string_view session) {
    // The caller owns the connection, and destroying the client closes the stream.
    auto client = std::make_unique<Client>(port());
    client->send(request_text("GET", "/events?token=" + server->token() + "&session=" + std::string(session),
                              {{"Host", host()}}));
    const auto head = client->stream_head();
    EXPECT_TRUE(head.has_value());
    if (head) {
      EXPECT_EQ(head->status, 200);
      EXPECT_EQ(head->header("content-type"), "text/event-stream");
    }
    return client;
  }

  AppContext app;
  Dispatcher dispatcher;
  std::shared_ptr<Probe> probe = std::make_shared<Probe>();
  std::shared_ptr<TestPages> pages = std::make_shared<TestPages>();
  // Declared last and so destroyed first, while the context, dispatcher, probe and pages it works
  // with still exist.
  std::unique_ptr<ServeServer> server;
};

// The event as the stream carries it, for comparing with `read_events`.
json step_event(std::uint32_t channel, int step) { return {{"channel", channel}, {"message", {{"step", step}}}}; }

std::vector<json> read_events(Client& stream, std::size_t count) {
  std::vector<json> events;
  for (std::size_t i = 0; i < count; ++i) {
    const auto data = stream.event();
    // Ends at the first event that doesn't come, so a stream that falls short shows as a shorter
    // list.
    if (!data) break;
    events.push_back(json::parse(*data, nullptr, false));
  }
  return events;
}

TEST(Serve, StartReportsTheAddressToOpenWithAFreshToken) {
  std::string reported;
  ServeOptions options;
  // Called while the server starts, inside the constructor of `Served`, so `reported` has to be
  // declared before it.
  options.on_ready = [&](std::string_view address) { reported = address; };
  Served first(options);
  // A second server beside the first shows that port and token are chosen anew for each.
  Served second;

  const std::string& token = first.server->token();
  EXPECT_EQ(reported, "http://127.0.0.1:" + std::to_string(first.port()) + "/?token=" + token);
  EXPECT_EQ(first.server->address(), reported);
  EXPECT_EQ(first.server->origin(), "http://127.0.0.1:" + std::to_string(first.port()));
  // 32 hexadecimal digits, room for 128 bits.
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  EXPECT_NE(first.port(), 0);
  EXPECT_NE(first.port(), second.port());
  EXPECT_NE(token, second.server->token());
}

TEST(Serve, ListensOnLoopbackAddressesOnly) {
  // The name `localhost`, the IPv6 loopback address and an empty host are refused as well, though
  // `localhost` is accepted in a request's Host header.
  for (const std::string host : {"0.0.0.0", "192.168.1.10", "localhost", "::1", ""}) {
    SCOPED_TRACE(host);
    AppContext app;
    Dispatcher dispatcher;
    bool ready = false;
    ServeOptions options;
    options.host = host;
    options.on_ready = [&](std::string_view) { ready = true; };
    ServeServer server(app, dispatcher, options);
    const auto started = server.start();
    ASSERT_FALSE(started.has_value());
    EXPECT_NE(core_error_message(started.error()).find("loopback"), std::string::npos);
    // A start that fails must not announce an address to open.
    EXPECT_FALSE(ready);
  }
}

TEST(Serve, MainThreadCommandsRunOnTheOneDispatcherThread) {
  Served served;
  // Both connections stay open, so their own threads are alive at once and can't share an id.
  Client first(served.port());
  Client second(served.port());
  const json args = {{"b", {1, 2}}, {"a", "x"}};
  const auto with_args = served.invoke_on(first, "echo_args", args.dump());
  // A body of nothing but white space counts as no arguments, and the command gets an empty
  // object.
  const auto without_args = served.invoke_on(second, "echo_args", "  \r\n");
  ASSERT_TRUE(with_args && without_args);
  // JSON objects compare by key, so the order in which `b` and `a` were sent doesn't matter.
  EXPECT_EQ(json::parse(with_args->body), (json{{"ok", true}, {"value", args}}));
  EXPECT_EQ(json::parse(without_args->body), (json{{"ok", true}, {"value", json::object()}}));

  std::lock_guard lock(served.probe->mutex);
  ASSERT_EQ(served.probe->main_threads.size(), 2u);
  // Equal ids for calls on two live connections mean the commands run on a thread of their own and
  // not on the connection's.
  EXPECT_EQ(served.probe->main_threads[0], served.probe->main_threads[1]);
  EXPECT_NE(served.probe->main_threads[0], std::this_thread::get_id());
}

TEST(Serve, TaskCommandsAnswerWhenTheyEnd) {
  Served served;
  EXPECT_EQ(served.invoke_json("task_echo", R"({"value":"kick"})"), (json{{"ok", true}, {"value", "task:kick"}}));
}

TEST(Serve, ConcurrentTaskCallsBothAnswer) {
  Served served;
  std::optional<HttpReply> held;
  // `invoke` returns only with the reply, so the held call needs a thread of its own.
  std::thread holder([&] { held = served.invoke("wait_release", "{}"); });
  // Without this wait the second call might be answered before the first had begun, and the test
  // would prove nothing.
  ASSERT_TRUE(served.probe->wait_until([&] { return served.probe->waiting == 1; }));
  // The first call is still waiting for its task; the second answers meanwhile.
  EXPECT_EQ(served.invoke_json("task_echo", R"({"value":"snare"})"), (json{{"ok", true}, {"value", "task:snare"}}));
  {
    std::lock_guard lock(served.probe->mutex);
    served.probe->released = true;
  }
  served.probe->changed.notify_all();
  // Joined before `held` is read, since the other thread writes it.
  holder.join();
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->status, 200);
  EXPECT_EQ(json::parse(held->body), (json{{"ok", true}, {"value", nullptr}}));
}

TEST(Serve, FailuresAnswerWithTheirSentence) {
  Served served;
  struct Case {
    std::string name;
    std::string body;
    std::string sentence_start;
  };
  // An unknown name, a command's own refusal, a missing argument and JSON cut short all come back
  // in the same form, with status 200 and a sentence.
  const std::vector<Case> cases = {
      {"x", "{}", "Command x not found"},
      {"not_registered", "{}", "Command not_registered not found"},
      {"refuse_mix", "{}", "The mix is not ready."},
      {"task_echo", "{}", "invalid args `value` for command `task_echo`: "},
      {"echo_args", "{\"a\":", "The arguments of echo_args are not JSON: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.body);
    const json answer = served.invoke_json(c.name, c.body);
    EXPECT_EQ(answer["ok"], false);
    ASSERT_TRUE(answer["error"].is_string()) << answer.dump();
    // Only the start is compared, because some sentences go on with the details of the parser.
    EXPECT_TRUE(answer["error"].get<std::string>().starts_with(c.sentence_start)) << answer["error"];
  }
}

TEST(Serve, AByteBodyReachesTheCommandAsBytes) {
  Served served;
  // The length is given because the text starts with a NUL; without it the string would be empty.
  // The six bytes are 0, 1, 2, a, b and c.
  const std::string body("\0\1\2abc", 6);
  // The content type makes the difference: the same command without it would try to parse the body
  // as JSON.
  const json answer = served.invoke_json("echo_args", body, {{"Content-Type", "application/octet-stream"}});
  EXPECT_EQ(answer, (json{{"ok", true}, {"value", {{"bytes", 6}}}}));
}

TEST(Serve, RequestsWithoutTheRightTokenAreRefused) {
  Served served;
  const std::string token = served.server->token();
  // Changes the last digit alone, 0 to 1 and anything else to 0. The wrong token thus has the
  // right length and differs as late as it can, which catches a comparison that stops early.
  const std::string wrong = token.substr(0, 31) + (token.back() == '0' ? "1" : "0");
  const std::string host = served.host();
  const std::string cookie = "vorn_token_" + std::to_string(served.port()) + "=" + token;
  // The token counts only where it belongs: in the header for commands, in the query for pages and
  // streams. A wrong header isn't made good by a right query.
  const std::vector<std::pair<std::string, std::string>> requests = {
      {"command without a token", request_text("POST", "/invoke/echo_args", {{"Host", host}}, "{}")},
      {"command with a wrong token",
       request_text("POST", "/invoke/echo_args", {{"Host", host}, {"X-Vorn-Token", wrong}}, "{}")},
      {"command with a short token",
       request_text("POST", "/invoke/echo_args", {{"Host", host}, {"X-Vorn-Token", token.substr(0, 31)}}, "{}")},
      {"command with the token in its query",
       request_text("POST", "/invoke/echo_args?token=" + token, {{"Host", host}}, "{}")},
      {"command with the token as a cookie",
       request_text("POST", "/invoke/echo_args", {{"Host", host}, {"Cookie", cookie}}, "{}")},
      {"right query, wrong header", request_text("GET", "/?token=" + token, {{"Host", host}, {"X-Vorn-Token", wrong}})},
      {"page without a token", request_text("GET", "/", {{"Host", host}})},
      {"page with a wrong token", request_text("GET", "/?token=" + wrong, {{"Host", host}})},
      {"stream without a token", request_text("GET", "/events?session=s1", {{"Host", host}})},
      {"stream with a wrong token", request_text("GET", "/events?token=" + wrong + "&session=s1", {{"Host", host}})},
  };
  for (const auto& [what, text] : requests) {
    SCOPED_TRACE(what);
    // A new connection for each case, since the server closes it after refusing, as checked below.
    Client client(served.port());
    client.send(text);
    const auto reply = client.reply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 403);
    EXPECT_TRUE(client.ended());
  }
  std::lock_guard lock(served.probe->mutex);
  // `echo_args` never ran, so the refusals came before the command and not after it.
  EXPECT_TRUE(served.probe->main_threads.empty());
}

TEST(Serve, OnlyTheServersOwnOriginMayCall) {
  Served served;
  const std::string port = std::to_string(served.port());
  // A neighbouring port that stays in range: 65535 has no successor, so 1 is used there.
  const std::string other_port = std::to_string(served.port() == 65535 ? 1 : served.port() + 1);
  // Scheme, host and port all have to match to the end. The last case starts with the right
  // origin, so a prefix test would let it through.
  const std::vector<std::pair<std::string, int>> cases = {
      {"http://127.0.0.1:" + port, 200},
      {"http://localhost:" + port, 200},
      {"http://evil.example", 403},
      {"null", 403},
      {"http://127.0.0.1:" + other_port, 403},
      {"https://127.0.0.1:" + port, 403},
      {"http://127.0.0.1:" + port + ".evil.example", 403},
  };
  for (const auto& [origin, status] : cases) {
    SCOPED_TRACE(origin);
    // The token is right in every case, which leaves the origin as the only ground for a refusal.
    const auto reply = served.invoke("echo_args", "{}", {{"Origin", origin}});
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, status);
  }
}

TEST(Serve, TheHostHeaderMustNameThisServer) {
  Served served;
  const std::string port = std::to_string(served.port());
  const std::string token = served.server->token();
  // The name is compared without regard to case, and the port is required. A digit added to the
  // port, 4000 made 40000 for example, names another server.
  const std::vector<std::pair<std::optional<std::string>, int>> cases = {
      {"127.0.0.1:" + port, 200},       {"localhost:" + port, 200}, {"LocalHost:" + port, 200},
      {"evil.example:" + port, 403},    {"evil.example", 403},      {"127.0.0.1", 403},
      {"127.0.0.1:" + port + "0", 403}, {std::nullopt, 403},
  };
  for (const auto& [host, status] : cases) {
    SCOPED_TRACE(host.value_or("(none)"));
    Headers headers = {{"X-Vorn-Token", token}};
    // The case without a value sends no Host header at all.
    if (host) headers.emplace_back("Host", *host);
    Client client(served.port());
    client.send(request_text("POST", "/invoke/echo_args", headers, "{}"));
    const auto reply = client.reply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, status);
  }
}

TEST(Serve, MalformedOrOversizedRequestsAreRefused) {
  ServeOptions options;
  // Small enough that a length of 1025 is already too much.
  options.max_body_bytes = 1024;
  Served served(options);
  const std::string host = "Host: " + served.host() + "\r\n";
  const std::string token = "X-Vorn-Token: " + served.server->token() + "\r\n";
  // The head is left open: each case adds its own fields and the blank line that ends it.
  const std::string command = "POST /invoke/echo_args HTTP/1.1\r\n" + host + token;
  struct Case {
    std::string what;
    std::string text;
    int status;
  };
  // Each fault gets its own status. The body over the limit is only announced, never sent, so the
  // refusal has to come from the stated length. The chunked body is refused as a form the server
  // doesn't take.
  const std::vector<Case> cases = {
      {"no request line", "GARBAGE\r\n\r\n", 400},
      {"absolute target", "GET http://127.0.0.1/ HTTP/1.1\r\n" + host + "\r\n", 400},
      {"unknown version", "GET / HTTP/2.0\r\n" + host + "\r\n", 505},
      {"field without a colon", command + "NoColonHere\r\nContent-Length: 2\r\n\r\n{}", 400},
      {"folded field", command + "Content-Length: 2\r\n continued\r\n\r\n{}", 400},
      {"length not a number", command + "Content-Length: 2x\r\n\r\n{}", 400},
      {"two different lengths", command + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}", 400},
      {"two hosts", command + host + "Content-Length: 2\r\n\r\n{}", 400},
      {"chunked body", command + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 501},
      {"body over the limit", command + "Content-Length: 1025\r\n\r\n", 413},
      {"head over the limit", command + "X-Padding: " + std::string(70 * 1024, 'a') + "\r\n\r\n", 431},
      {"command by GET", "GET /invoke/echo_args HTTP/1.1\r\n" + host + token + "\r\n", 405},
      {"page by POST", "POST /index.html HTTP/1.1\r\n" + host + token + "Content-Length: 0\r\n\r\n", 405},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Client client(served.port());
    client.send(c.text);
    const auto reply = client.reply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, c.status);
    // The connection has to close, since after a malformed request nobody can tell where the next
    // one would begin.
    EXPECT_TRUE(client.ended());
  }

  // A body of exactly the limit is still read.
  const std::string prefix = R"({"pad":")";
  // The prefix is 8 bytes and the ending 2, so 1014 letters fill the body up to 1024.
  const std::string body = prefix + std::string(1024 - prefix.size() - 2, 'a') + "\"}";
  ASSERT_EQ(body.size(), 1024u);
  EXPECT_EQ(served.invoke_json("echo_args", body)["ok"], true);
}

TEST(Serve, PageFilesCarryTheirTypeAndSecurityHeaders) {
  Served served;
  // One client for all three requests, so the page, the script and the 404 also show that the
  // connection stays usable.
  Client client(served.port());
  client.send(request_text("GET", "/?token=" + served.server->token(), {{"Host", served.host()}}));
  const auto index = client.reply();
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->status, 200);
  EXPECT_EQ(index->body, "<!doctype html><title>Vorn</title>");
  EXPECT_EQ(index->header("content-type"), "text/html");
  EXPECT_EQ(index->header("content-security-policy"), kPolicy);
  EXPECT_EQ(index->header("x-content-type-options"), "nosniff");
  EXPECT_EQ(index->header("cache-control"), "no-store");
  // The address of the page carries the token in its query, and a Referer header would pass it on
  // to other sites.
  EXPECT_EQ(index->header("referrer-policy"), "no-referrer");
  const auto cookies = index->all("set-cookie");
  ASSERT_FALSE(cookies.empty());
  const std::string pair = cookies.front().substr(0, cookies.front().find(';'));

  // A script the page names carries the cookie only.
  client.send(request_text("GET", "/assets/app.js", {{"Host", served.host()}, {"Cookie", "other=1; " + pair}}));
  // The request had no token in its query or header; the cookie alone opened the asset, even
  // behind another cookie in the same header.
  const auto script = client.reply();
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->body, "export {};");
  EXPECT_EQ(script->header("content-type"), "text/javascript");

  client.send(request_text("GET", "/missing.css?token=" + served.server->token(), {{"Host", served.host()}}));
  const auto missing = client.reply();
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->status, 404);

  std::lock_guard lock(served.pages->mutex);
  // The paths reach the page source without their query, so the token isn't among them.
  EXPECT_EQ(served.pages->asked, (std::vector<std::string>{"/", "/assets/app.js", "/missing.css"}));
}

// Cookies ignore ports: any other server on this host that the browser visits may be sent the page's cookie. So
// the cookie holds a key of its own, scoped to the page's assets and local files, and opens nothing else.
TEST(Serve, ThePagesCookieIsNotTheTokenAndOpensOnlyAssetsAndLocalFiles) {
  test::TempDir dir;
  test::write_file(dir.path() / "Kick.wav", "RIFF");
  Served served;
  // Granted after the server has started: it reads the grants from the context it shares with the
  // test, not from a copy.
  served.app.grants.allow_folder(dir.path());
  const std::string token = served.server->token();
  const std::string name = "vorn_media_" + std::to_string(served.port());

  Client page(served.port());
  page.send(request_text("GET", "/?token=" + token, {{"Host", served.host()}}));
  const auto index = page.reply();
  ASSERT_TRUE(index.has_value());
  const auto cookies = index->all("set-cookie");
  // A cookie has a single path, so two scopes take two cookies.
  ASSERT_EQ(cookies.size(), 2u);
  std::vector<std::string> scopes;
  for (const auto& cookie : cookies) {
    SCOPED_TRACE(cookie);
    ASSERT_TRUE(cookie.starts_with(name + "="));
    // The value lies between the `=` after the name and the first semicolon, hence the 1 taken off
    // for the `=`.
    const std::string value = cookie.substr(name.size() + 1, cookie.find(';') - name.size() - 1);
    EXPECT_EQ(value.size(), token.size());
    // Neither text may contain the other, so the cookie gives away no part of the token.
    EXPECT_EQ(value.find(token), std::string::npos);
    EXPECT_EQ(token.find(value), std::string::npos);
    // Both cookies hold the same key; only their paths differ.
    EXPECT_EQ(value, cookies.front().substr(name.size() + 1, value.size()));
    EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos);
    const auto path = cookie.find("; Path=");
    ASSERT_NE(path, std::string::npos);
    // `; Path=` is 7 characters long, and the search for the end starts one further on, past its
    // own semicolon. With the attribute at 40 and the next semicolon at 55, the path is the 8
    // characters from 47: `/assets/`.
    scopes.push_back(cookie.substr(path + 7, cookie.find(';', path + 1) - path - 7));
  }
  EXPECT_EQ(scopes, (std::vector<std::string>{"/assets/", "/file/"}));

  const std::string pair = cookies.front().substr(0, cookies.front().find(';'));
  const std::string wrong = pair.substr(0, pair.size() - 1) + (pair.back() == '0' ? "1" : "0");
  const std::string file = "/file" + (dir.path() / "Kick.wav").string();
  struct Case {
    std::string what;
    std::string method;
    std::string target;
    std::string cookie;
    int status;
  };
  // None of these requests carries the token in its proper place. The last one shows that the
  // token isn't taken as a media key either.
  const std::vector<Case> cases = {
      {"an asset", "GET", "/assets/app.js", pair, 200},
      {"a granted file", "GET", file, pair, 200},
      {"an asset with a wrong key", "GET", "/assets/app.js", wrong, 403},
      {"a command", "POST", "/invoke/echo_args", pair, 403},
      {"the event stream", "GET", "/events?session=s1", pair, 403},
      {"the index", "GET", "/", pair, 403},
      {"the token itself as the cookie, for a file", "GET", file, name + "=" + token, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Client client(served.port());
    client.send(request_text(c.method, c.target, {{"Host", served.host()}, {"Cookie", c.cookie}},
                             c.method == "POST" ? "{}" : ""));
    const auto reply = client.reply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, c.status);
    // Cookies come with a page opened by the token; an asset, a file or a refusal brings none.
    EXPECT_TRUE(reply->all("set-cookie").empty());
  }
  std::lock_guard lock(served.probe->mutex);
  EXPECT_TRUE(served.probe->main_threads.empty());
}

// The page's own player reaches granted local files at /file/<path>, with one byte range at most; nothing else on
// the disk is served, whatever the address says.
TEST(Serve, GrantedLocalFilesAreServedInRanges) {
  test::TempDir dir;
  const auto granted = dir.path() / "Mixes";
  std::filesystem::create_directories(granted);
  std::string bytes;
  // The letters repeat every 26 bytes, so a range that starts one byte off has a different body.
  // Bytes 10 to 19 are k to t.
  for (int i = 0; i < 300'000; ++i) bytes += static_cast<char>('a' + i % 26);  // longer than one sent chunk
  const auto song = granted / "Song #1 ?.wav";
  test::write_file(song, bytes);
  test::write_file(dir.path() / "secret.txt", "not granted");
  const auto pipe = granted / "pipe.wav";
  // Opening a pipe to read normally waits for a writer, so a server that simply opened it would
  // never answer.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // A file that was granted, since swapped for a link to one outside.
  const auto swapped = granted / "Swapped.wav";
  std::filesystem::create_symlink(dir.path() / "secret.txt", swapped);
  Served served;
  served.app.grants.allow_folder(granted);
  const std::string pair = served.media_cookie();
  // `#` and `?` have to be escaped, since unescaped they would end the path part of the address.
  const std::string address = "/file" + (granted / "Song%20%231%20%3F.wav").string();

  struct Case {
    std::string name;
    std::string target;
    Headers headers;
    int status;
    std::string body;
    std::string content_range;
  };
  // Both ends of a range are included, so 10-19 is ten bytes, and 299990- runs to byte 299999, the
  // last of the 300000. A range that starts past the end gets 416 with the full length and no
  // body.
  const std::vector<Case> cases = {
      {"whole file", address, {{"Cookie", pair}}, 200, bytes, ""},
      {"one range",
       address,
       {{"Cookie", pair}, {"Range", "bytes=10-19"}},
       206,
       bytes.substr(10, 10),
       "bytes 10-19/300000"},
      {"open range",
       address,
       {{"Cookie", pair}, {"Range", "bytes=299990-"}},
       206,
       bytes.substr(299'990),
       "bytes 299990-299999/300000"},
      {"range past the end", address, {{"Cookie", pair}, {"Range", "bytes=400000-"}}, 416, "", "bytes */300000"},
      {"no token", address, {}, 403, "Forbidden\n", ""},
      {"a file outside the grants",
       "/file" + (dir.path() / "secret.txt").string(),
       {{"Cookie", pair}},
       403,
       "Forbidden\n",
       ""},
      {"climbing out of a granted folder",
       "/file" + granted.string() + "/../secret.txt",
       {{"Cookie", pair}},
       403,
       "Forbidden\n",
       ""},
      {"a granted file swapped for a link to one outside",
       "/file" + swapped.string(),
       {{"Cookie", pair}},
       403,
       "Forbidden\n",
       ""},
      {"a pipe in a granted folder, which no writer will ever fill",
       "/file" + pipe.string(),
       {{"Cookie", pair}},
       404,
       "Not Found\n",
       ""},
      {"a missing file in a granted folder",
       "/file" + (granted / "gone.wav").string(),
       {{"Cookie", pair}},
       404,
       "Not Found\n",
       ""},
  };
  Client client(served.port());  // all on one connection: each answer leaves it able to carry the next
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Headers headers = {{"Host", served.host()}};
    headers.insert(headers.end(), c.headers.begin(), c.headers.end());
    Client own(served.port());
    Client& on = c.status == 403 ? own : client;  // a refusal before admission closes its connection
    on.send(request_text("GET", c.target, headers));
    const auto reply = on.reply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body, c.body);
    EXPECT_EQ(reply->header("content-range"), c.content_range);
    if (c.status == 200 || c.status == 206) {
      EXPECT_EQ(reply->header("content-type"), "audio/wav");
      EXPECT_EQ(reply->header("accept-ranges"), "bytes");
    }
  }
}

TEST(Serve, OneConnectionCarriesRequestsUntilTheClientClosesIt) {
  Served served;
  Client client(served.port());
  Headers headers = served.command_headers();
  for (const std::string value : {"one", "two"}) {
    client.send(request_text("POST", "/invoke/task_echo", headers, json{{"value", value}}.dump()));
    const auto reply = client.reply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(json::parse(reply->body), (json{{"ok", true}, {"value", "task:" + value}}));
    // Says the connection stays open, which the next round of the loop then relies on.
    EXPECT_EQ(reply->header("connection"), "keep-alive");
  }
  headers.emplace_back("Connection", "close");
  client.send(request_text("POST", "/invoke/task_echo", headers, R"({"value":"three"})"));
  const auto last = client.reply();
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->status, 200);
  EXPECT_EQ(last->header("connection"), "close");
  // Told to close, the server still answers first and then ends the connection.
  EXPECT_TRUE(client.ended());
}

TEST(Serve, ChannelMessagesArriveOnTheSessionStreamInSendOrder) {
  Served served;
  for (const bool stream_first : {true, false}) {
    SCOPED_TRACE(stream_first ? "stream open before the call" : "stream opened after the call");
    // Each round has its own session, so nothing left from the first can be read in the second.
    const std::string session = stream_first ? "page-1" : "page-2";
    std::unique_ptr<Client> stream;
    if (stream_first) stream = served.open_stream(session);
    const json answer =
        served.invoke_json("send_three", R"({"onProgress":"__CHANNEL__:7"})", {{"X-Vorn-Session", session}});
    EXPECT_EQ(answer, (json{{"ok", true}, {"value", nullptr}}));
    // The three messages have been sent by now, so they must have waited in the session until a
    // stream came for them.
    if (!stream_first) stream = served.open_stream(session);
    EXPECT_EQ(read_events(*stream, 3), (std::vector<json>{step_event(7, 1), step_event(7, 2), step_event(7, 3)}));
  }
}

TEST(Serve, EachSessionHearsOnlyItsOwnCalls) {
  Served served;
  auto first = served.open_stream("first");
  auto second = served.open_stream("second");
  served.invoke_json("send_three", R"({"onProgress":"__CHANNEL__:1"})", {{"X-Vorn-Session", "first"}});
  served.invoke_json("send_three", R"({"onProgress":"__CHANNEL__:2"})", {{"X-Vorn-Session", "second"}});
  // A call without a session has nowhere to send; its messages go nowhere, and its answer still comes.
  EXPECT_EQ(served.invoke_json("send_three", R"({"onProgress":"__CHANNEL__:3"})")["ok"], true);
  // Sent after the call without a session, so the second stream has something to show that lies
  // behind the lost messages.
  served.invoke_json("send_three", R"({"onProgress":"__CHANNEL__:4"})", {{"X-Vorn-Session", "second"}});

  EXPECT_EQ(read_events(*first, 3), (std::vector<json>{step_event(1, 1), step_event(1, 2), step_event(1, 3)}));
  // Channel 2 fills places 0 to 2 and channel 4 places 3 to 5. Had the messages of channel 3
  // leaked into this session, place 3 would hold one of them.
  const auto events = read_events(*second, 6);
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0], step_event(2, 1));
  EXPECT_EQ(events[3], step_event(4, 1));
}

TEST(Serve, MessagesWaitingForAStreamAreBoundedOldestFirstOut) {
  ServeOptions options;
  // Six messages are sent below with no stream open, so the two oldest have to go: steps 1 and 2
  // of channel 5.
  options.max_queued_messages = 4;
  Served served(options);
  served.invoke_json("send_three", R"({"onProgress":"__CHANNEL__:5"})", {{"X-Vorn-Session", "late"}});
  served.invoke_json("send_three", R"({"onProgress":"__CHANNEL__:6"})", {{"X-Vorn-Session", "late"}});
  auto stream = served.open_stream("late");
  EXPECT_EQ(read_events(*stream, 4),
            (std::vector<json>{step_event(5, 3), step_event(6, 1), step_event(6, 2), step_event(6, 3)}));
}

// A page reloaded while a job runs leaves its session behind, still sent to and never read: past the budget of all
// sessions together its messages go first, and the sessions still read lose nothing.
TEST(Serve, MessagesNobodyReadsGiveWayWhenTheBudgetIsSpent) {
  ServeOptions options;
  // Six frames of `data: {"channel":N,"message":{"step":S}}` and its blank line, 42 bytes each.
  options.max_queued_bytes = 6 * 42;
  // A frame of 42 bytes is 6 for `data: `, 34 for the JSON and 2 for the line ends, which holds
  // only while channel and step have one digit.
  Served served(options);
  served.invoke_json("send_three", R"({"onProgress":"__CHANNEL__:5"})", {{"X-Vorn-Session", "reloaded"}});
  served.invoke_json("send_three", R"({"onProgress":"__CHANNEL__:6"})", {{"X-Vorn-Session", "late"}});
  // The first two calls filled the budget of six frames. These three go over it, and it is the
  // unread session's three that make way, not the older ones of "late".
  served.invoke_json("send_three", R"({"onProgress":"__CHANNEL__:7"})", {{"X-Vorn-Session", "late"}});
  auto late = served.open_stream("late");
  EXPECT_EQ(read_events(*late, 6), (std::vector<json>{step_event(6, 1), step_event(6, 2), step_event(6, 3),
                                                      step_event(7, 1), step_event(7, 2), step_event(7, 3)}));
  served.invoke_json("send_three", R"({"onProgress":"__CHANNEL__:8"})", {{"X-Vorn-Session", "reloaded"}});
  auto reloaded = served.open_stream("reloaded");
  // The first event is from channel 8: those of channel 5 are gone for good, and the session still
  // takes new messages.
  EXPECT_EQ(read_events(*reloaded, 1), (std::vector<json>{step_event(8, 1)}));
}

TEST(Serve, BadSessionIdsAreRefused) {
  Served served;
  // A space and a slash are not allowed in a session id, and the call is refused even though its
  // token is right.
  const auto reply = served.invoke("send_three", R"({"onProgress":"__CHANNEL__:1"})", {{"X-Vorn-Session", "a b/c"}});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 400);

  // The id is missing, empty, or holds an escaped slash, which has to be judged after decoding.
  for (const std::string query : {"", "&session=", "&session=a%2Fb"}) {
    SCOPED_TRACE(query);
    Client client(served.port());
    client.send(request_text("GET", "/events?token=" + served.server->token() + query, {{"Host", served.host()}}));
    const auto refused = client.reply();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, 400);
  }
}

TEST(Serve, StopEndsStreamsIdleConnectionsAndWaitingCalls) {
  Served served;
  const std::uint16_t port = served.port();
  auto stream = served.open_stream("page");
  // Connects and never sends a request, so the server has a connection that is only waiting for a
  // head.
  Client idle(port);
  ASSERT_TRUE(idle.connected());

  std::optional<HttpReply> waiting_reply;
  std::thread waiting([&] { waiting_reply = served.invoke("wait_release", "{}"); });
  // The call has to be inside its task before the stop, or the test would only show that a new
  // call is turned away.
  ASSERT_TRUE(served.probe->wait_until([&] { return served.probe->waiting == 1; }));
  // The dispatcher thread is free while the task waits.
  EXPECT_EQ(served.invoke_json("echo_args", "{}")["ok"], true);

  served.server->stop();
  // The task is released only further down, so this join returns only if the stop itself ended the
  // waiting call.
  waiting.join();
  // The client may find its connection closed or get a 503; which one depends on how far the
  // server got.
  EXPECT_TRUE(!waiting_reply || waiting_reply->status == 503);
  EXPECT_TRUE(stream->ended());
  EXPECT_TRUE(idle.ended());
  EXPECT_FALSE(Client(port).connected());
  // A second stop has to return as well, with nothing left to end.
  served.server->stop();

  // The task answers after the server has gone; nothing is left to receive it.
  {
    std::lock_guard lock(served.probe->mutex);
    served.probe->released = true;
  }
  served.probe->changed.notify_all();
}

// A granted file swapped back and forth for a link to one outside, while the page asks for it: whatever the
// timing, what is served is the granted file or nothing.
TEST(Serve, AGrantedFileSwappedForALinkIsNeverServedFromOutside) {
  test::TempDir dir;
  const auto granted = dir.path() / "Mixes";
  std::filesystem::create_directories(granted);
  const std::string secret = "the secret outside";
  test::write_file(dir.path() / "secret.txt", secret);
  const std::string sound = "RIFF granted sound";
  const auto song = granted / "Song.wav";
  const auto real_copy = dir.path() / "Song.real";  // outside the folder, so it is never found there
  test::write_file(real_copy, sound);
  // The replacements are made under other names in the same folder and then renamed over the song.
  // A rename replaces the name in one step, so a request finds the link or the file and never a
  // gap.
  const auto staged_link = granted / "Song.link";
  const auto staged_file = granted / "Song.file";
  std::filesystem::copy_file(real_copy, song);
  Served served;
  served.app.grants.allow_folder(granted);
  const std::string pair = served.media_cookie();
  const auto ask = [&](Client& client) {
    client.send(request_text("GET", "/file" + song.string(), {{"Host", served.host()}, {"Cookie", pair}}));
    return client.reply();
  };

  // Each state the swapper leaves the name in, held still: the link is refused and the granted file served.
  {
    Client client(served.port());
    ::symlink((dir.path() / "secret.txt").c_str(), staged_link.c_str());
    ::rename(staged_link.c_str(), song.c_str());
    const auto linked = ask(client);
    ASSERT_TRUE(linked.has_value());
    // The client had the right cookie, so this refusal leaves the connection open and the next
    // request goes out on it.
    EXPECT_EQ(linked->status, 403);
    EXPECT_NE(linked->body, secret);
    ::link(real_copy.c_str(), staged_file.c_str());
    ::rename(staged_file.c_str(), song.c_str());
    const auto real = ask(client);
    ASSERT_TRUE(real.has_value());
    EXPECT_EQ(real->status, 200);
    EXPECT_EQ(real->body, sound);
  }

  // Then swapped under the requests. How often each state meets a request hangs on the scheduler, so only what
  // is served is checked, never how often.
  std::atomic<bool> done{false};
  // The flag is atomic because the test's thread sets it while this one reads it.
  std::thread swapper([&] {
    while (!done.load()) {
      ::symlink((dir.path() / "secret.txt").c_str(), staged_link.c_str());
      ::rename(staged_link.c_str(), song.c_str());
      ::link(real_copy.c_str(), staged_file.c_str());
      ::rename(staged_file.c_str(), song.c_str());
    }
  });
  Client client(served.port());
  for (int i = 0; i < 2000; ++i) {
    const auto reply = ask(client);
    ASSERT_TRUE(reply.has_value());
    // Checked for every status, so the outside text can't slip out in the body of a refusal
    // either.
    ASSERT_NE(reply->body, secret) << "request " << i;
    if (reply->status == 200) {
      // A 200 has to carry the whole granted file, not a mixture of the two or a part of one.
      ASSERT_EQ(reply->body, sound) << "request " << i;
    } else {
      ASSERT_EQ(reply->status, 403) << "request " << i;
    }
  }
  done.store(true);
  swapper.join();
}

TEST(Serve, BodiesTooLargeTooRichOrTooManyAtOnceAreRefusedWithASentence) {
  ServeOptions options;
  options.max_body_bytes = 4096;
  options.max_argument_values = 20;
  // The budget is 12288 bytes: one body of 4000 fits with its charge of 8000, two would need at
  // least 16000.
  options.max_bytes_in_flight = 3 * 4096;  // a body of 4000 bytes is charged 8000, and 128 a value
  Served served(options);
  const LetGo let_go{served.probe};
  // The object and the array are values too, so `values(20)` holds 18 numbers.
  const auto values = [](int count) {  // an object of one array: count values in all
    json numbers = json::array();
    for (int i = 0; i < count - 2; ++i) numbers.push_back(i);
    return json{{"values", numbers}}.dump();
  };
  // 3990 letters and the 10 characters around them make 4000 bytes, below the limit for a single
  // body.
  const std::string padded = json{{"pad", std::string(3990, 'a')}}.dump();

  struct Case {
    std::string what;
    std::string body;
    int status;
    std::string error;
  };
  // Each limit is tried from both sides: 4097 and 4096 bytes, 21 and 20 values. A body of 4096
  // spaces passes because blank text counts as no arguments.
  const std::vector<Case> cases = {
      {"a body over the limit", std::string(4097, ' '), 413,
       "The request to echo_args is 4097 bytes, more than the 4096 bytes serve mode takes."},
      {"arguments of more values than allowed", values(21), 413,
       "The arguments of echo_args hold more than 20 values, more than any command takes."},
      {"arguments of as many values as allowed", values(20), 200, ""},
      {"a body of the limit", std::string(4096, ' '), 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reply = served.invoke("echo_args", c.body);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, c.status);
    const json answer = json::parse(reply->body, nullptr, false);
    EXPECT_EQ(answer.value("ok", false), c.status == 200) << reply->body;
    if (c.status != 200) {
      EXPECT_EQ(answer.value("error", ""), c.error);
    }
  }

  // While one call holds a large body, another doesn't fit beside it; once the first answers, it does.
  std::optional<HttpReply> held;
  std::thread holder([&] { held = served.invoke("hold_task", padded); });
  // The first body is charged from here on, since its command is known to be running.
  ASSERT_TRUE(served.probe->wait_until([&] { return served.probe->holding == 1; }));
  const auto crowded = served.invoke("echo_args", padded);
  ASSERT_TRUE(crowded.has_value());
  // 503 and not 413: the same body is fine by itself, so trying again later makes sense.
  EXPECT_EQ(crowded->status, 503);
  EXPECT_EQ(json::parse(crowded->body, nullptr, false),
            (json{{"ok", false},
                  {"error", "Vorn Audio is busy with other large requests. Try again once they have finished."}}));
  served.probe->let_held_calls_go();
  holder.join();
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->status, 200);
  // The same body that was turned away is now accepted, which shows that the charge is given back
  // when a call ends.
  EXPECT_EQ(served.invoke_json("echo_args", padded)["ok"], true);
}

// Clients without the token that connect and then send nothing, or a byte now and then, can't take the
// connections a page needs: the oldest of them makes room for each newcomer.
TEST(Serve, SlowClientsWithoutTheTokenDoNotKeepThePageOut) {
  Served served;
  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < 70; ++i) {
    slow.push_back(std::make_unique<Client>(served.port()));
    ASSERT_TRUE(slow.back()->connected());
    // The first byte of a `GET` whose rest is sent to the newest client below, so until then its
    // head stays incomplete.
    slow.back()->send("G");
  }
  // The page's own call gets in after all seventy slow clients have connected.
  EXPECT_EQ(served.invoke_json("echo_args", R"({"a":1})"), (json{{"ok", true}, {"value", {{"a", 1}}}}));
  // The newest of them are still connected, waiting for the rest of their heads.
  slow.back()->send("ET / HTTP/1.1\r\nHost: " + served.host() + "\r\n\r\n");
  const auto refused = slow.back()->reply();
  ASSERT_TRUE(refused.has_value());
  // A proper refusal rather than a closed connection: the server had kept the first byte and
  // joined the rest to it.
  EXPECT_EQ(refused->status, 403);
}

TEST(Serve, ARequestHeadMustArriveWithinItsDeadline) {
  ServeOptions options;
  options.head_deadline = std::chrono::milliseconds(300);
  Served served(options);
  const std::string head = request_text("GET", "/?token=" + served.server->token(), {{"Host", served.host()}});

  // A byte every 20 ms: the whole head would take several seconds.
  Client trickling(served.port());
  std::atomic<bool> ended{false};
  std::thread sender([&] {
    for (const char c : head) {
      // Stops once the reply is in, as there is no use in sending the rest of the head.
      if (ended.load()) break;
      trickling.send(std::string_view(&c, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  // Read here while the other thread is still sending, because the answer has to come in the
  // middle of the head.
  const auto reply = trickling.reply();
  ended.store(true);
  sender.join();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 408);
  EXPECT_EQ(reply->body, "The request took too long to arrive.\n");
  EXPECT_TRUE(trickling.ended());

  // A connection that says nothing at all is closed too.
  Client silent(served.port());
  EXPECT_TRUE(silent.ended());

  // An admitted connection may rest between requests for longer than a head may take.
  Client page(served.port());
  for (int i = 0; i < 2; ++i) {
    page.send(head);
    const auto index = page.reply();
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(index->status, 200);
    // Rests 600 ms, twice what a head may take, so the deadline has to run from the start of a
    // request and not from the last answer.
    if (i == 0) std::this_thread::sleep_for(options.head_deadline * 2);
  }
}

TEST(Serve, AConnectionWhoseClientLeftIsFreedWhileItsCommandIsStuck) {
  ServeOptions options;
  // Exactly as many as the held calls below, so no connection is left for a fifth client.
  options.max_connections = 4;
  Served served(options);
  const LetGo let_go{served.probe};
  {
    std::vector<std::unique_ptr<Client>> leaving;
    for (int i = 0; i < 4; ++i) {
      leaving.push_back(std::make_unique<Client>(served.port()));
      leaving.back()->send(request_text("POST", "/invoke/hold_task", served.command_headers(), "{}"));
    }
    // All four calls have to be running before the clients go. They are closed at the end of this
    // block, when `leaving` is destroyed.
    ASSERT_TRUE(served.probe->wait_until([&] { return served.probe->holding == 4; }));
  }
  // Every connection was busy, and every client has gone; their connections are freed while the calls go on.
  std::optional<HttpReply> reply;
  const auto give_up = std::chrono::steady_clock::now() + kWaitSafety;
  // The server needs a moment to notice that the clients have gone; until then a new one may get
  // no reply or a 503, so it asks again every 10 ms.
  while (std::chrono::steady_clock::now() < give_up) {
    reply = served.invoke("echo_args", "{}");
    if (reply && reply->status != 503) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(reply.has_value());
  // The four commands are still held at this point, so the connections were freed without waiting
  // for them to end.
  EXPECT_EQ(reply->status, 200);
}

TEST(Serve, AClientThatClosesOnlyItsSendingHalfStillGetsTheAnswer) {
  Served served;
  const LetGo let_go{served.probe};
  Client client(served.port());
  client.send(request_text("POST", "/invoke/hold_task", served.command_headers(), "{}"));
  // Closes the direction to the server only; the client can still read.
  client.finish_sending();
  ASSERT_TRUE(served.probe->wait_until([&] { return served.probe->holding == 1; }));
  // Read while the call is still held, so the server has seen the half-close before there is an answer.
  const auto interim = client.reply();
  ASSERT_TRUE(interim.has_value()) << "the server closed the connection of a client still waiting";
  // A 100 is an interim answer, so the client goes on reading for the real one.
  EXPECT_EQ(interim->status, 100);
  served.probe->let_held_calls_go();
  const auto answer = client.reply();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 200);
  // The answer that follows is the ordinary one, unchanged by the interim answer before it.
  EXPECT_EQ(answer->body, R"({"ok":true,"value":null})");
}

// An HTTP/1.0 client reads the first answer as the whole one, so an interim answer would take the place of its
// result.
TEST(Serve, AnHttp10ClientIsSentOnlyItsAnswer) {
  struct Case {
    std::string_view what;
    Headers extra;
    bool closes_sending_half;
  };
  const std::vector<Case> cases = {
      {"asks to be told to go on", {{"Expect", "100-continue"}}, false},
      {"closes its sending half while the call runs", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new server and probe for each case, so `holding` starts at 0 and waiting for 1 is right
    // both times.
    Served served;
    const LetGo let_go{served.probe};
    Headers headers = served.command_headers();
    headers.insert(headers.end(), c.extra.begin(), c.extra.end());
    std::string text = request_text("POST", "/invoke/hold_task", headers, "{}");
    // Replaces the first match, the version in the request line; both texts are 8 characters long.
    text.replace(text.find("HTTP/1.1"), 8, "HTTP/1.0");
    Client client(served.port());
    client.send(text);
    if (c.closes_sending_half) client.finish_sending();
    ASSERT_TRUE(served.probe->wait_until([&] { return served.probe->holding == 1; }));
    // Time for the server to see a half-close before the answer exists.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    served.probe->let_held_calls_go();
    const auto answer = client.reply();
    ASSERT_TRUE(answer.has_value());
    // The first reply read is already the 200, so no 100 came before it in either case.
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, R"({"ok":true,"value":null})");
  }
}

TEST(Serve, StopGivesUpOnAMainThreadCommandThatDoesNotEnd) {
  ServeOptions options;
  // How long the stop waits for running work; short, since the held command would outlast any
  // limit.
  options.stop_grace = std::chrono::milliseconds(200);
  Served served(options);
  const LetGo let_go{served.probe};
  Client waiting(served.port());
  waiting.send(request_text("POST", "/invoke/hold_main", served.command_headers(), "{}"));
  ASSERT_TRUE(served.probe->wait_until([&] { return served.probe->holding == 1; }));

  // Runs on another thread so that a stop that hangs can be reported after the safety limit
  // instead of hanging the test.
  auto stopping = std::async(std::launch::async, [&] { return served.server->stop(); });
  const bool returned = stopping.wait_for(kWaitSafety) == std::future_status::ready;
  // The future's destructor waits for its thread, so a stop that is still stuck has to be freed
  // before the assertion leaves the test.
  if (!returned) served.probe->let_held_calls_go();
  ASSERT_TRUE(returned) << "stop waited for the stuck command";
  // False tells the caller that the stop gave up with a command still running.
  EXPECT_FALSE(stopping.get());
  const auto reply = waiting.reply();
  EXPECT_TRUE(!reply || reply->status == 503);
  // A page shows the answer as it shows any failure, so it is a sentence, not the status's name.
  if (reply)
    EXPECT_NE(reply->body.find("Vorn Audio was closed before this finished."), std::string::npos) << reply->body;
  // The port takes no new connections, even though the command thread is still held.
  EXPECT_FALSE(Client(served.port()).connected());
}

}  // namespace
}  // namespace vorn::app
