#pragma once

// Stop flags. Every running job holds a flag of its own; a cancel command raises the flags of the jobs of its
// family that are running when it arrives, never those of jobs started after it. A job registers under its kind
// ("scan", "build", "zip", …), so a Stop aimed at one kind leaves a running job of another kind alone. A job whose
// page shows its Stop the moment it is asked registers as its call is queued (`start_queued`), so that a Stop sent
// before its body starts running still reaches it.

#include <atomic>
#include <cstdint>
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

  // Registers a job of `kind` as its call is queued and answers the number its body takes the flag up by.
  std::uint64_t start_queued(std::string_view kind);
  // The flag `start_queued` made under `ticket`, or a fresh one for `kind` when the call was queued without one.
  CancelFlag take_up(std::optional<std::uint64_t> ticket, std::string_view kind);

  // Raises the flag of every running job of the family, or only of those of `kind`.
  void cancel(std::optional<std::string_view> kind = std::nullopt);

  std::size_t running() const;

 private:
  struct Job {
    std::string kind;
    CancelFlag flag;
    std::uint64_t ticket = 0;  // 0 for a job registered when its body started
  };
  mutable std::mutex mutex_;
  std::vector<Job> jobs_;
  std::uint64_t last_ticket_ = 0;
};

// Lowers the job's flag at the end of its scope, whatever way the job ends.
class CancelRegistration {
 public:
  CancelRegistration(CancelFamily& family, std::string_view kind) : family_(family), flag_(family.start(kind)) {}
  // Takes up the job its call registered as it was queued (the call's ticket).
  CancelRegistration(CancelFamily& family, std::string_view kind, std::optional<std::uint64_t> ticket)
      : family_(family), flag_(family.take_up(ticket, kind)) {}
  ~CancelRegistration() { family_.finish(flag_); }
  CancelRegistration(const CancelRegistration&) = delete;
  CancelRegistration& operator=(const CancelRegistration&) = delete;
  const CancelFlag& flag() const { return flag_; }

 private:
  CancelFamily& family_;
  CancelFlag flag_;
};

}  // namespace vorn::app
