#include "app/dispatch/task_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <system_error>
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

// A task that never ends (one stuck on a hung disk) can't hold a bounded shut-down; the pool stays as it was.
TEST(TaskPool, ABoundedShutDownGivesUpOnATaskThatDoesNotEnd) {
  TaskPool pool(2);
  std::atomic<bool> let_go{false};
  std::atomic<bool> later_ran{false};
  pool.spawn([&] {
    while (!let_go.load()) std::this_thread::sleep_for(1ms);
  });
  EXPECT_FALSE(pool.shut_down_within(50ms));
  // Still a pool: new work runs on its workers, not on the caller's thread.
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> on_worker{false};
  pool.spawn([&] {
    on_worker = std::this_thread::get_id() != caller;
    later_ran = true;
  });
  let_go = true;
  EXPECT_TRUE(pool.shut_down_within(10s));
  EXPECT_TRUE(later_ran.load());
  EXPECT_TRUE(on_worker.load());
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

TEST(TaskPool, WorkRunsOnTheCallersThreadWhenTheSystemGivesNoThread) {
  // Once the first start is refused every later one is too, as when the process is out of threads.
  std::atomic<int> starts = 0;
  TaskPool pool(2, [&starts](std::function<void()> body) -> std::thread {
    if (++starts > 1) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  });
  std::atomic<bool> release = false;
  std::atomic<int> ran = 0;
  pool.spawn([&] {
    while (!release) std::this_thread::sleep_for(1ms);
    ++ran;
  });
  // The one worker is busy: this task waits in the queue for it rather than running here.
  pool.spawn([&] { ++ran; });
  EXPECT_EQ(ran, 0);
  release = true;
  pool.wait_until_idle();
  EXPECT_EQ(ran, 2);

  TaskPool refused(2, [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  std::thread::id ran_on;
  refused.spawn([&ran_on] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  refused.wait_until_idle();  // nothing is left pending, so this and the shut-down return
  // A task that throws there throws to its caller, and is counted done all the same.
  EXPECT_THROW(refused.spawn([] { throw std::runtime_error("the task failed"); }), std::runtime_error);
  refused.wait_until_idle();
}

}  // namespace
}  // namespace vorn::app
