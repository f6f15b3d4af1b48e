/*
 * Checks that replace_store_file swaps a file's content whole, by writing a twin beside it and
 * renaming that over the target. The tests cover the folders it makes, a target reached through a
 * symlink, a rename that fails, and twins left by processes that have ended. Most of them list the
 * folder afterwards, because a stray twin is visible only there.
 */
#include "app/store/store_file.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/os/whole_file.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Gives a process id that is no longer in use. The wait is needed because a child that has exited
// keeps its id until its parent collects it.
pid_t ended_process() {
  const pid_t child = ::fork();
  // _exit leaves at once, without running the exit handlers or flushing the buffers the child
  // copied from the test process.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(StoreFile, ReplacesTheWholeFileAndLeavesNoTwin) {
  const test::TempDir dir;
  const fs::path file = dir / "Projects" / "song.json";
  // The first content is much longer than the second, so a write over the old bytes without
  // cutting them off would leave a tail.
  ASSERT_TRUE(replace_store_file(file, "{\"a\": 1, \"long\": \"" + std::string(1000, 'x') + "\"}"));
  ASSERT_TRUE(replace_store_file(file, "{}"));
  EXPECT_EQ(*os::read_whole_file(file, 1 << 20), "{}");
  EXPECT_EQ(names_in(dir / "Projects"), std::vector<std::string>{"song.json"});
}

TEST(StoreFile, AStoreLinkedElsewhereStaysLinkedAndItsTargetIsReplaced) {
  const test::TempDir dir;
  const fs::path target = dir / "Synced" / "favourites.json";
  ASSERT_TRUE(replace_store_file(target, "{\"old\": true}"));
  const fs::path link = dir / "Vorn" / "favourites.json";
  fs::create_directories(link.parent_path());
  // The link is relative and so resolves from the Vorn folder that holds it, not from the working
  // directory.
  fs::create_symlink(fs::path("..") / "Synced" / "favourites.json", link);

  ASSERT_TRUE(replace_store_file(link, "{\"new\": true}"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(os::read_whole_file(target, 1000).value_or(""), "{\"new\": true}");
  // Neither folder may keep a twin, whether it was made beside the link or beside the target.
  EXPECT_EQ(names_in(link.parent_path()), std::vector<std::string>{"favourites.json"});
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"favourites.json"});
}

TEST(StoreFile, AFailedWriteKeepsTheOldFile) {
  const test::TempDir dir;
  const fs::path file = dir / "song.json";
  ASSERT_TRUE(replace_store_file(file, "old"));
  // A folder in the way of the file: the rename over it fails after the twin was written.
  const fs::path blocked = dir / "blocked.json";
  fs::create_directories(blocked / "inside");
  EXPECT_FALSE(replace_store_file(blocked, "new"));
  EXPECT_EQ(*os::read_whole_file(file, 1 << 20), "old");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"blocked.json", "song.json"}));
}

// A write killed before its rename leaves its twin; the next write of that file removes twins whose process has
// ended, and leaves alone those of a running one, of another file, or anything else.
TEST(StoreFile, TwinsOfEndedProcessesAreRemovedByTheNextWrite) {
  const test::TempDir dir;
  const fs::path file = dir / "song.json";
  const pid_t ended = ended_process();
  const auto twin = [&](const std::string& name) {
    std::ofstream(dir / name) << "{\"half";
    return dir / name;
  };
  const fs::path abandoned = twin(fmt::format("song.{}-3.json.tmp", ended));
  // The parent is sure to be a running process other than this one, so its twin may still be in
  // use.
  const fs::path running = twin(fmt::format("song.{}-0.json.tmp", ::getppid()));
  const fs::path other_file = twin(fmt::format("other.{}-0.json.tmp", ended));
  const fs::path other_kind = twin(fmt::format("song.{}-0.txt.tmp", ended));
  // Shares the start and the ending of a twin's name but has no process id and number in the
  // middle, so it must stay.
  const fs::path not_a_twin = twin("song.notes.json.tmp");

  ASSERT_TRUE(replace_store_file(file, "{}"));
  EXPECT_FALSE(fs::exists(abandoned));
  for (const fs::path& kept : {running, other_file, other_kind, not_a_twin}) EXPECT_TRUE(fs::exists(kept)) << kept;
}

}  // namespace
}  // namespace vorn::app
