// The program as scripts reach it: `vorn-audio invoke`, one process per run, the analysis cache on disk between
// runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/os/process.hpp"
#include "tests/support/affinity.hpp"
#include "tests/support/invoke_program.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using test::ProgramRun;

class InvokeProgram : public ::testing::Test {
 protected:
  ProgramRun invoke(std::vector<std::string> args) const {
    return test::invoke_program(VORN_PROGRAM, home_.path(), std::move(args));
  }

  fs::path stem_folder() const {
    const fs::path root = work_ / "Session";
    fs::create_directories(root / "Drums");
    for (const auto& [name, tone] : std::vector<std::pair<std::string, std::string>>{
             {"Drums/Kick.wav", "60"}, {"Drums/Snare.wav", "200"}, {"Bass.wav", "55"}, {"Keys.wav", "440"}}) {
      test::tool_output("sox", {"-n", "-r", "22050", "-c", "1", (root / name).string(), "synth", "0.5", "sine", tone});
    }
    return root;
  }

  static std::string scan_args(const fs::path& root) {
    return nlohmann::json{{"root", root.string()}, {"onEvent", "channel"}}.dump();
  }

  TempDir home_;
  TempDir work_;
};

TEST_F(InvokeProgram, ScansPrintsProgressAndReusesTheCacheOnTheNextRun) {
  const fs::path root = stem_folder();
  const ProgramRun first = invoke({"scan_folder", scan_args(root)});
  ASSERT_EQ(first.code, 0) << first.errors;
  ASSERT_EQ(first.results.size(), 1u);
  EXPECT_EQ(first.results[0]["files"], 4);
  EXPECT_EQ(first.results[0]["reused"], 0);
  ASSERT_FALSE(first.messages.empty());
  EXPECT_EQ(first.messages.front()["message"]["stage"], "finding");
  EXPECT_EQ(first.messages.back()["message"]["stage"], "done");
  for (const auto& m : first.messages) EXPECT_EQ(m["channel"], 1);

  const ProgramRun second = invoke({"scan_folder", scan_args(root)});
  ASSERT_EQ(second.code, 0) << second.errors;
  EXPECT_EQ(second.results[0]["reused"], 4) << "no file decoded again";

  test::tool_output("sox",
                    {"-n", "-r", "22050", "-c", "1", (root / "Keys.wav").string(), "synth", "0.7", "sine", "330"});
  const ProgramRun third = invoke({"scan_folder", scan_args(root)});
  ASSERT_EQ(third.code, 0) << third.errors;
  EXPECT_EQ(third.results[0]["reused"], 3) << "the changed file is measured again";
}

// Pools sized from the whole machine on a process kept to one processor made the thread library print a warning
// on standard error, which carries nothing but JSON lines for the script reading it.
TEST_F(InvokeProgram, OnOneProcessorStandardErrorCarriesOnlyTheChannelsMessages) {
  const fs::path root = stem_folder();
  ProgramRun run;
  {
    const test::OnProcessors one(1);
    ASSERT_TRUE(one.ok());
    run = invoke({"scan_folder", scan_args(root)});
  }
  ASSERT_EQ(run.code, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.results[0]["files"], 4);
  EXPECT_EQ(run.messages.back()["message"]["stage"], "done");
}

TEST_F(InvokeProgram, RunsSeveralCommandsInOneProcessAndStopsAtTheFirstFailure) {
  const fs::path root = stem_folder();
  // Two scans in one process: the second reuses what the first left in memory; two channels, numbered in turn.
  const ProgramRun both = invoke({"scan_folder", scan_args(root), "scan_folder", scan_args(root)});
  ASSERT_EQ(both.code, 0) << both.errors;
  ASSERT_EQ(both.results.size(), 2u);
  EXPECT_EQ(both.results[1]["reused"], 4);
  EXPECT_EQ(both.messages.back()["channel"], 2);

  const ProgramRun failed = invoke({"cancel_scan", "{}", "no_such_command", "{}", "cancel_scan", "{}"});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.results.size(), 1u) << "the command before the failure answered";
  EXPECT_EQ(failed.errors, "Command no_such_command not found\n");

  const ProgramRun bad_usage = invoke({"scan_folder"});
  EXPECT_EQ(bad_usage.code, 2);
}

// A script that gives an argument twice meant one of the two values; running with the later one alone could pass a
// check it should fail, so the command is refused before it runs, naming the key and where it was given again.
TEST_F(InvokeProgram, RefusesArgumentsThatGiveAKeyTwice) {
  const ProgramRun run = invoke(
      {"delivery_null_test", R"({"mix":"Mix.wav","stems":["Kick.wav"],"maxResidualDb":-60,"maxResidualDb":60})"});
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(run.results.empty());
  EXPECT_EQ(run.errors,
            "The arguments of delivery_null_test are not JSON: duplicate field `maxResidualDb` at line 1 column 73\n");
}

}  // namespace
}  // namespace vorn
