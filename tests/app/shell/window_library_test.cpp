// The window as a library of its own: the program starts without GTK and WebKit, loads the library beside it only
// to open the window, and says what is wrong when the library is missing or isn't one, while invoke and serve
// mode go on without it.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/os/process.hpp"
#include "tests/support/elf_libraries.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using test::names_any;
using test::needed_libraries;

constexpr std::string_view kUnloadable = "Vorn failed to start: the window could not be loaded (";
constexpr std::string_view kServeHint = "`vorn-audio --serve` shows the program in a browser instead.";

// The program started as a user would, its folders in `home`, with `display` as its only display.
os::ProcessOutput run_program(const fs::path& program, const test::TempDir& home, std::string display,
                              std::vector<std::string> args = {}) {
  os::Command command;
  command.program = program;
  command.args = std::move(args);
  command.extra_env = {{"XDG_DATA_HOME", (home / "share").string()},
                       {"XDG_CONFIG_HOME", (home / "config").string()},
                       {"XDG_CACHE_HOME", (home / "cache").string()},
                       {"DISPLAY", std::move(display)},
                       {"WAYLAND_DISPLAY", ""},
                       {"GDK_BACKEND", "x11"}};
  auto out = os::run_capture(command);
  EXPECT_TRUE(out.has_value());
  return out ? *out : os::ProcessOutput{};
}

// An X display no server listens on: the window library loads, and GTK then finds nothing to open a window on.
constexpr const char* kDeadDisplay = ":64999";

// A copy of the program alone in a folder, with `library` (when given) where its window library would be.
fs::path program_copy(const test::TempDir& home, std::optional<std::string_view> library) {
  const fs::path program = home / "bin" / "vorn-audio";
  fs::create_directories(program.parent_path());
  fs::copy_file(VORN_PROGRAM, program);
  if (library) home.write("bin/vorn-audio-window.so", *library);
  return program;
}

TEST(WindowLibrary, OnlyTheWindowLibraryNeedsGtkAndWebKit) {
  const std::vector<std::string> toolkit = {"gtk", "gdk", "webkit", "javascriptcore", "soup"};
  const auto program = needed_libraries(VORN_PROGRAM);
  // The C library is there, so the list was read at all.
  ASSERT_TRUE(names_any(program, "libc.so")) << testing::PrintToString(program);
  for (const auto& part : toolkit) EXPECT_FALSE(names_any(program, part)) << part;

  const auto window = needed_libraries(VORN_WINDOW_LIBRARY);
  EXPECT_TRUE(names_any(window, "libgtk-3")) << testing::PrintToString(window);
  EXPECT_TRUE(names_any(window, "libwebkit2gtk-4.1")) << testing::PrintToString(window);
}

TEST(WindowLibrary, TheProgramOpensItsWindowThroughTheLibraryBesideIt) {
  const test::TempDir home;
  const auto out = run_program(VORN_PROGRAM, home, kDeadDisplay);
  // GTK's refusal comes from the window's own code, which only runs once the library has loaded and every call
  // it makes into the program has been bound.
  EXPECT_EQ(out.status.code, 1) << out.stderr_bytes;
  EXPECT_NE(out.stderr_bytes.find("Vorn failed to start: no display to open the window on"), std::string::npos)
      << out.stderr_bytes;
}

TEST(WindowLibrary, AProgramWithoutAUsableWindowLibrarySaysSoAndNamesServeMode) {
  struct Case {
    const char* what;
    std::optional<std::string_view> library;
    const char* reason;  // part of the loader's own reason
  };
  const Case cases[] = {
      {"missing", std::nullopt, "No such file or directory"},
      {"not a library", "not a shared object, only text", "vorn-audio-window.so"},
      {"empty", "", "vorn-audio-window.so"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempDir home;
    const auto program = program_copy(home, c.library);
    const auto out = run_program(program, home, kDeadDisplay);
    EXPECT_EQ(out.status.code, 1) << out.stderr_bytes;
    EXPECT_TRUE(out.stderr_bytes.starts_with(kUnloadable)) << out.stderr_bytes;
    EXPECT_NE(out.stderr_bytes.find(c.reason), std::string::npos) << out.stderr_bytes;
    EXPECT_NE(out.stderr_bytes.find(kServeHint), std::string::npos) << out.stderr_bytes;
  }
}

TEST(WindowLibrary, InvokeAndServeModeNeedNoWindowLibrary) {
  const test::TempDir home;
  const auto program = program_copy(home, std::nullopt);

  const auto invoked = run_program(program, home, "", {"invoke", "no_such_command", "{}"});
  EXPECT_EQ(invoked.status.code, 1) << invoked.stderr_bytes;
  EXPECT_NE(invoked.stderr_bytes.find("Command no_such_command not found"), std::string::npos) << invoked.stderr_bytes;

  // Without a display the program serves the page; it is stopped once it has had time to print the address.
  auto command = os::system_command("timeout");
  ASSERT_TRUE(command.has_value());
  command->args = {"--signal=TERM", "3", program.string()};
  command->extra_env = {{"XDG_DATA_HOME", (home / "share").string()},
                        {"XDG_CONFIG_HOME", (home / "config").string()},
                        {"XDG_CACHE_HOME", (home / "cache").string()},
                        {"DISPLAY", ""},
                        {"WAYLAND_DISPLAY", ""}};
  const auto served = os::run_capture(*command);
  ASSERT_TRUE(served.has_value());
  EXPECT_NE(served->stdout_bytes.find("http://127.0.0.1:"), std::string::npos)
      << served->stdout_bytes << served->stderr_bytes;
  EXPECT_EQ(served->stderr_bytes.find(kUnloadable), std::string::npos) << served->stderr_bytes;
}

}  // namespace
}  // namespace vorn::app
