#include "core/cutdown/pool.hpp"

#include <tbb/task_arena.h>

#include <algorithm>

#include "core/base/parallel.hpp"

namespace vorn::cutdown {

struct CutdownPool::Arena {
  unsigned threads;
  tbb::task_arena arena;
};

unsigned cutdown_pool_threads(unsigned processors) { return std::max(processors, 2u) - 1; }

// One slot is kept for the waiting caller, which computes in it; the others are the pool's workers. A caller that
// finds every slot taken waits until one frees.
CutdownPool::CutdownPool(unsigned threads)
    : arena_(std::make_unique<Arena>(
          Arena{std::max(threads, 1u), tbb::task_arena(static_cast<int>(std::max(threads, 1u)), 1)})) {
  arena_->arena.initialize();
}

CutdownPool::~CutdownPool() = default;

unsigned CutdownPool::threads() const { return arena_->threads; }

void CutdownPool::run(const std::function<void()>& work) { arena_->arena.execute(work); }

CutdownPool& cutdown_pool() {
  // Built on first use and never torn down: worker threads may still be leaving it while the process ends.
  static CutdownPool* const pool = std::make_unique<CutdownPool>(cutdown_pool_threads(parallel_budget())).release();
  return *pool;
}

PreparedStemsSlot::~PreparedStemsSlot() { std::unique_ptr<const PreparedStems> owned(value_.load()); }

const PreparedStems* PreparedStemsSlot::get() const { return value_.load(std::memory_order_acquire); }

const PreparedStems& PreparedStemsSlot::put(std::unique_ptr<const PreparedStems> made) {
  const PreparedStems* expected = nullptr;
  if (value_.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) return *made.release();
  return *expected;
}

const PreparedStems& prepared_stems(PreparedStemsSlot& slot, const structure::StructureMap& map,
                                    const structure::StemAudioSet& set, const std::optional<structure::Roles>& cached,
                                    const NewShapeMeasure& new_measure, CutdownPool& pool) {
  if (const PreparedStems* kept = slot.get()) return *kept;
  auto made = std::make_unique<PreparedStems>();
  made->roles = cached ? *cached : stem_render_profiles(map, set, new_measure());
  made->mixes = run_on_cutdown_pool([&] { return prepare_mixes_parallel(map, set, made->roles); }, pool);
  return slot.put(std::move(made));
}

}  // namespace vorn::cutdown
