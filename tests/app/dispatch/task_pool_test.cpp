#include "app/dispatch/task_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace vorn::app {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, ShuttingDownWaitsForEveryQueuedAndRunningTask) {
  TaskPool pool(2);
  std::atomic<int> done{0};
  for (int i = 0; i < 6; ++i) {
    pool.spawn([&done] {
      std::this_thread::sleep_for(20ms);
      ++done;
    });
  }
  pool.shut_down();
  // Six tasks of 20 ms on two workers take 60 ms; shutting down returned only once all had run.
  EXPECT_EQ(done.load(), 6);
}

TEST(TaskPool, NeverRunsMoreTasksAtOnceThanItsBound) {
  TaskPool pool(2);
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  for (int i = 0; i < 8; ++i) {
    pool.spawn([&] {
      const int now = ++running;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(10ms);
      --running;
    });
  }
  pool.wait_until_idle();
  EXPECT_EQ(running.load(), 0);
  EXPECT_LE(most.load(), 2);
  EXPECT_GE(most.load(), 1);
}

TEST(TaskPool, WorkSpawnedAfterShutDownRunsAtOnceOnTheCallersThread) {
  TaskPool pool(4);
  pool.shut_down();
  std::thread::id ran_on;
  pool.spawn([&ran_on] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  pool.shut_down();  // a second shut-down has nothing left to do
}

}  // namespace
}  // namespace vorn::app
