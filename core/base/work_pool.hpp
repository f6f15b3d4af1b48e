#pragma once

// A pool of threads of a job's own, for per-file work that must not wait behind other jobs' tasks: every item
// runs, results are kept by item, and the caller reads them in item order whichever finished first.

#include <cstddef>
#include <functional>

#include "core/base/result.hpp"

namespace vorn {

// Runs `work(i)` for every i below `count` on `threads` threads started for this call (at least one), and
// returns when all are done. `work` must not throw; an exception escaping it ends the program. Fails with
// `CoreError::Internal` and the system's reason when no thread can be started; items already started still run
// to their end first.
Result<void> run_on_own_pool(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work);

}  // namespace vorn
