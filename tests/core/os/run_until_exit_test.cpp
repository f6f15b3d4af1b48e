/*
 * Runs short shell scripts through run_until_exit and checks the streams, the exit code or signal,
 * and the errors of a start that fails. The central case is a tool that ends while a program it
 * left behind still holds its streams: the call must answer at the tool's end, not at the end of
 * the streams.
 */
#include "core/os/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/temp_dir.hpp"

namespace vorn::os {
namespace {

namespace fs = std::filesystem;

// Names the shell by its absolute path, as run_until_exit refuses a relative one.
Command shell(std::string script) { return Command{"/bin/sh", {"-c", std::move(script)}, std::nullopt, {}}; }

TEST(RunUntilExit, CollectsBothStreamsAndTheExitCode) {
  auto out = run_until_exit(shell("printf 'to out'; printf 'to err' >&2; exit 3"));
  ASSERT_TRUE(out) << core_error_message(out.error());
  EXPECT_EQ(out->stdout_bytes, "to out");
  EXPECT_EQ(out->stderr_bytes, "to err");
  EXPECT_EQ(out->status.code, 3);
  EXPECT_FALSE(out->status.success());
}

TEST(RunUntilExit, SaysWhichSignalEndedTheTool) {
  auto out = run_until_exit(shell("kill -TERM $$"));
  ASSERT_TRUE(out) << core_error_message(out.error());
  EXPECT_EQ(out->status.signal, SIGTERM);
  EXPECT_FALSE(out->status.code);
}

TEST(RunUntilExit, AnswersWhileAProgramTheToolStartedStillHoldsItsOutput) {
  // The tool starts a program that keeps the tool's error stream and goes on until the test releases it, the way
  // a file's default application outlives `gio open`.
  test::TempDir dir;
  const fs::path release = dir / "release";
  const fs::path ended = dir / "ended";
  // The bracketed part runs in the background and inherits both streams, while the shell itself
  // prints "started" and ends. The loop gives up after 1200 rounds of 0.05 s, about a minute, so a
  // broken test leaves nothing running for good.
  const std::string script = "( i=0; while [ ! -e '" + release.string() +
                             "' ] && [ $i -lt 1200 ]; do sleep 0.05; "
                             "i=$((i+1)); done; echo late >&2; : > '" +
                             ended.string() + "' ) & echo started";
  auto out = run_until_exit(shell(script));
  ASSERT_TRUE(out) << core_error_message(out.error());
  // Must be checked before the release file is written; after that the program may end at any
  // moment.
  EXPECT_FALSE(fs::exists(ended)) << "the call waited for the program the tool left running";
  EXPECT_EQ(out->stdout_bytes, "started\n");
  EXPECT_TRUE(out->status.success());

  dir.write("release", "");
  // Gives the program up to 10 s to finish before the folder it works in is removed.
  for (int i = 0; i < 1000 && !fs::exists(ended); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(RunUntilExit, AProgramThatCantStartIsAnErrorOfItsPath) {
  auto out = run_until_exit(Command{"/nonexistent/tool", {}, std::nullopt, {}});
  ASSERT_FALSE(out);
  const auto* io = out.error().as<error::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, fs::path("/nonexistent/tool"));
  EXPECT_EQ(io->io.kind, IoKind::NotFound);
}

TEST(RunUntilExit, ARelativeProgramPathIsRefused) {
  // A search of PATH would find sh, so the refusal is of the relative path itself.
  EXPECT_FALSE(run_until_exit(Command{"sh", {"-c", "true"}, std::nullopt, {}}));
}

}  // namespace
}  // namespace vorn::os
