/*
 * Pins how BoundedLockedMap holds its size: a new key past the cap pushes out the oldest, a stored
 * key is replaced in place, and the cap survives concurrent stores.
 */
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/edits/planner.hpp"

namespace vorn::edits {
namespace {

TEST(EditPlannerMaps, KeepTheNewestEntriesUpToTheirCapAndReplaceInPlace) {
  BoundedLockedMap<int, std::string, 3> map;
  for (int k = 0; k < 3; ++k) map.store(k, std::make_shared<const std::string>(std::to_string(k)));
  map.store(1, std::make_shared<const std::string>("one"));  // a replacement is no new entry
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(*map.find(1), "one");
  map.store(3, std::make_shared<const std::string>("3"));  // past the cap: the oldest key goes
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map.find(0), nullptr);
  EXPECT_EQ(*map.find(1), "one");
  EXPECT_EQ(*map.find(3), "3");
}

TEST(EditPlannerMaps, StoresFromManyThreadsAtOnceKeepTheCap) {
  BoundedLockedMap<int, int, 16> map;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&map, t] {
      // Thread t uses keys from t * 1000 to t * 1000 + 199, so no two threads share a key and 800
      // entries compete for 16 places.
      for (int k = 0; k < 200; ++k) map.store(t * 1000 + k, std::make_shared<const int>(k));
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(map.size(), 16u);
}

}  // namespace
}  // namespace vorn::edits
