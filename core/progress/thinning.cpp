#include "core/progress/thinning.hpp"

namespace vorn::progress {

PacedMessages::PacedMessages(std::chrono::nanoseconds more_than, MonotonicClock clock)
    : more_than_(more_than), clock_(std::move(clock)), last_(clock_()) {}

bool PacedMessages::due(std::uint64_t done, std::uint64_t total) {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  if (done != total && now - last_ <= more_than_) return false;
  last_ = now;
  return true;
}

bool ZipStride::due(std::uint64_t done) {
  // Nothing new since the last message; this also keeps 0 bytes silent, as nothing was sent before.
  if (done <= last_sent_) return false;
  if (done != total_ && done - last_sent_ < kStrideBytes) return false;
  last_sent_ = done;
  return true;
}

}  // namespace vorn::progress
