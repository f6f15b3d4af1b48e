#pragma once

// The state every command can reach: the stop flags, the busy flags that keep conflicting jobs apart, and the
// latest scan of every folder scanned in this run, which later commands read instead of scanning again.

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/cancel.hpp"
#include "app/state/cutdown_jobs.hpp"
#include "core/base/result.hpp"
#include "core/scan/asset.hpp"
#include "core/scan/progress.hpp"

namespace vorn::app {

// One folder's scan: its assets by `relPath`.
using StoredScan = std::map<std::string, scan::Asset>;
// One sample library's scan: its items by relative path.
using StoredSampleScan = std::map<std::string, scan::SampleItem>;

// The key under which a root is stored: compared as a path, so "/a/b", "/a//b/" and "/a/./b" meet. A backslash
// is part of a name here, not a separator.
std::string root_key(std::string_view root);

// A map behind a lock that is marked damaged when a holder ends by an unexpected failure; from then on it counts
// as unavailable for the rest of the run.
template <class Map>
class GuardedMap {
 public:
  // Runs `use` on the map under the lock; false (and `use` not run) when the lock is damaged.
  template <class F>
  bool with(F&& use) {
    std::lock_guard lock(mutex_);
    if (damaged_) return false;
    try {
      use(map_);
    } catch (...) {
      damaged_ = true;
      throw;
    }
    return true;
  }
  bool damaged() const {
    std::lock_guard lock(mutex_);
    return damaged_;
  }

 private:
  mutable std::mutex mutex_;
  bool damaged_ = false;
  Map map_;
};

// Folders claimed by a running job, one job per folder at a time.
class BusyFolders {
 public:
  // False when `folder` is claimed already.
  bool claim(const std::filesystem::path& folder);
  void release(const std::filesystem::path& folder);

 private:
  std::mutex mutex_;
  std::set<std::filesystem::path> folders_;
};

// Holds a folder in a `BusyFolders` for one job and lets it go however the job ends.
class FolderClaim {
 public:
  FolderClaim(BusyFolders& busy, std::filesystem::path folder);
  ~FolderClaim();
  FolderClaim(FolderClaim&& other) noexcept;
  FolderClaim(const FolderClaim&) = delete;
  FolderClaim& operator=(const FolderClaim&) = delete;
  FolderClaim& operator=(FolderClaim&&) = delete;
  bool claimed() const { return busy_ != nullptr; }

 private:
  BusyFolders* busy_;
  std::filesystem::path folder_;
};

struct AppState {
  CancelFamily scan_cancel;   // folder scans ("scan") and sample-library scans ("samples")
  CancelFamily build_cancel;  // builds, stems, conversions, organising, zipping
  // Tag writes, tag learning and metadata packages ("meta"), which `meta_cancel` alone stops: the Stop of a
  // build or a conversion never ends a tag write running beside it.
  CancelFamily meta_cancel;
  GuardedMap<std::map<std::string, StoredScan>> scans;  // by `root_key`
  // By `root_key`, the folder's own records of the files that converted copies stand in for in `scans` (by relative
  // path, the first record a copy took the place of): a conversion starts from the file itself, never from a copy
  // already converted once, and the folder's analysis cache lists the file itself. A new scan of the folder drops
  // its entry; a tidy moves its records with their files.
  GuardedMap<std::map<std::string, StoredScan>> converted_sources;
  GuardedMap<std::map<std::string, StoredSampleScan>> sample_scans;  // by `root_key`
  std::atomic<bool> scan_running{false};
  std::atomic<bool> build_running{false};
  std::atomic<bool> moving_in_place{false};
  // One fixed copy at a time: two runs for one destination would share the hidden folder the copy is built in.
  std::atomic<bool> fix_running{false};
  // One live build in Pro Tools at a time: two would both drive the one Pro Tools.
  std::atomic<bool> pt_building{false};
  // Every delivery check and the delivery work beside it holds a flag here: `delivery_cancel` raises them all, so
  // one Stop ends every one of them that is running, and one started after it (from another page) neither is
  // stopped by it nor lowers it for those it reached.
  CancelFamily delivery_cancel;
  // The same for batch checks (`batch_cancel`, `batch_run`) and, apart from them, for watch looks (`watch_cancel`,
  // `watch_tick`): stopping a watch never stops a batch, nor the other way round.
  CancelFamily batch_cancel;
  CancelFamily watch_cancel;
  // The reports folders that a watch look is writing into now.
  BusyFolders watching;
  // The folders Vorn wrote that an undo is taking back now.
  BusyFolders undoing;
  // The session folders being zipped now, or held by their undo against a zip.
  BusyFolders zipping;
  // Cutdown jobs hold a flag each here, which `cutdown_cancel` raises; they share the one analysed track beside it.
  CancelFamily cutdown_cancel;
  CutdownAnalyses cutdown_analyses;
};

// Claims a busy flag with one exchange; false when it was already set.
inline bool claim(std::atomic<bool>& flag) { return !flag.exchange(true); }

// Clears a claimed busy flag at the end of its scope.
class BusyClaim {
 public:
  explicit BusyClaim(std::atomic<bool>& flag) : flag_(&flag) {}
  ~BusyClaim() {
    if (flag_) flag_->store(false);
  }
  BusyClaim(const BusyClaim&) = delete;
  BusyClaim& operator=(const BusyClaim&) = delete;
  void release() {
    if (flag_) flag_->store(false);
    flag_ = nullptr;
  }

 private:
  std::atomic<bool>* flag_;
};

// Holds `folder` for the one undo that takes it back now, or "Vorn is already undoing this. Wait for it to
// finish.": two undos of one written folder would each check and remove the same files, and the slower would
// report as replaced or gone the files the faster had just removed.
Result<FolderClaim> claim_undo(AppState& state, const std::filesystem::path& folder);

// The assets of the stored scan of `root` (a full path), in the map's order; or "Scan the folder first." /
// "Vorn's scan results are unavailable. Scan the folder again.".
Result<std::vector<scan::Asset>> scan_results(AppState& state, const std::filesystem::path& root);
std::vector<scan::Asset> scan_assets_list(const StoredScan& scan);

// Stores the scan of `root`, replacing its entry; skipped silently when the map is unavailable.
void store_scan(AppState& state, const std::filesystem::path& root, StoredScan scan);
// A copy of the stored scan of `root`, if any.
std::optional<StoredScan> stored_scan(AppState& state, const std::filesystem::path& root);

// Forgets each of `root`'s converted sources (`AppState::converted_sources`) that `chosen` picks, given its relative
// path, the source and the stored scan's record there (none when the scan has none), and puts it back in the stored
// scan in place of that record when the record still has its id. Both maps are held at once, the scans' first.
// Answers the records put back, by relative path.
using ChosenSource =
    std::function<bool(const std::string& rel_path, const scan::Asset& source, const scan::Asset* stored)>;
std::vector<scan::Asset> put_back_converted_sources(AppState& state, const std::filesystem::path& root,
                                                    const ChosenSource& chosen);

// Admits one in-place move at a time, never while a scan reads files. On success the caller owns
// `moving_in_place` and clears it when its job ends.
Result<void> begin_in_place_move(AppState& state);

}  // namespace vorn::app
