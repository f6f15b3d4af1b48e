// The real window under a virtual display: the window probe (tests/programs/window_probe.cpp) opens it with
// stand-in commands, looks into the page once it has shown its first answer, prints what it found and closes it.

#include <unistd.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/os/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::test {
namespace {

// A 1×1 transparent PNG.
const std::string kDotPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00"
    "\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0b\x49\x44\x41\x54\x78\x9c\x63\x60\x00\x02\x00\x00\x05\x00\x01\x7a\x5e"
    "\xab\x3f\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    68);

struct ProbeRun {
  std::optional<int> exit_code;
  nlohmann::json page;          // what the probe found in the page
  std::string window;           // "<title> <width>x<height>"
  bool asked_to_leave = false;  // the page's leave handler ran when the window was closed
  std::string output;           // everything, for failure messages
  std::filesystem::path home;   // where the dropped folders were made (gone once the run is over)
};

// `dropped`: the paths the "drop" scenario drags onto the page, made as folders in the probe's home.
ProbeRun run_window_probe(std::string_view scenario, const std::vector<std::string>& dropped = {}) {
  TempDir home;
  std::filesystem::create_directories(home / "granted");
  std::filesystem::create_directories(home / "elsewhere");
  const auto granted = home.write("granted/dot.png", kDotPng);
  const auto hidden = home.write("elsewhere/dot.png", kDotPng);

  auto command = os::system_command("xvfb-run");
  if (!command) {
    ADD_FAILURE() << core_error_message(command.error());
    return {};
  }
  // xvfb-run -a looks for a free display from -n on; starting from our own number keeps parallel tests apart.
  command->args = {"-a",
                   "-n",
                   std::to_string(200 + ::getpid() % 5000),
                   "-s",
                   "-screen 0 1600x1000x24",
                   VORN_WINDOW_PROBE,
                   std::string(scenario),
                   granted.string(),
                   hidden.string()};
  for (const auto& name : dropped) {
    std::filesystem::create_directories(home / name);
    command->args.push_back((home / name).string());
  }
  command->extra_env = {{"XDG_DATA_HOME", (home / "data").string()},
                        {"XDG_CACHE_HOME", (home / "cache").string()},
                        {"XDG_CONFIG_HOME", (home / "config").string()}};
  auto out = os::run_capture(*command);
  if (!out) {
    ADD_FAILURE() << core_error_message(out.error());
    return {};
  }
  ProbeRun run;
  run.home = home.path();
  run.exit_code = out->status.code;
  run.output = out->stdout_bytes + out->stderr_bytes;
  std::istringstream lines(out->stdout_bytes);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("page: ")) run.page = nlohmann::json::parse(line.substr(6), nullptr, false);
    if (line.starts_with("window: ")) run.window = line.substr(8);
    if (line == "leaving: asked") run.asked_to_leave = true;
  }
  return run;
}

TEST(Window, ShowsTheEmbeddedPageWithItsPolicyAndClosesWithStatusZero) {
  const auto run = run_window_probe("answer");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.window, "Vorn Audio 1360x860") << run.output;
  ASSERT_TRUE(run.page.is_object()) << run.output;
  EXPECT_EQ(run.page["title"], "Vorn Audio");
  // The file the program was started with opens the Check a spec screen.
  EXPECT_EQ(run.page["screen"], "given");
  EXPECT_EQ(run.page["heading"], "Check a delivery against a spec you were given");
  EXPECT_EQ(run.page["error"], nullptr);
  // The Content-Security-Policy header came with the page: without 'unsafe-eval' the page can't compile text.
  EXPECT_EQ(run.page["evalAllowed"], false);
  // Closing the window went through the page, which asks before unwritten edits go.
  EXPECT_TRUE(run.asked_to_leave) << run.output;
}

// A log-out, a shut-down or a `kill` ends the window's program as closing the window does: it returns (so the exit
// clean-up runs and the next start doesn't report a crash) rather than being ended by the signal.
TEST(Window, TheSessionEndingUnderTheWindowEndsItAsClosingItDoes) {
  const auto run = run_window_probe("term");
  ASSERT_TRUE(run.page.is_object()) << run.output;
  EXPECT_EQ(run.exit_code, 0) << run.output;
}

TEST(Window, BridgeAnswersDeliversChannelMessagesInOrderAndRefusesWhatIsNotACall) {
  const auto run = run_window_probe("answer");
  ASSERT_TRUE(run.page.is_object()) << run.output;
  EXPECT_EQ(run.page["countReply"], nlohmann::json::parse(R"({"ok":true,"value":200})"));
  EXPECT_EQ(run.page["messages"], 200);
  EXPECT_EQ(run.page["inOrder"], true);
  EXPECT_EQ(run.page["unknown"], nlohmann::json::parse(R"({"ok":false,"error":"Command no_such_command not found"})"));
  EXPECT_EQ(run.page["notACall"]["ok"], false);
}

TEST(Window, LocalFileSchemeServesGrantedFoldersOnly) {
  const auto run = run_window_probe("answer");
  ASSERT_TRUE(run.page.is_object()) << run.output;
  EXPECT_EQ(run.page["granted"], "loaded");
  EXPECT_EQ(run.page["hidden"], "refused");
}

TEST(Window, PageShowsTheSentenceOfAFailedCall) {
  const auto run = run_window_probe("failure");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  ASSERT_TRUE(run.page.is_object()) << run.output;
  // A failed `opened_file` at start is silent: the page stays Home. The failed open shows its sentence as it came.
  EXPECT_EQ(run.page["screen"], "home");
  EXPECT_EQ(run.page["heading"], "What are you working on?");
  EXPECT_EQ(run.page["error"], "That folder or file can't be found. It may have been moved or the drive disconnected.");
}

// The page's process gone: the window loads the page again rather than leave a picture that answers nothing, and a
// job the first page started, sending on the channel number the new page listens on, doesn't reach it.
TEST(Window, APageWhoseProcessEndsIsShownAgainWithoutTheJobsOfTheOldOne) {
  const auto run = run_window_probe("crash");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  ASSERT_TRUE(run.page.is_object()) << run.output;
  EXPECT_NE(run.output.find("The window's page stopped (its process ended); it is shown again."), std::string::npos)
      << run.output;
  EXPECT_EQ(run.page["error"], "That folder or file can't be found. It may have been moved or the drive disconnected.");
  EXPECT_EQ(run.page["messages"], 200);
  EXPECT_EQ(run.page["inOrder"], true) << "the first page's job reached the new page";
}

// A folder dragged from another program (a file manager's text/uri-list) and dropped on the page is opened as a
// picked one: the page is handed its path, decoded, and asks `prepare_source` for it.
TEST(Window, AFolderDroppedFromAnotherProgramIsOpened) {
  const auto run = run_window_probe("drop", {"Client Stems #1 (é)"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  ASSERT_TRUE(run.page.is_object()) << run.output;
  EXPECT_EQ(run.page["screen"], "home");
  EXPECT_EQ(run.page["error"], "Dropped: " + (run.home / "Client Stems #1 (é)").string()) << run.output;
}

}  // namespace
}  // namespace vorn::test
