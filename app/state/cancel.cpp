/*
 * Keeps a family's queued and running jobs in one list under one lock. A cancel raises the flags
 * listed at that moment, and finish takes a job out by its flag's identity, not its kind. Flags
 * are shared, so a job's own copy stays valid after that.
 */
#include "app/state/cancel.hpp"

#include <algorithm>

namespace vorn::app {

CancelFlag CancelFamily::start(std::string_view kind) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  jobs_.push_back({std::string(kind), flag});
  return flag;
}

std::uint64_t CancelFamily::start_queued(std::string_view kind) {
  std::lock_guard lock(mutex_);
  const std::uint64_t ticket = ++last_ticket_;
  jobs_.push_back({std::string(kind), std::make_shared<std::atomic<bool>>(false), ticket});
  return ticket;
}

CancelFlag CancelFamily::take_up(std::optional<std::uint64_t> ticket, std::string_view kind) {
  if (ticket) {
    std::lock_guard lock(mutex_);
    // Queued tickets count from 1, so they don't match the 0 of jobs started directly. A ticket no
    // longer listed falls through to a fresh flag.
    const auto queued = std::ranges::find(jobs_, *ticket, &Job::ticket);
    if (queued != jobs_.end()) return queued->flag;
  }
  return start(kind);
}

void CancelFamily::finish(const CancelFlag& flag) {
  std::lock_guard lock(mutex_);
  std::erase_if(jobs_, [&](const Job& job) { return job.flag == flag; });
}

void CancelFamily::cancel(std::optional<std::string_view> kind) {
  std::lock_guard lock(mutex_);
  for (const Job& job : jobs_) {
    if (!kind || job.kind == *kind) job.flag->store(true);
  }
}

std::size_t CancelFamily::running() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

}  // namespace vorn::app
