#pragma once

// Keeps the calling thread (and so the processes it starts, which inherit its mask) to fewer processors for the
// length of a scope, as a container's CPU set or `taskset` would.

#include <sched.h>

namespace vorn::test {

class OnProcessors {
 public:
  // The first `count` processors of those the thread may use now.
  explicit OnProcessors(int count) {
    CPU_ZERO(&before_);
    ok_ = ::sched_getaffinity(0, sizeof(before_), &before_) == 0;
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    int taken = 0;
    for (int cpu = 0; ok_ && cpu < CPU_SETSIZE && taken < count; ++cpu) {
      if (CPU_ISSET(cpu, &before_)) {
        CPU_SET(cpu, &fewer);
        ++taken;
      }
    }
    ok_ = ok_ && taken == count && ::sched_setaffinity(0, sizeof(fewer), &fewer) == 0;
  }
  ~OnProcessors() { ::sched_setaffinity(0, sizeof(before_), &before_); }
  OnProcessors(const OnProcessors&) = delete;
  OnProcessors& operator=(const OnProcessors&) = delete;

  // False when the machine has fewer processors than asked for, or the mask couldn't be set.
  bool ok() const { return ok_; }
  // How many processors the thread could use before.
  int before() const { return CPU_COUNT(&before_); }

 private:
  cpu_set_t before_;
  bool ok_ = false;
};

}  // namespace vorn::test
