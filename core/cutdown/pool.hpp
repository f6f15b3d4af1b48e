#pragma once

// The one pool all heavy cutdown work runs on (a track's structure analysis, the prepared stems, the renders),
// while the command that asked waits: one process-wide arena of one thread fewer than the processors the process
// may use, and never fewer than one, so that every cutdown command of the process together leaves a processor to
// the rest of the program. And the prepared stems: the roles and the three mixes every render of a track reads,
// made once and then shared.
//
// A wait inside the pool (a parallel loop, nested work on the pool) runs the pool's waiting tasks itself, so work
// that enters the pool again from one of its own threads runs in place and never deadlocks, not even on a pool of
// one thread.
//
// Entry points: `cutdown_pool`, `run_on_cutdown_pool`, `prepared_stems`.

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/cutdown/mix_stems.hpp"
#include "core/cutdown/render_profiles.hpp"
#include "core/structure/stem_pass.hpp"
#include "core/structure/structure_map.hpp"

namespace vorn::cutdown {

// The threads of a pool for `processors` usable processors: one fewer, at least 1.
[[nodiscard]] unsigned cutdown_pool_threads(unsigned processors);

class CutdownPool {
 public:
  explicit CutdownPool(unsigned threads);
  ~CutdownPool();
  CutdownPool(const CutdownPool&) = delete;
  CutdownPool& operator=(const CutdownPool&) = delete;

  // The threads that compute on the pool, a waiting caller's included.
  [[nodiscard]] unsigned threads() const;

  // Runs `work` on the pool and returns when it is done: in place on a thread of this pool, else waiting for it.
  void run(const std::function<void()>& work);

  struct Arena;

 private:
  std::unique_ptr<Arena> arena_;
};

// The process's pool, built on first use from the parallel budget and kept to the end of the process.
[[nodiscard]] CutdownPool& cutdown_pool();

// `work()` run on `pool` (the process's pool unless one is given), its result handed back.
template <class Work>
std::invoke_result_t<Work&> run_on_cutdown_pool(Work&& work, CutdownPool& pool = cutdown_pool()) {
  using Value = std::invoke_result_t<Work&>;
  if constexpr (std::is_void_v<Value>) {
    pool.run([&work] { work(); });
  } else {
    std::optional<Value> result;
    pool.run([&work, &result] { result.emplace(work()); });
    return std::move(*result);
  }
}

// What every render of a track reads: the stems' roles and the three mixes made from them.
struct PreparedStems {
  structure::Roles roles;
  std::array<PreparedMix, 3> mixes;  // in the order of `kMixTypes`
};

// The place a track keeps its prepared stems: empty until the first value is put in, which then stays. Readers
// never wait; two first callers may both compute, and the value stored first is the one every caller gets.
class PreparedStemsSlot {
 public:
  PreparedStemsSlot() = default;
  ~PreparedStemsSlot();
  PreparedStemsSlot(const PreparedStemsSlot&) = delete;
  PreparedStemsSlot& operator=(const PreparedStemsSlot&) = delete;

  // The value kept, or null before any.
  [[nodiscard]] const PreparedStems* get() const;
  // Keeps `made` unless a value is already kept; gives the kept one.
  const PreparedStems& put(std::unique_ptr<const PreparedStems> made);

 private:
  std::atomic<const PreparedStems*> value_{nullptr};
};

// The prepared stems of a track kept in `slot`, made the first time: the `cached` roles when the track's
// structure came from the cache, else the roles worked out from the stems (their shapes read with a measure from
// `new_measure`) on the calling thread, then the three mixes on `pool`.
[[nodiscard]] const PreparedStems& prepared_stems(PreparedStemsSlot& slot, const structure::StructureMap& map,
                                                  const structure::StemAudioSet& set,
                                                  const std::optional<structure::Roles>& cached,
                                                  const NewShapeMeasure& new_measure,
                                                  CutdownPool& pool = cutdown_pool());

}  // namespace vorn::cutdown
