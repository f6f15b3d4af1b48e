#pragma once

// How often counting messages go out. A job that reports every file would flood the page on a library of
// thousands, so counts are thinned to every Nth, to a pace, or to a byte stride, and items travel in batches;
// whatever the rule, the last count always has its message, so the page never stops short of the total.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vorn::progress {

// Where the time-based rules read the time; tests hand in their own.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// A count message at every multiple of `every`, and at the last count.
struct EveryNth {
  std::uint64_t every = 1;

  // After the count reached `count` (counts start at 1; 0 is the count before anything happened and is never
  // due) while the total is not known yet.
  constexpr bool due(std::uint64_t count) const { return count != 0 && count % every == 0; }
  // After the count reached `count` of `total`.
  constexpr bool due(std::uint64_t count, std::uint64_t total) const {
    return count != 0 && (count % every == 0 || count == total);
  }
};

inline constexpr EveryNth kFilesFound{50};       // `found` while a scan walks its folder
inline constexpr EveryNth kFolderFilesRead{10};  // `progress` of `scan_folder`
inline constexpr EveryNth kSampleFilesRead{50};  // `progress` of `scan_samples`
inline constexpr EveryNth kFilesChecked{4};      // `reading` of a delivery check
inline constexpr EveryNth kFilesListenedTo{5};   // `listening` of tag learning

// Organise messages: one only when more than 99,999,999 ns have passed since the last one (so at most one per
// 100 ms), and always for the last file. Files are placed on several threads, so the time of the last message
// is guarded.
class PacedMessages {
 public:
  static constexpr std::chrono::nanoseconds kOrganiseGap{99'999'999};

  // The pace starts now: the first message needs the gap to have passed since the job began.
  explicit PacedMessages(std::chrono::nanoseconds more_than = kOrganiseGap,
                         MonotonicClock clock = std::chrono::steady_clock::now);

  // After `done` of `total` files; true when the message goes out (and the pace restarts from now).
  bool due(std::uint64_t done, std::uint64_t total);

 private:
  std::mutex mutex_;
  std::chrono::nanoseconds more_than_;
  MonotonicClock clock_;
  std::chrono::steady_clock::time_point last_;
};

// Zip progress (`zipping` of `run_stems`, `ZipProgress` of `zip_session`): the archive is filled in chunks of at
// most `kChunkBytes`, and a message goes out once at least `kStrideBytes` more have been written since the last
// one, and when the last byte is written; never at 0 bytes. One zip is written by one thread.
class ZipStride {
 public:
  static constexpr std::uint64_t kChunkBytes = 1024 * 1024;
  static constexpr std::uint64_t kStrideBytes = 8 * 1024 * 1024;

  explicit ZipStride(std::uint64_t total_bytes) : total_(total_bytes) {}

  // After a chunk brought the bytes written to `done`; true when the message goes out.
  bool due(std::uint64_t done);

 private:
  std::uint64_t total_;
  std::uint64_t last_sent_ = 0;
};

// The waiting batch of sample items: items join as their files finish, and the batch goes out once it holds
// `kItems` items or `kWait` has passed since the last batch went out; what is left goes out after the last
// file, whatever its size. One lock guards the batch and the time of the last batch.
template <class Item>
class ItemBatches {
 public:
  static constexpr std::size_t kItems = 250;
  static constexpr std::chrono::milliseconds kWait{200};

  // The wait for the first batch runs from now.
  explicit ItemBatches(MonotonicClock clock = std::chrono::steady_clock::now)
      : clock_(std::move(clock)), last_(clock_()) {}

  // Adds one item; gives the whole batch when it is time to send it.
  std::optional<std::vector<Item>> add(Item item) {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(item));
    const auto now = clock_();
    if (waiting_.size() < kItems && now - last_ < kWait) return std::nullopt;
    last_ = now;
    return std::exchange(waiting_, {});
  }

  // Everything still waiting, after the last file.
  std::vector<Item> rest() {
    std::lock_guard lock(mutex_);
    last_ = clock_();
    return std::exchange(waiting_, {});
  }

 private:
  std::mutex mutex_;
  MonotonicClock clock_;
  std::chrono::steady_clock::time_point last_;
  std::vector<Item> waiting_;
};

}  // namespace vorn::progress
