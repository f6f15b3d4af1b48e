#include "core/os/file_lock.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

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

TEST(FileLock, ALockFileThatCantBeMadeFailsNamingIt) {
  const test::TempDir dir;
  const auto path = dir / "missing" / "store.lock";
  const auto taken = FileLock::take(path);
  ASSERT_FALSE(taken);
  EXPECT_NE(core_error_message(taken.error()).find("store.lock"), std::string::npos);
}

}  // namespace
}  // namespace vorn::os
