#include "app/dispatch/task_pool.hpp"

#include <exception>

namespace vorn::app {

void TaskPool::spawn(std::function<void()> work) {
  std::unique_lock lock(mutex_);
  if (shut_down_) {
    lock.unlock();
    work();
    return;
  }
  ++pending_;
  queue_.push_back(std::move(work));
  if (idle_ > 0) ready_.notify_one();
  // An idle worker that was woken but hasn't taken its task yet still counts as idle, so compare the queue with the
  // idle workers rather than looking for none idle.
  if (queue_.size() > idle_ && workers_.size() < max_workers_) {
    try {
      workers_.push_back(start_thread_([this] { run(); }));
    } catch (const std::exception&) {  // no thread (std::system_error) or no memory for one (std::bad_alloc)
      // A worker already made takes the task in its turn; with none, the caller runs it.
      if (!workers_.empty()) return;
      auto own = std::move(queue_.back());
      queue_.pop_back();
      lock.unlock();
      // Counted done however it ends, so that a task that throws here doesn't leave the pool waiting on it.
      struct Done {
        TaskPool& pool;
        ~Done() {
          const std::lock_guard relock(pool.mutex_);
          pool.finished_one();
        }
      } done{*this};
      own();
    }
  }
}

void TaskPool::wait_until_idle() {
  std::unique_lock lock(mutex_);
  idle_now_.wait(lock, [this] { return pending_ == 0; });
}

void TaskPool::shut_down() {
  std::unique_lock lock(mutex_);
  idle_now_.wait(lock, [this] { return pending_ == 0; });
  end_workers(lock);
}

bool TaskPool::shut_down_within(std::chrono::milliseconds grace) {
  std::unique_lock lock(mutex_);
  if (!idle_now_.wait_for(lock, grace, [this] { return pending_ == 0; })) return false;
  end_workers(lock);
  return true;
}

void TaskPool::end_workers(std::unique_lock<std::mutex>& lock) {
  shut_down_ = true;
  ready_.notify_all();
  std::vector<std::thread> workers;
  workers.swap(workers_);
  lock.unlock();
  for (std::thread& worker : workers) worker.join();
}

void TaskPool::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    ready_.wait(lock, [this] { return !queue_.empty() || shut_down_; });
    --idle_;
    if (queue_.empty()) return;  // shut down
    auto work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    work();
    lock.lock();
    finished_one();
  }
}

void TaskPool::finished_one() {
  if (--pending_ == 0) idle_now_.notify_all();
}

}  // namespace vorn::app
