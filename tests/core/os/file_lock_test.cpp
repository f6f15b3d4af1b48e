#include "core/os/file_lock.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/support/unprivileged.hpp"

namespace vorn::os {
namespace {

TEST(FileLock, ASecondTakerWaitsUntilTheHolderLetsGo) {
  const test::TempDir dir;
  const auto path = dir / "store.lock";
  auto held = FileLock::take(path);
  ASSERT_TRUE(held);
  std::atomic<bool> taken = false;
  std::thread other([&] {
    auto second = FileLock::take(path);
    taken = second.has_value();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(taken);
  { const FileLock dropped = std::move(*held); }
  other.join();
  EXPECT_TRUE(taken);
  EXPECT_TRUE(std::filesystem::exists(path));
}

// The folder's own lock: held by one taker at a time, nothing made in the folder, and gone with a holder that is
// killed, so a killed write leaves the folder neither locked nor littered.
TEST(FileLock, AFolderIsLockedByOneHolderAndFreedWhenItsHolderIsKilled) {
  const test::TempDir dir;
  const auto folder = dir / "Album";
  std::filesystem::create_directories(folder);
  {
    auto held = FileLock::try_take_folder(folder);
    ASSERT_TRUE(held && held->has_value());
    auto second = FileLock::try_take_folder(folder);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value());
  }
  auto again = FileLock::try_take_folder(folder);
  ASSERT_TRUE(again && again->has_value());
  again->reset();

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    auto mine = FileLock::try_take_folder(folder);
    const char said = mine && mine->has_value() ? 'y' : 'n';
    static_cast<void>(::write(ready[1], &said, 1));
    ::pause();
    ::_exit(0);
  }
  char said = 0;
  ASSERT_EQ(::read(ready[0], &said, 1), 1);
  EXPECT_EQ(said, 'y');
  auto while_held = FileLock::try_take_folder(folder);
  ASSERT_TRUE(while_held);
  EXPECT_FALSE(while_held->has_value());
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  auto after = FileLock::try_take_folder(folder);
  ASSERT_TRUE(after && after->has_value());
  EXPECT_TRUE(std::filesystem::is_empty(folder));

  const auto missing = FileLock::try_take_folder(dir / "Gone");
  ASSERT_FALSE(missing);
  EXPECT_NE(core_error_message(missing.error()).find("Gone"), std::string::npos);
}

TEST(FileLock, ALockFileThatCantBeMadeFailsNamingIt) {
  const test::TempDir dir;
  const auto path = dir / "missing" / "store.lock";
  const auto taken = FileLock::take(path);
  ASSERT_FALSE(taken);
  EXPECT_NE(core_error_message(taken.error()).find("store.lock"), std::string::npos);
}

TEST(FileLock, ALockFileLeftByAnotherAccountStillLocks) {
  // A run with sudo, or a backup restored by root, leaves the lock file the user's own runs can read but not write.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to leave a lock file of another account";
  const test::TempDir dir;
  const auto folder = dir / "config";
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::all);
  const auto path = folder / "favourites.json.lock";
  { std::ofstream made(path); }
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  const auto answer = test::answer_without_privileges([&] {
    auto held = FileLock::take(path);
    if (!held) return "not taken: " + core_error_message(held.error());
    // Still a lock: a second taker finds it held.
    const auto second = FileLock::try_take(path);
    if (!second) return "second failed: " + core_error_message(second.error());
    return std::string(*second ? "not exclusive" : "locked");
  });
  EXPECT_EQ(answer, "locked");
}

TEST(FileLock, ALockFileThatCantBeMadeInAFolderOfAnotherAccountSaysSo) {
  // A config folder a run with sudo made: the lock file can't be made there, and the user is told of permissions,
  // not of a file that "isn't there any more".
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of another account";
  const test::TempDir dir;
  const auto folder = dir / "config";
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
  const auto answer = test::answer_without_privileges([&] {
    const auto held = FileLock::take(folder / "favourites.json.lock");
    return held ? std::string("taken") : core_error_message(held.error());
  });
  ASSERT_TRUE(answer.has_value());
  EXPECT_NE(answer->find("isn't allowed to"), std::string::npos) << *answer;
}

}  // namespace
}  // namespace vorn::os
