#pragma once

// One look at a watch folder, a folder into which senders drop deliveries, one subfolder each. The page calls for a
// look every 30 seconds while the user watches; each look checks every delivery that has settled, as one item of a
// batch (reports, intake against its receipt, a reply to its sender), appends a line to "Watch log.csv", and
// remembers what it saw in ".vorn-watch.json". Both files and a folder of reports per day live in the reports
// folder, never in the watch folder.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/batch/batch.hpp"

namespace vorn::delivery {

// The watch's own options (`root`, `include_existing`, `settle_secs`) beside those it shares with a batch; paths
// already full.
struct WatchOptions {
  std::filesystem::path root;    // the watch folder
  std::filesystem::path output;  // the reports folder
  DeliverySpec spec;
  bool include_existing = false;   // on a first look, check the deliveries already there
  std::uint64_t settle_secs = 60;  // how long a delivery must stay unchanged before it is checked
  std::optional<reports::Branding> branding;
  ReplyRequest reply;
  ReportFormats formats;
  std::int32_t offset_mins = 0;

  bool operator==(const WatchOptions&) const = default;
};

struct WatchTickResult {
  std::vector<BatchItem> checked;    // in check order
  std::vector<std::string> waiting;  // still settling, in folder order
  std::uint64_t deliveries = 0;      // delivery folders in the watch folder
  bool stopped = false;
  // Why the look ended early when a write failed after deliveries were listed (a report, the log, the state): what
  // it checked before still comes back, so it is recorded, and the page can say what went wrong.
  std::optional<std::string> error;

  bool operator==(const WatchTickResult&) const = default;
};

// Takes one look. Fails with "The watch folder can't be found. It may have been moved or its drive disconnected.",
// "The reports folder can't be found. Choose it again." or "The reports folder can't hold the watch folder. Choose
// another reports folder." before writing anything, or with the error of listing the deliveries. A write that fails
// later ends the look with the state saved and `error` set, the deliveries checked before it kept.
Result<WatchTickResult> run_watch_tick(const WatchOptions& options, const BatchEventSink& events,
                                       const std::atomic<bool>& cancel);

}  // namespace vorn::delivery
