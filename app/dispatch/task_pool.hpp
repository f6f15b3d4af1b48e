#pragma once

// The pool that runs the program's background work: worker threads made as work arrives, up to a bound, owned by
// the pool and joined when it shuts down. Every task the program starts goes through one (`spawn_task`), so that
// the program's end can wait for all of them.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vorn::app {

class TaskPool {
 public:
  // Makes a worker thread running `body`; throws when the system has no thread to give (std::system_error) or no
  // memory for one.
  using StartThread = std::function<std::thread(std::function<void()> body)>;

  explicit TaskPool(std::size_t max_workers, StartThread start_thread = start_std_thread)
      : max_workers_(max_workers), start_thread_(std::move(start_thread)) {
    // Room for every worker up front: a worker made can't then be lost to the list failing to grow.
    workers_.reserve(max_workers_);
  }
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  ~TaskPool() { shut_down(); }

  // Queues `work` for a worker, making one when every worker is busy. Once the pool is shut down there are no
  // workers left, so the work runs at once on the caller's thread: nothing is dropped and nothing outlives the
  // program's end. So does work that finds no worker when the system refuses the pool its first thread (out of
  // threads or memory): queued with nobody to take it, it would never run and its caller would wait for ever. Run
  // there, it holds up what the caller's thread would do next (a Stop sent to it waits for the work to end), which
  // beats the work never running.
  void spawn(std::function<void()> work);

  // Waits until no task is queued or running.
  void wait_until_idle();

  // Lets every queued and running task finish, then ends and joins the workers. Later calls do nothing more.
  void shut_down();
  // `shut_down` when every task finishes within `grace`; false, with the pool left as it is, when some task is
  // still running then (one stuck reading a hung disk never ends).
  bool shut_down_within(std::chrono::milliseconds grace);

 private:
  static std::thread start_std_thread(std::function<void()> body) { return std::thread(std::move(body)); }
  void run();
  // Counts one task done (under the lock), waking whoever waits for the pool to be idle when it was the last.
  void finished_one();
  // With no task left (under `lock`, which it releases): marks the pool shut down and joins its workers.
  void end_workers(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable idle_now_;
  std::size_t pending_ = 0;  // queued or running
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool shut_down_ = false;
  const std::size_t max_workers_;
  const StartThread start_thread_;
};

}  // namespace vorn::app
