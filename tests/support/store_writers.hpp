#pragma once

// For the tests of the JSON-lines stores: the lines a store holds, and writers in processes of their own that
// append to one store at the same time.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace vorn::test {

inline std::size_t line_count(const std::filesystem::path& path) {
  const std::string text = slurp(path);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Runs writers 1 and 2 at once, each in a forked process calling `append(writer, i)` for i from 0 to each - 1 and
// stopping at the first false; fails the test unless both ran to the end.
inline void run_two_writers(std::int64_t each, const std::function<bool(std::int64_t writer, std::int64_t i)>& append) {
  std::vector<pid_t> children;
  for (std::int64_t writer = 1; writer <= 2; ++writer) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (std::int64_t i = 0; i < each; ++i) {
        if (!append(writer, i)) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

// Expects `stamps` to hold, for each writer, its own stamps writer * 10000 + 0 to each - 1 in order.
inline void expect_each_writers_stamps(const std::vector<std::int64_t>& stamps, std::int64_t each) {
  for (std::int64_t writer = 1; writer <= 2; ++writer) {
    std::vector<std::int64_t> own;
    for (const auto stamp : stamps) {
      if (stamp / 10000 == writer) own.push_back(stamp - writer * 10000);
    }
    ASSERT_EQ(own.size(), static_cast<std::size_t>(each)) << "writer " << writer;
    for (std::int64_t i = 0; i < each; ++i) EXPECT_EQ(own[static_cast<std::size_t>(i)], i);
  }
}

}  // namespace vorn::test
