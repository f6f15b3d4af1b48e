/*
 * Compares the memory total and the processor count with what the kernel says in /proc/meminfo and
 * in the affinity mask.
 */
#include "core/os/system.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/affinity.hpp"

namespace vorn::os {
namespace {

TEST(TotalMemory, AgreesWithTheKernelsMemoryTotal) {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  while (meminfo >> key && key != "MemTotal:") {
    meminfo.ignore(256, '\n');
  }
  ASSERT_EQ(key, "MemTotal:");
  meminfo >> kib;

  const auto bytes = total_memory_bytes();
  ASSERT_TRUE(bytes.has_value());
  // The kernel gives MemTotal in KiB, so the bytes are divided by 1024 first.
  EXPECT_EQ(*bytes / 1024, kib);
}

TEST(UsableProcessors, AreThoseTheAffinityMaskAllows) {
  const unsigned all = usable_processors();
  EXPECT_GE(all, 1u);
  {
    // Narrows the mask for this block only; the check after the block sees the earlier count
    // again.
    const test::OnProcessors one(1);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(static_cast<int>(all), one.before());
    EXPECT_EQ(usable_processors(), 1u);
  }
  EXPECT_EQ(usable_processors(), all);
}

}  // namespace
}  // namespace vorn::os
