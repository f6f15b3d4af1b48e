/*
 * Checks the thread pool that cutdown work runs on: how many threads it gets, that work may enter
 * it again from inside, and that callers on other threads share its limit. The last two tests
 * build small pools of their own, so that the limit doesn't depend on the machine.
 */
#include "core/cutdown/pool.hpp"

#include "core/base/parallel.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::cutdown {
namespace {

TEST(CutdownPool, HasOneThreadFewerThanTheProcessorsAndAtLeastOne) {
  struct Case {
    unsigned processors;
    unsigned threads;
  };
  // One processor is left free, so 16 give 15. Zero and one must still give a thread: subtracting
  // from an unsigned 0 would wrap round to a huge number.
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{16, 15}}) {
    EXPECT_EQ(cutdown_pool_threads(c.processors), c.threads) << c.processors;
  }
  EXPECT_EQ(&cutdown_pool(), &cutdown_pool());
  EXPECT_EQ(cutdown_pool().threads(), cutdown_pool_threads(parallel_budget()));
}

TEST(CutdownPool, NestedWorkOnAOneThreadPoolRunsInPlaceWithoutDeadlock) {
  CutdownPool pool(1);
  const auto outer = std::this_thread::get_id();
  std::atomic<int> items{0};
  const int total = run_on_cutdown_pool(
      [&] {
        const int inner = run_on_cutdown_pool(
            [&] {
              // The inner call runs on the thread that made the outer one. Were it handed over or
              // made to wait its turn, the pool's single thread would wait for itself for ever.
              EXPECT_EQ(std::this_thread::get_id(), outer);
              tbb::parallel_for(0, 64, [&](int) { items.fetch_add(1); });
              return 64;
            },
            pool);
        return inner + 1;
      },
      pool);
  // The inner 64 plus the 1 added outside: both calls hand back what their function returned.
  EXPECT_EQ(total, 65);
  EXPECT_EQ(items.load(), 64);
}

TEST(CutdownPool, CallersFromOtherThreadsWaitTheirTurnAndNeverComputeMoreThanThePoolsThreads) {
  CutdownPool pool(2);
  std::atomic<int> at_work{0};
  std::atomic<int> most{0};
  std::atomic<int> done{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([&] {
      run_on_cutdown_pool(
          [&] {
            tbb::parallel_for(0, 200, [&](int) {
              const int now = at_work.fetch_add(1) + 1;
              int seen = most.load();
              // Raises the maximum without a lock. A failed exchange loads the current value into
              // seen, so the loop ends once another thread has stored one at least as high.
              while (now > seen && !most.compare_exchange_weak(seen, now)) {
              }
              // Keeps each item at work long enough for items of different callers to overlap if
              // the pool let them.
              std::this_thread::sleep_for(std::chrono::microseconds(200));
              at_work.fetch_sub(1);
            });
            done.fetch_add(1);
          },
          pool);
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(done.load(), 4);
  // An upper bound, not an equality: how many threads really overlap depends on scheduling.
  EXPECT_LE(most.load(), 2);
}

}  // namespace
}  // namespace vorn::cutdown
