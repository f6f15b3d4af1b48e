#include "core/os/system.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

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
  EXPECT_EQ(*bytes / 1024, kib);
}

}  // namespace
}  // namespace vorn::os
