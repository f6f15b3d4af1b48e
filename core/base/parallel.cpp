#include "core/base/parallel.hpp"

#include <sched.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <latch>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "core/base/error.hpp"
#include "core/base/never_destroyed.hpp"

namespace vorn {

namespace {

// One call's indices: drawn one at a time by every thread taking part.
struct Items {
  std::size_t end = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  bool done() const { return stopped.load() || next.load() >= end; }
};

// The budget's processors, handed out one per item of work. A thread that waits for one is served in the order it
// came, so that a job arriving when every processor is busy gets the next one freed rather than watching the
// busier jobs take them back.
class Budget {
 public:
  unsigned processors() {
    const std::scoped_lock lock(mutex_);
    return processors_locked();
  }

  void set(unsigned processors) {
    const std::scoped_lock lock(mutex_);
    set_ = processors;
  }

  // The arena size of a new top-level lease: what the others leave of the budget, and at least one.
  unsigned lease(unsigned wanted) {
    const std::scoped_lock lock(mutex_);
    const unsigned budget = processors_locked();
    const unsigned left = budget > leased_ ? budget - leased_ : 0;
    const unsigned granted = std::max(1u, std::min(std::max(wanted, 1u), left));
    leased_ += granted;
    return granted;
  }

  void give_back(unsigned granted) {
    const std::scoped_lock lock(mutex_);
    leased_ -= granted;
  }

  // Takes a processor for one item, waiting its turn; false when the items ran out first.
  bool take(const Items& items) {
    std::unique_lock lock(mutex_);
    const unsigned budget = processors_locked();
    if (queue_.empty() && at_work_ < budget) {
      start_work();
      return true;
    }
    Waiter waiter;
    queue_.push_back(&waiter);
    turn_.wait(lock, [&] { return waiter.served || items.done(); });
    if (waiter.served) return true;
    queue_.remove(&waiter);
    return false;
  }

  void put_back() {
    const std::scoped_lock lock(mutex_);
    if (!queue_.empty()) {
      // The processor goes straight to the thread that waited longest.
      queue_.front()->served = true;
      queue_.pop_front();
    } else {
      --at_work_;
    }
    turn_.notify_all();
  }

  // Wakes the threads waiting for a processor for items that have just run out.
  void items_ran_out() {
    const std::scoped_lock lock(mutex_);
    turn_.notify_all();
  }

  unsigned peak() {
    const std::scoped_lock lock(mutex_);
    return peak_;
  }

  void reset_peak() {
    const std::scoped_lock lock(mutex_);
    peak_ = at_work_;
  }

 private:
  struct Waiter {
    bool served = false;
  };

  // The budget while the mutex is held: the test's setting, else the usable processors.
  unsigned processors_locked() const { return set_ > 0 ? set_ : usable_processors(); }

  void start_work() {
    ++at_work_;
    peak_ = std::max(peak_, at_work_);
  }

  std::mutex mutex_;
  std::condition_variable turn_;
  std::list<Waiter*> queue_;
  unsigned set_ = 0;
  unsigned leased_ = 0;
  unsigned at_work_ = 0;
  unsigned peak_ = 0;
};

Budget& budget() {
  static NeverDestroyed<Budget> shared;
  return shared.value;
}

// Whether this thread is running an item and so holds a processor; work it starts from there runs on it.
thread_local bool t_at_work = false;

// Holds a processor for one item, unless this thread already holds one for the item it came from.
class AtWork {
 public:
  explicit AtWork(const Items& items) {
    if (t_at_work) return;
    if (!budget().take(items)) {
      refused_ = true;
      return;
    }
    owned_ = true;
    t_at_work = true;
  }
  AtWork(const AtWork&) = delete;
  AtWork& operator=(const AtWork&) = delete;
  ~AtWork() {
    if (!owned_) return;
    t_at_work = false;
    budget().put_back();
  }
  explicit operator bool() const { return !refused_; }

 private:
  bool owned_ = false;
  bool refused_ = false;
};

// One thread's part: items in turn until none are left, each on a processor of the budget.
template <class Run>
void take_part(Items& items, std::size_t begin, const Run& run) {
  while (!items.done()) {
    const AtWork processor(items);
    if (!processor) return;
    const std::size_t i = items.next.fetch_add(1);
    if (i >= items.end) {
      budget().items_ran_out();
      return;
    }
    run(begin + i);
  }
  budget().items_ran_out();
}

// Runs `run` over the items on `threads` threads of the current arena, the calling one among them. No item starts
// before every helper is under way, so that a helper that can't be had leaves every item unstarted.
template <class Run>
void spread(Items& items, std::size_t begin, unsigned threads, const Run& run) {
  tbb::task_group helpers;
  std::latch under_way(1);
  const std::size_t others = std::min<std::size_t>(threads > 0 ? threads - 1 : 0, items.end - 1);
  try {
    for (std::size_t t = 0; t < others; ++t) {
      helpers.run([&] {
        under_way.wait();
        take_part(items, begin, run);
      });
    }
  } catch (...) {
    items.stopped = true;
    under_way.count_down();
    helpers.wait();
    throw;
  }
  under_way.count_down();
  take_part(items, begin, run);
  helpers.wait();
}

}  // namespace

struct ParallelLease::State {
  unsigned threads = 1;
  // Whether the lease holds a share of the budget; a lease taken inside an item runs in its job's arena instead.
  bool shared = false;
  mutable std::optional<tbb::task_arena> arena;  // running in it changes nothing a caller sees

  template <class Body>
  void in_arena(const Body& body) const {
    if (arena) {
      arena->execute(body);
    } else {
      body();
    }
  }
};

unsigned usable_processors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? machine : 1;
}

unsigned parallel_budget() { return budget().processors(); }

ParallelLease lease_threads(unsigned wanted) {
  auto state = std::make_unique<ParallelLease::State>();
  if (t_at_work) {
    // Work started from inside an item stays with the job that item belongs to.
    const int here = tbb::this_task_arena::max_concurrency();
    state->threads = std::max(1u, std::min(std::max(wanted, 1u), static_cast<unsigned>(std::max(here, 1))));
  } else {
    state->threads = budget().lease(wanted);
    state->shared = true;
    state->arena.emplace(static_cast<int>(state->threads));
  }
  return ParallelLease(std::move(state));
}

ParallelLease::ParallelLease(std::unique_ptr<State> state) : state_(std::move(state)) {}

ParallelLease::ParallelLease(ParallelLease&&) noexcept = default;

ParallelLease::~ParallelLease() {
  if (!state_) return;
  if (state_->arena) state_->arena.reset();
  if (state_->shared) budget().give_back(state_->threads);
}

unsigned ParallelLease::threads() const { return state_->threads; }

void ParallelLease::parallel_for(std::size_t begin, std::size_t end,
                                 const std::function<void(std::size_t)>& body) const {
  if (end <= begin) return;
  Items items;
  items.end = end - begin;
  std::exception_ptr first;
  std::mutex first_mutex;
  const auto run = [&](std::size_t i) {
    try {
      body(i);
    } catch (...) {
      const std::scoped_lock lock(first_mutex);
      if (!first) first = std::current_exception();
      items.stopped = true;
    }
  };
  state_->in_arena([&] { spread(items, begin, state_->threads, run); });
  if (first) std::rethrow_exception(first);
}

Result<void> ParallelLease::run_each(std::size_t count, const std::function<void(std::size_t)>& work) const {
  if (count == 0) return {};
  Items items;
  items.end = count;
  const auto run = [&](std::size_t i) noexcept { work(i); };
  try {
    state_->in_arena([&] { spread(items, 0, state_->threads, run); });
  } catch (const std::exception& e) {
    return std::unexpected(internal_error(e.what()));
  }
  return {};
}

void set_parallel_budget_for_testing(unsigned processors) { budget().set(processors); }

unsigned peak_threads_at_work() { return budget().peak(); }

void reset_peak_threads_at_work() { budget().reset_peak(); }

}  // namespace vorn
