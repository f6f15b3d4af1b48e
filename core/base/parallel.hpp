#pragma once

// The one way work runs in parallel: a process-wide budget of the processors this process may use, and leases on
// job-scoped thread arenas drawn from it.
//
// A job asks for up to N threads and gets a lease on an arena of its own, no larger than what the other jobs'
// leases leave of the budget and never smaller than one thread, its caller. On top of the arenas every item of
// work runs holding one of the budget's processors, so that a job that arrives when the budget is all leased runs
// its items as the others finish theirs: two jobs at once never have more threads at work than the budget. Work
// started from inside an item (a file's beats inside a scan) runs in the arena of the job it belongs to, on the
// processor its item holds and on those still free.

#include <cstddef>
#include <functional>
#include <memory>

#include "core/base/result.hpp"

namespace vorn {

// The processors this process may run on: its affinity mask (a container's CPU set, `taskset`), as the thread
// pools must be sized; the machine's count when the mask can't be read, and at least 1. Read anew on each call.
unsigned usable_processors();

// The processors the parallel work of the whole process shares: the usable processors, unless a test set it.
unsigned parallel_budget();

class ParallelLease {
 public:
  ParallelLease(ParallelLease&&) noexcept;
  ParallelLease& operator=(ParallelLease&&) = delete;
  ParallelLease(const ParallelLease&) = delete;
  ParallelLease& operator=(const ParallelLease&) = delete;
  // Gives the lease's share back to the budget.
  ~ParallelLease();

  // The threads the lease's arena holds, its caller included: at least 1.
  [[nodiscard]] unsigned threads() const;

  // Runs `body(i)` for every i in [begin, end) on the lease's threads, one index at a time in increasing order of
  // start, and returns when all are done. The first exception a body throws stops the indices not yet started and
  // is thrown again here once the started ones are done.
  void parallel_for(std::size_t begin, std::size_t end, const std::function<void(std::size_t)>& body) const;

  // Runs `work(i)` for every i below `count` on the lease's threads, and returns when all are done: every item
  // runs, in increasing order of start; results are for the caller to keep by item and read in item order,
  // whichever finished first. `work` must not throw; an exception escaping it ends the program. Fails with
  // `CoreError::Internal` and the system's reason when the arena's threads can't be started, before any item ran.
  [[nodiscard]] Result<void> run_each(std::size_t count, const std::function<void(std::size_t)>& work) const;

  struct State;

 private:
  friend ParallelLease lease_threads(unsigned wanted);
  explicit ParallelLease(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// A lease on up to `wanted` threads (0 counts as 1), held until the lease is destroyed.
[[nodiscard]] ParallelLease lease_threads(unsigned wanted);

// Tests only: sets the budget (0 goes back to the usable processors) while no lease is held, and reads the most
// threads that were at work at once in leased arenas since the last reset.
void set_parallel_budget_for_testing(unsigned processors);
unsigned peak_threads_at_work();
void reset_peak_threads_at_work();

}  // namespace vorn
