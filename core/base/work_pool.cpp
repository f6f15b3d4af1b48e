/*
 * Runs numbered items on threads that share one atomic counter, so each index is taken once.
 * Workers wait at a latch until thread creation has finished or failed; after a failure they leave
 * without taking an item.
 */
#include "core/base/work_pool.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/error.hpp"

namespace vorn {

Result<void> run_on_own_pool(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> abandoned{false};
  std::latch start(1);
  const auto worker = [&] {
    start.wait();
    if (abandoned.load()) return;
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };

  std::vector<std::thread> workers;
  std::optional<std::string> failure;
  try {
    for (unsigned t = 0; t < std::max(threads, 1u); ++t) workers.emplace_back(worker);
  } catch (const std::exception& e) {
    failure = e.what();
    abandoned = true;
  }
  // Opened after a failure too, once `abandoned` is set: threads already made are waiting, and
  // joining them would otherwise never return.
  start.count_down();
  for (auto& thread : workers) thread.join();
  if (failure) return std::unexpected(internal_error(*failure));
  return {};
}

}  // namespace vorn
