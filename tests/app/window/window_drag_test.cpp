#include "app/window/window_drag.hpp"

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/os/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

TEST(WindowDrag, OffersOneAddressPerFileInOrder) {
  EXPECT_EQ(drag_uri_list({}), "");
  EXPECT_EQ(drag_uri_list({"/music/Kick.wav", "/music/Snare #2 (L).wav"}),
            "file:///music/Kick.wav\r\nfile:///music/Snare%20%232%20%28L%29.wav\r\n");
  // A line break in a name is encoded, so no name can add a second file to the drag.
  EXPECT_EQ(drag_uri_list({"/music/a\r\nfile:///etc/passwd"}), "file:///music/a%0D%0Afile%3A///etc/passwd\r\n");
}

// Runs the drag probe under a virtual display: `scenario` "drop" releases over a window that takes file drops,
// "cancel" over one that doesn't. Answers the probe's report.
nlohmann::json run_drag_probe(const std::string& scenario, const std::vector<std::string>& files) {
  auto command = os::system_command("xvfb-run");
  if (!command) {
    ADD_FAILURE() << core_error_message(command.error());
    return {};
  }
  // Our own display number range, apart from the window tests running at the same time.
  command->args = {
      "-a", "-n", std::to_string(5300 + ::getpid() % 4000), "-s", "-screen 0 1280x800x24", VORN_DRAG_PROBE, scenario};
  command->args.insert(command->args.end(), files.begin(), files.end());
  auto out = os::run_capture(*command);
  if (!out) {
    ADD_FAILURE() << core_error_message(out.error());
    return {};
  }
  std::istringstream lines(out->stdout_bytes);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("drag: ")) return nlohmann::json::parse(line.substr(6), nullptr, false);
  }
  ADD_FAILURE() << "no report from the drag probe: " << out->stdout_bytes << out->stderr_bytes;
  return {};
}

// The real GTK drag, with the pointer moved as a hand would: what another program is handed is the files' list
// of addresses, and the drag's end says whether they were taken.
TEST(WindowDrag, ADropHandsTheFilesOverAndAReleaseElsewhereIsReportedAsNotDropped) {
  test::TempDir dir;
  const auto kick = dir.write("Kick.wav", "RIFF");
  const auto snare = dir.write("Snare #2.wav", "RIFF");

  const auto dropped = run_drag_probe("drop", {kick.string(), snare.string()});
  EXPECT_EQ(dropped.value("started", false), true) << dropped;
  EXPECT_EQ(dropped.value("received", ""), drag_uri_list({kick, snare})) << dropped;
  EXPECT_EQ(dropped.value("dropped", false), true) << dropped;

  const auto cancelled = run_drag_probe("cancel", {kick.string()});
  EXPECT_EQ(cancelled.value("started", false), true) << cancelled;
  EXPECT_EQ(cancelled.value("received", "none"), "") << cancelled;
  EXPECT_EQ(cancelled.value("dropped", true), false) << cancelled;
  EXPECT_FALSE(cancelled.contains("gaveUp")) << "the drag ends when the button is released";
}

}  // namespace
}  // namespace vorn::app
