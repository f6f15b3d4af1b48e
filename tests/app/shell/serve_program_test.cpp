// The program in serve mode, as a browser reaches it: a real process, a real folder scan, its progress on the
// event stream.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/http_client.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

extern char** environ;

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Client;
using test::request_text;

// This test's environment for the program, with no display of its own and its data folders below `home`.
std::vector<std::string> program_environment(const fs::path& home) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry = *e;
    if (!entry.starts_with("XDG_") && !entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY=")) {
      env_text.emplace_back(entry);
    }
  }
  env_text.push_back("XDG_DATA_HOME=" + (home / "share").string());
  env_text.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  env_text.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
  return env_text;
}

// `vorn-audio --serve` with its data folders in a temporary folder; stopped with SIGTERM at the end.
class ServingProgram {
 public:
  explicit ServingProgram(const fs::path& home) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env_text = program_environment(home);
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string program = VORN_PROGRAM;
    std::string flag = "--serve";
    char* argv[] = {program.data(), flag.data(), nullptr};
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The first line it prints is the address to open.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    std::smatch m;
    if (std::regex_search(line, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))"))) {
      port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
      token_ = m[2];
    }
  }
  ~ServingProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Stops it as a service manager would; its exit status.
  int stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The same, waiting at most `limit` for it to end; nothing when it is still running then (the destructor kills
  // it).
  std::optional<int> stop_within(std::chrono::seconds limit) {
    ::kill(pid_, SIGTERM);
    const auto give_up = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > give_up) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The most memory it has held at once, in kB (VmHWM).
  std::optional<long> peak_memory_kb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return std::nullopt;
  }
  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string token_;
};

TEST(ServeProgram, ScansWithProgressOnTheEventStreamAndRefusesStrangers) {
  const test::TempDir home;
  const test::TempDir work;
  const fs::path root = work / "Session";
  fs::create_directories(root);
  for (const std::string name : {"Kick", "Bass", "Keys", "Vox"}) {
    test::tool_output(
        "sox", {"-n", "-r", "22050", "-c", "1", (root / (name + ".wav")).string(), "synth", "0.4", "sine", "300"});
  }
  ServingProgram program(home.path());
  ASSERT_NE(program.port(), 0) << "no address printed";
  const test::Headers base = {{"Host", program.host()}};

  // The page itself.
  Client page(program.port());
  page.send(request_text("GET", "/?token=" + program.token(), base));
  const auto index = page.reply();
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  EXPECT_NE(index->body.find("<script"), std::string::npos);
  EXPECT_FALSE(index->header("content-security-policy").empty());

  // The event stream of this page session, then the scan.
  Client stream(program.port());
  stream.send(request_text("GET", "/events?token=" + program.token() + "&session=page1", base));
  const auto head = stream.stream_head();
  ASSERT_TRUE(head);
  ASSERT_EQ(head->status, 200);

  Client call(program.port());
  const std::string args = json{{"root", root.string()}, {"onEvent", "__CHANNEL__:3"}}.dump();
  call.send(request_text("POST", "/invoke/scan_folder",
                         {{"Host", program.host()},
                          {"X-Vorn-Token", program.token()},
                          {"X-Vorn-Session", "page1"},
                          {"Origin", "http://" + program.host()}},
                         args));
  const auto answer = call.reply();
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200);
  const json reply = json::parse(answer->body);
  ASSERT_TRUE(reply["ok"]) << answer->body;
  EXPECT_EQ(reply["value"]["files"], 4);

  std::vector<std::string> seen;
  for (;;) {
    const auto data = stream.event();
    ASSERT_TRUE(data) << "the stream ended before the scan's last message";
    const json message = json::parse(*data);
    EXPECT_EQ(message["channel"], 3);
    const json& m = message["message"];
    seen.push_back(m["type"] == "stage" ? "stage:" + m["stage"].get<std::string>() : m["type"].get<std::string>());
    if (seen.back() == "stage:done") break;
  }
  const std::vector<std::string> expected = {"stage:finding", "found", "stage:reading", "asset",     "asset",
                                             "asset",         "asset", "progress",      "stage:done"};
  EXPECT_EQ(seen, expected);

  // Strangers: no token, a wrong token, another origin.
  struct Case {
    std::string name;
    test::Headers headers;
  };
  const std::vector<Case> refused = {
      {"no token", {{"Host", program.host()}}},
      {"a wrong token", {{"Host", program.host()}, {"X-Vorn-Token", std::string(program.token().size(), '0')}}},
      {"another origin",
       {{"Host", program.host()}, {"X-Vorn-Token", program.token()}, {"Origin", "http://evil.example"}}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    Client stranger(program.port());
    stranger.send(request_text("POST", "/invoke/cancel_scan", c.headers, "{}"));
    const auto reply_to_stranger = stranger.reply();
    ASSERT_TRUE(reply_to_stranger);
    EXPECT_EQ(reply_to_stranger->status, 403);
  }
  EXPECT_EQ(program.stop(), 0);
}

// Bodies of nested empty arrays make trees some twenty times the size of their text: four at once, each under
// the body limit, are refused with a sentence, and the program never comes near holding their trees.
TEST(ServeProgram, AFloodOfNestedArraysIsRefusedWithoutTheMemoryItWouldTake) {
  const test::TempDir home;
  ServingProgram program(home.path());
  ASSERT_NE(program.port(), 0) << "no address printed";
  const auto before = program.peak_memory_kb();
  ASSERT_TRUE(before.has_value());

  std::string elements = "[],";
  while (elements.size() < (30u << 20)) elements += elements;
  elements.resize(30u << 20);  // ten million whole "[],"
  const std::string flood = "[" + elements + "[]]";
  const std::string request =
      request_text("POST", "/invoke/cancel_scan", {{"Host", program.host()}, {"X-Vorn-Token", program.token()}}, flood);
  std::vector<std::optional<test::HttpReply>> replies(4);
  std::vector<std::thread> senders;
  for (auto& reply : replies) {
    senders.emplace_back([&] {
      Client client(program.port());
      client.send(request);
      reply = client.reply();
    });
  }
  for (auto& sender : senders) sender.join();

  for (const auto& reply : replies) {
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->status == 413 || reply->status == 503) << reply->status;
    const json answer = json::parse(reply->body, nullptr, false);
    EXPECT_EQ(answer.value("ok", true), false) << reply->body;
    EXPECT_FALSE(answer.value("error", "").empty()) << reply->body;
  }
  // The four bodies themselves are 120 MB; their trees would have taken some 2.5 GB.
  const auto peak = program.peak_memory_kb();
  ASSERT_TRUE(peak.has_value());
  EXPECT_LT(*peak - *before, 400L * 1024) << "peak " << *peak << " kB, from " << *before << " kB";
  EXPECT_EQ(program.stop(), 0);
}

// A pipe where a session's mix belongs once kept the command waiting for a writer for ever, on the thread every
// other command waits behind, and then a stop couldn't end the program. Now it is refused at once, the program goes
// on answering, and a stop ends it. (A stop with work that truly doesn't end is held to its grace period by the
// Serve and TaskPool tests.)
TEST(ServeProgram, APipeWhereTheMixBelongsIsRefusedAndTheProgramGoesOnAnsweringAndStops) {
  const test::TempDir home;
  const test::TempDir work;
  const fs::path root = work / "Session";
  fs::create_directories(root);
  const fs::path pipe = root / ".vorn-mix.json";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ServingProgram program(home.path());
  ASSERT_NE(program.port(), 0) << "no address printed";

  const auto ask = [&](const std::string& command) {
    Client call(program.port());
    call.send(request_text("POST", "/invoke/" + command, {{"Host", program.host()}, {"X-Vorn-Token", program.token()}},
                           json{{"root", root.string()}}.dump()));
    return call.reply();
  };
  for (int i = 0; i < 2; ++i) {
    const auto answer = ask("session_mix");
    ASSERT_TRUE(answer.has_value()) << "no answer to call " << i;
    const json reply = json::parse(answer->body, nullptr, false);
    EXPECT_EQ(reply.value("ok", true), false) << answer->body;
    EXPECT_NE(reply.value("error", "").find("isn't a regular file"), std::string::npos) << answer->body;
  }

  const auto status = program.stop_within(std::chrono::seconds(30));
  ASSERT_TRUE(status.has_value()) << "the program was still running 30 s after SIGTERM";
  EXPECT_EQ(*status, 0);
}

// A start that fails (no display the window can open) is told on the spot and ends the process in order: it must
// not leave this run's marker behind, or the next start reports a crash that never happened and may send it.
TEST(ProgramStart, AStartThatFailsLeavesNoMarkerForTheNextRunToCallACrash) {
  const test::TempDir home;
  std::vector<std::string> env_text = program_environment(home.path());
  env_text.push_back("DISPLAY=:97");
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::string program = VORN_PROGRAM;
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0) << "the window opened on a display that isn't there";

  const fs::path data = home / "share" / "audio.vorn.desktop";
  ASSERT_TRUE(fs::is_directory(data)) << "the run kept no data folder to look in";
  for (const auto& entry : fs::directory_iterator(data)) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.starts_with("running") && name.ends_with(".marker")) << name;
  }
}

// A script's reader that went away (`| head -c0`) before the answer came: the run ends with a failure and its
// sentence, not killed by the closed pipe with nothing said.
TEST(ProgramStart, AnAnswerToAReaderThatWentAwayFailsWithASentence) {
  const test::TempDir home;
  std::vector<std::string> env_text = program_environment(home.path());
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::string program = VORN_PROGRAM;
  const std::string said = (home / "said.txt").string();
  struct Case {
    std::vector<std::string> args;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {{"invoke", "stem_presets", "{}"}, "The answer of stem_presets couldn't be written to the output."},
      {{"--version"}, "vorn-audio: the output couldn't be written."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    std::vector<std::string> args = c.args;
    std::vector<char*> argv = {program.data()};
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream text(said);
    const std::string words((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
    EXPECT_NE(words.find(c.sentence), std::string::npos) << words;
  }
}

}  // namespace
}  // namespace vorn
