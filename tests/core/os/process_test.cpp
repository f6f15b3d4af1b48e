/*
 * Runs real system tools and checks what comes back: output bytes, exit code or signal, and the
 * error when a start fails. Most tests build a Command with tool(), which looks a bare name up
 * through system_command, pass it to captured(), which unwraps the result of run_capture, and
 * compare the fields. Tests of failing lookups and failing starts call the functions directly,
 * because both helpers count a failure against the test. The last test replaces a whole process,
 * so it does that in a death-test child.
 */
#include "core/os/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "tests/support/temp_dir.hpp"

namespace vorn::os {
namespace {

namespace fs = std::filesystem;

// Sets the mode to 0700 after the stream, a temporary, has closed at the end of its statement.
// Parent folders are made as well, so a case can name a nested path such as sub/tool.
fs::path executable(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n";
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// A newline at the end adds no empty last line: "a\nb\n" gives two entries. The tests that count
// lines rely on this.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Fills in only the arguments; a test that needs a working folder or extra variables sets them on
// the copy it gets back.
Command tool(std::string_view name, std::vector<std::string> args = {}) {
  auto command = system_command(name);
  EXPECT_TRUE(command.has_value()) << name;
  command->args = std::move(args);
  return *command;
}

// A failed run is recorded with its message and answered with an empty output, so the caller's
// comparisons still have something to read.
ProcessOutput captured(const Command& command) {
  auto output = run_capture(command);
  EXPECT_TRUE(output.has_value()) << (output ? "" : core_error_message(output.error()));
  return output.value_or(ProcessOutput{});
}

TEST(SystemProgram, FindsOnlyExecutableFilesInTheSystemFolders) {
  test::TempDir dir;
  // The order of this list is the search order: zip stands in both folders and is expected from
  // the first.
  const std::vector<fs::path> folders{dir / "usr-bin", dir / "bin"};
  fs::create_directories(folders[0]);
  fs::create_directories(folders[1]);
  executable(folders[1] / "tar");
  executable(folders[0] / "zip");
  executable(folders[1] / "zip");
  // A folder with the wanted name must not end the search: unzip is still found in the second
  // folder.
  fs::create_directory(folders[0] / "unzip");
  executable(folders[1] / "unzip");
  std::ofstream(folders[0] / "plain") << "text";
  fs::create_directory(dir / "real-folder");
  // Links are judged by what they lead to. This one leads to a folder and is refused, while
  // tar-link leads to a program and is answered under the link's own path.
  fs::create_directory_symlink(dir / "real-folder", folders[0] / "folder-link");
  fs::create_symlink(folders[1] / "tar", folders[0] / "tar-link");
  // This file and the next exist and are executable, so getting nothing for their names shows that
  // a slash or backslash is refused, not just unmatched.
  executable(folders[0] / "sub" / "tool");
  executable(folders[0] / "back\\slash");

  // The explicit length of 5 in the last case keeps the zero byte and the x in the name. Without
  // it the string would end at "tar", which is found.
  const std::pair<std::string, std::optional<fs::path>> cases[] = {
      {"tar", folders[1] / "tar"},
      {"zip", folders[0] / "zip"},
      {"unzip", folders[1] / "unzip"},
      {"tar-link", folders[0] / "tar-link"},
      {"plain", std::nullopt},
      {"folder-link", std::nullopt},
      {"missing", std::nullopt},
      {"sub/tool", std::nullopt},
      {"back\\slash", std::nullopt},
      {"", std::nullopt},
      {std::string("tar\0x", 5), std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(system_program(name, folders), expected) << name;
  }
}

TEST(SystemCommand, UsesTheAbsoluteSystemPathOrSaysTheToolIsMissing) {
  const auto printf_command = system_command("printf");
  ASSERT_TRUE(printf_command.has_value());
  EXPECT_TRUE(printf_command->program == "/usr/bin/printf" || printf_command->program == "/bin/printf");

  const auto missing = system_command("vorn-no-such-tool");
  ASSERT_FALSE(missing.has_value());
  ASSERT_TRUE(missing.error().is<error::Message>());
  EXPECT_EQ(missing.error().as<error::Message>()->text, "The system tool vorn-no-such-tool isn't installed.");
}

TEST(RunCapture, PassesArgumentsVerbatimWithoutAShell) {
  // printf repeats its format for every argument left, so each one comes back followed by a bar.
  // The empty last argument gives the lone bar at the end; a shell would have expanded $HOME and
  // the star.
  const auto output = captured(tool("printf", {"%s|", "a b", "$HOME", "*", "; false", ""}));
  EXPECT_EQ(output.stdout_bytes, "a b|$HOME|*|; false||");
  EXPECT_EQ(output.stderr_bytes, "");
  EXPECT_EQ(output.status.code, 0);
  EXPECT_TRUE(output.status.success());
}

TEST(RunCapture, ReportsExitCodesAndSignals) {
  const auto failed = captured(tool("false"));
  EXPECT_EQ(failed.status.code, 1);
  // Code and signal exclude each other: a normal exit leaves the signal empty, and an end by
  // signal leaves the code empty.
  EXPECT_EQ(failed.status.signal, std::nullopt);
  EXPECT_FALSE(failed.status.success());

  // $$ is the shell's own process number, so the shell ends itself and no exit code exists.
  const auto killed = captured(tool("sh", {"-c", "kill -TERM $$"}));
  EXPECT_EQ(killed.status.code, std::nullopt);
  EXPECT_EQ(killed.status.signal, SIGTERM);
  EXPECT_FALSE(killed.status.success());
}

TEST(RunCapture, KeepsStandardErrorApart) {
  const auto output = captured(tool("ls", {"/vorn-missing-path"}));
  EXPECT_EQ(output.status.code, 2);
  EXPECT_EQ(output.stdout_bytes, "");
  EXPECT_NE(output.stderr_bytes.find("/vorn-missing-path"), std::string::npos);
}

TEST(RunCapture, ReadsLargeOutputFully) {
  // Zero bytes also show that the output is kept by length and not cut at the first zero as a C
  // string would be.
  const auto output = captured(tool("head", {"-c", "2000000", "/dev/zero"}));
  EXPECT_EQ(output.status.code, 0);
  ASSERT_EQ(output.stdout_bytes.size(), 2'000'000u);
  EXPECT_EQ(std::count(output.stdout_bytes.begin(), output.stdout_bytes.end(), '\0'), 2'000'000);
}

TEST(RunCapture, ReadsBothStreamsWhileTheChildFillsEither) {
  // ls reports every missing path on standard error before it lists anything on standard output, far more
  // than a pipe holds: reading standard output to its end first would never finish.
  test::TempDir dir;
  dir.write("present.wav", "");
  std::vector<std::string> args;
  // Passing 256 KiB with 4000 messages takes about 66 bytes a line, which the message text and the
  // file name exceed together.
  for (int i = 0; i < 4000; ++i) {
    args.push_back((dir / ("missing-take-number-" + std::to_string(i) + ".wav")).string());
  }
  args.push_back(dir.path().string());
  const auto output = captured(tool("ls", args));
  EXPECT_EQ(lines_of(output.stderr_bytes).size(), 4000u);
  EXPECT_GT(output.stderr_bytes.size(), 256u * 1024u);
  EXPECT_NE(output.stdout_bytes.find("present.wav"), std::string::npos);
}

TEST(RunCapture, ChildSeesOnlyItsStandardStreams) {
  // A descriptor this process opened without close-on-exec, at a number the tool would never pick itself.
  const int opened = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(opened, 0);
  // F_DUPFD answers the lowest free number from 100 up and leaves close-on-exec clear on the
  // duplicate, so a plain fork and exec would hand it to the tool.
  const int leaked = ::fcntl(opened, F_DUPFD, 100);
  ::close(opened);
  ASSERT_GE(leaked, 100);

  const auto output = captured(tool("ls", {"/proc/self/fd"}));
  ::close(leaked);
  std::set<int> fds;
  for (const auto& line : lines_of(output.stdout_bytes)) {
    fds.insert(std::stoi(line));
  }
  EXPECT_FALSE(fds.contains(leaked));
  EXPECT_TRUE(fds.contains(0) && fds.contains(1) && fds.contains(2));
  EXPECT_LE(fds.size(), 4u) << output.stdout_bytes;  // ls holds the listed folder open itself

  // /proc/self here is readlink itself, so the answer is the tool's own standard input: /dev/null,
  // where a read ends at once instead of waiting on a terminal.
  const auto input = captured(tool("readlink", {"/proc/self/fd/0"}));
  EXPECT_EQ(input.stdout_bytes, "/dev/null\n");
}

TEST(RunCapture, AppliesWorkingFolderAndExtraEnvironment) {
  test::TempDir dir;
  auto pwd = tool("pwd");
  pwd.working_dir = dir.path();
  // The pwd program prints the folder with links resolved, so the expected path is resolved too.
  EXPECT_EQ(captured(pwd).stdout_bytes, fs::canonical(dir.path()).string() + "\n");

  auto env = tool("env");
  env.extra_env = {{"VORN_PROBE", "1 2"}, {"HOME", "/vorn-home"}};
  const auto lines = lines_of(captured(env).stdout_bytes);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "VORN_PROBE=1 2"), 1);
  // HOME is usually set already; a single entry shows that the extra value replaces the inherited
  // one instead of standing beside it.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("HOME="); }), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "HOME=/vorn-home"), 1);
}

TEST(RunCapture, AFailureToStartIsAnIoErrorOfTheProgram) {
  test::TempDir dir;
  // Two ways for a start to fail: nothing at the path, and a folder, which exists but can't be
  // executed.
  const fs::path programs[] = {dir / "no-such-tool", dir.path()};
  for (const auto& program : programs) {
    const auto output = run_capture(Command{program, {}, std::nullopt, {}});
    ASSERT_FALSE(output.has_value()) << program;
    ASSERT_TRUE(output.error().is<error::Io>());
    EXPECT_EQ(output.error().as<error::Io>()->path, program);

    const auto status = run_wait(Command{program, {}, std::nullopt, {}});
    ASSERT_FALSE(status.has_value()) << program;
    EXPECT_TRUE(status.error().is<error::Io>());
  }
}

// A tool that ends with 1 is still a successful call; the 1 is in the value and not in the error.
TEST(RunWait, AnswersTheExitStatus) {
  const auto ok = run_wait(tool("true"));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->code, 0);
  const auto failed = run_wait(tool("false"));
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->code, 1);
}

// The program starts again from the file it was started from, with the command line given: here this test program,
// asked for a test that isn't there, which runs none and ends with status 0.
TEST(StartAgainAsInstalled, ReplacesThisProcessWithTheProgramItWasStartedFrom) {
  // This style starts the test binary afresh for the child instead of going on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto start_again = [] {
    // A successful call never returns, so the lines below run only after a failure. Their status 7
    // can't be mistaken for the 0 of the restarted program.
    const CoreError failed = start_again_as_installed({"process_test", "--gtest_filter=NoSuch.TestAtAll"});
    std::fprintf(stderr, "%s\n", core_error_message(failed).c_str());
    std::exit(7);
  };
  EXPECT_EXIT(start_again(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vorn::os
