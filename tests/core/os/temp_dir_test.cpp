#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/os/process.hpp"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

// A death test of the style that runs the test again in a fresh child: the child makes its own folder, then
// ends without running destructors.
TEST(TestFoldersDeathTest, AChildEndsWithoutCleaningUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  std::ofstream(dir / "made") << "by whichever process runs this";
  EXPECT_EXIT(std::_Exit(fs::exists(dir / "made") ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// Test runs on a developer's machine leave nothing behind in the temporary folder, death-test children included.
TEST(TestFolders, DeathTestChildrenLeaveNothingBehind) {
  TempDir scratch;
  os::Command command;
  command.program = fs::read_symlink("/proc/self/exe");
  command.args = {"--gtest_filter=TestFoldersDeathTest.*"};
  command.extra_env = {{"TMPDIR", scratch.path().string()}};
  const auto ran = os::run_capture(command);
  ASSERT_TRUE(ran.has_value());
  ASSERT_TRUE(ran->status.success()) << ran->stdout_bytes;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(scratch.path())) left.push_back(entry.path().filename().string());
  EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << left.front();
}

}  // namespace
}  // namespace vorn::test
