#pragma once

// Stop flags. Every running job holds a flag of its own; a cancel command raises the flags of the jobs of its
// family that are running when it arrives, never those of jobs started after it. A job registers under its kind
// ("scan", "build", "zip", …), so a Stop aimed at one kind leaves a running job of another kind alone.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::app {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class CancelFamily {
 public:
  // A fresh, lowered flag for a job of `kind` that is starting now; hand it back with `finish`.
  CancelFlag start(std::string_view kind);
  void finish(const CancelFlag& flag);

  // Raises the flag of every running job of the family, or only of those of `kind`.
  void cancel(std::optional<std::string_view> kind = std::nullopt);

  std::size_t running() const;

 private:
  struct Job {
    std::string kind;
    CancelFlag flag;
  };
  mutable std::mutex mutex_;
  std::vector<Job> jobs_;
};

// Lowers the job's flag at the end of its scope, whatever way the job ends.
class CancelRegistration {
 public:
  CancelRegistration(CancelFamily& family, std::string_view kind) : family_(family), flag_(family.start(kind)) {}
  ~CancelRegistration() { family_.finish(flag_); }
  CancelRegistration(const CancelRegistration&) = delete;
  CancelRegistration& operator=(const CancelRegistration&) = delete;
  const CancelFlag& flag() const { return flag_; }

 private:
  CancelFamily& family_;
  CancelFlag flag_;
};

}  // namespace vorn::app
