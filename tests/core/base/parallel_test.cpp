#include "core/base/parallel.hpp"

#include <gtest/gtest.h>
#include <tbb/task_scheduler_observer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/base/error.hpp"
#include "core/check/check.hpp"
#include "core/scan/folder.hpp"
#include "tests/support/delivery_folder.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The budget set for one test, given back to the usable processors at its end.
class BudgetOf {
 public:
  explicit BudgetOf(unsigned processors) {
    set_parallel_budget_for_testing(processors);
    reset_peak_threads_at_work();
  }
  ~BudgetOf() { set_parallel_budget_for_testing(0); }
  BudgetOf(const BudgetOf&) = delete;
  BudgetOf& operator=(const BudgetOf&) = delete;
};

// The distinct threads that ran a job's items, and the most that ran at once.
class ThreadsSeen {
 public:
  void enter() {
    {
      const std::scoped_lock lock(mutex_);
      ids_.insert(std::this_thread::get_id());
      peak_ = std::max(peak_, ++now_);
    }
    company_.notify_all();
  }
  // Waits, at most `bound`, until a second thread has been at work beside one: on a busy machine a pool's worker
  // can take longer to wake than a short item lasts, and the caller would run every item alone.
  void wait_for_company(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    company_.wait_for(lock, bound, [&] { return peak_ >= 2; });
  }
  void leave() {
    const std::scoped_lock lock(mutex_);
    --now_;
  }
  std::size_t distinct() {
    const std::scoped_lock lock(mutex_);
    return ids_.size();
  }
  unsigned peak() {
    const std::scoped_lock lock(mutex_);
    return peak_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable company_;
  std::set<std::thread::id> ids_;
  unsigned now_ = 0;
  unsigned peak_ = 0;
};

// An item that takes long enough for the other threads of its job to start theirs.
void busy_item(ThreadsSeen& seen) {
  seen.enter();
  std::this_thread::sleep_for(15ms);
  seen.leave();
}

// The worker threads that join the arena a thread runs its work in when it holds no lease (each thread has its own),
// counted by the one peak of all the arenas watched.
class WorkersOutsideLeases {
 public:
  class Watch : public tbb::task_scheduler_observer {
   public:
    explicit Watch(WorkersOutsideLeases& count) : count_(count) { observe(true); }
    ~Watch() override { observe(false); }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    void on_scheduler_entry(bool worker) override {
      if (worker) count_.enter();
    }
    void on_scheduler_exit(bool worker) override {
      if (worker) count_.leave();
    }

   private:
    WorkersOutsideLeases& count_;
  };

  unsigned peak() {
    const std::scoped_lock lock(mutex_);
    return peak_;
  }

 private:
  void enter() {
    const std::scoped_lock lock(mutex_);
    peak_ = std::max(peak_, ++now_);
  }
  void leave() {
    const std::scoped_lock lock(mutex_);
    --now_;
  }

  std::mutex mutex_;
  unsigned now_ = 0;
  unsigned peak_ = 0;
};

TEST(ParallelBudget, IsTheUsableProcessorsUnlessATestSetsIt) {
  EXPECT_EQ(parallel_budget(), usable_processors());
  {
    const BudgetOf three(3);
    EXPECT_EQ(parallel_budget(), 3u);
  }
  EXPECT_EQ(parallel_budget(), usable_processors());
}

TEST(ParallelLease, NeverHoldsMoreThanTheBudgetAndAtLeastOneThread) {
  const BudgetOf three(3);
  struct Case {
    unsigned wanted;
    unsigned threads;
  };
  for (const auto& [wanted, threads] : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{64, 3}}) {
    EXPECT_EQ(lease_threads(wanted).threads(), threads) << wanted;
  }
}

TEST(ParallelLease, TwoLeasesAtOnceShareTheBudgetAndAGivenBackShareReturns) {
  const BudgetOf five(5);
  auto first = std::make_optional(lease_threads(3));
  const auto second = lease_threads(4);
  EXPECT_EQ(first->threads(), 3u);
  EXPECT_EQ(second.threads(), 2u);
  first.reset();
  EXPECT_EQ(lease_threads(8).threads(), 3u);
}

TEST(ParallelLease, AJobArrivingWhenTheBudgetIsAllLeasedStillRunsOnItsCaller) {
  const BudgetOf two(2);
  const auto all = lease_threads(2);
  const auto late = lease_threads(4);
  EXPECT_EQ(late.threads(), 1u);
  std::vector<std::thread::id> ran(6);
  ASSERT_TRUE(late.run_each(ran.size(), [&](std::size_t i) { ran[i] = std::this_thread::get_id(); }));
  for (const auto& id : ran) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(ParallelLease, RunsEachItemOnceOnNoMoreThreadsThanItHolds) {
  const BudgetOf four(4);
  const auto lease = lease_threads(4);
  ThreadsSeen seen;
  std::vector<std::atomic<int>> runs(24);
  ASSERT_TRUE(lease.run_each(runs.size(), [&](std::size_t i) {
    seen.enter();
    seen.wait_for_company(10s);
    seen.leave();
    ++runs[i];
  }));
  for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
  EXPECT_LE(seen.distinct(), 4u);
  EXPECT_GE(seen.peak(), 2u);
  EXPECT_LE(peak_threads_at_work(), 4u);
}

TEST(ParallelLease, ItemsStartInTheirOrder) {
  const BudgetOf three(3);
  const auto lease = lease_threads(3);
  std::mutex mutex;
  std::vector<std::size_t> started;
  ASSERT_TRUE(lease.run_each(40, [&](std::size_t i) {
    const std::scoped_lock lock(mutex);
    started.push_back(i);
  }));
  // A thread takes the next index when it starts an item, so the order of starts can only swap neighbours that
  // two threads took at about the same time; each index still comes once.
  std::vector<std::size_t> sorted = started;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i], i);
  for (std::size_t k = 0; k < started.size(); ++k) EXPECT_LE(started[k], k + 2) << k;
}

TEST(ParallelLease, ParallelForPassesTheFirstFailureOnAndStartsNoMoreItems) {
  const BudgetOf one(1);
  const auto lease = lease_threads(1);
  std::vector<std::size_t> ran;
  try {
    lease.parallel_for(10, 20, [&](std::size_t i) {
      ran.push_back(i);
      if (i == 13) throw std::runtime_error("item 13 failed");
    });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "item 13 failed");
  }
  EXPECT_EQ(ran, (std::vector<std::size_t>{10, 11, 12, 13}));
}

TEST(ParallelLease, WorkStartedInsideAnItemStaysWithinItsJobsBudget) {
  const BudgetOf three(3);
  const auto outer = lease_threads(3);
  ThreadsSeen seen;
  std::atomic<int> inner_items{0};
  ASSERT_TRUE(outer.run_each(6, [&](std::size_t) {
    const auto inner = lease_threads(8);
    inner.parallel_for(0, 4, [&](std::size_t) {
      busy_item(seen);
      ++inner_items;
    });
  }));
  EXPECT_EQ(inner_items.load(), 24);
  EXPECT_LE(seen.peak(), 3u);
  EXPECT_LE(peak_threads_at_work(), 3u);
}

TEST(ParallelLease, JobsBeyondTheBudgetWaitForProcessorsItemByItem) {
  const BudgetOf two(2);
  ThreadsSeen seen;
  std::latch leased(3);
  const auto job = [&] {
    const auto lease = lease_threads(2);
    leased.arrive_and_wait();
    ASSERT_TRUE(lease.run_each(8, [&](std::size_t) { busy_item(seen); }));
  };
  std::vector<std::thread> jobs;
  for (int j = 0; j < 3; ++j) jobs.emplace_back(job);
  for (auto& thread : jobs) thread.join();
  EXPECT_LE(seen.peak(), 2u);
  EXPECT_LE(peak_threads_at_work(), 2u);
}

// A folder of stereo WAVs under `root`, each long enough that a job's threads all find a file to work on.
fs::path folder_of_wavs(const fs::path& root, int count) {
  const auto tone = test::sine(8.0, 48000, 2, 997, 0.1);
  for (int i = 0; i < count; ++i) {
    test::write_wav(root / ("Cue " + std::to_string(i) + ".wav"), 48000, 2, audio::SampleFormat::I24, tone);
  }
  return root;
}

TEST(ParallelBudget, AFolderScanAndADeliveryCheckAtOnceUseNoMoreThreadsThanTheBudget) {
  const test::TempDir scanned;
  const test::TempDir delivered;
  folder_of_wavs(scanned.path(), 12);
  folder_of_wavs(delivered.path(), 12);
  const BudgetOf three(3);
  WorkersOutsideLeases outside_leases;
  const std::atomic<bool> cancel{false};
  std::latch start(2);

  std::size_t scanned_assets = 0;
  std::thread scan([&] {
    const WorkersOutsideLeases::Watch watch(outside_leases);
    const scan::ScanOptions options;
    scan::ScanCounters counters;
    const scan::ScanSink sink = [](const scan::ScanEvent&) {};
    const std::unordered_map<std::string, scan::Asset> previous;
    auto walked = scan::walk_scan_folder(scanned.path(), options, cancel, sink);
    start.arrive_and_wait();
    ASSERT_TRUE(walked) << core_error_message(walked.error());
    const auto outcomes = scan::scan_folder_worker({.files = walked->files,
                                                    .previous = previous,
                                                    .size_counts = walked->size_counts,
                                                    .options = options,
                                                    .cancel = cancel,
                                                    .counters = counters,
                                                    .sink = sink});
    scanned_assets = static_cast<std::size_t>(
        std::count_if(outcomes.begin(), outcomes.end(), [](const auto& asset) { return asset.has_value(); }));
  });
  std::size_t checked_files = 0;
  std::thread check([&] {
    const WorkersOutsideLeases::Watch watch(outside_leases);
    start.arrive_and_wait();
    auto report = delivery::run_delivery_check(delivered.path(), delivery::DeliverySpec{.name = "Any"}, {}, cancel);
    ASSERT_TRUE(report) << core_error_message(report.error());
    checked_files = report->files.size();
  });
  scan.join();
  check.join();

  EXPECT_EQ(scanned_assets, 12u);
  EXPECT_EQ(checked_files, 12u);
  // Threads at work in leased arenas, and the workers that joined either job's thread outside a lease.
  EXPECT_GE(peak_threads_at_work(), 2u);
  EXPECT_LE(peak_threads_at_work() + outside_leases.peak(), 3u)
      << "in leases " << peak_threads_at_work() << ", outside " << outside_leases.peak();
}

}  // namespace
}  // namespace vorn
