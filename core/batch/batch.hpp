#pragma once

// Batch checks: several delivery folders checked one after another against one spec, everything written into a new
// dated run folder "Batch YYYY-MM-DD HH.MM" inside the reports folder the user chose: every delivery's reports, a
// reply to its sender when its intake drafted one, the batch summaries and the batch record ".vorn-batch.json". The
// deliveries are only read. The run stops between deliveries (and inside a check or an intake) when its cancel flag
// is raised and still answers with what it finished, marked `stopped`.
//
//   list_delivery_folders(parent, leave_out)        the deliveries of a folder, in order (delivery_folders.hpp)
//   run_batch(folders, options, events, cancel)     the whole batch
//   read_batch_record(run_folder) / parse_batch_record(text)   a finished batch read back
//   run_watch_tick(options, events, cancel)         one look of a watch folder, a batch of what is new (watch.hpp)
//   write_atomically(target, bytes)                 the one write of every file a batch or a watch makes
//                                                   (delivery_folders.hpp)

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/result.hpp"
#include "core/progress/delivery.hpp"
#include "core/receipts/intake.hpp"
#include "core/receipts/reply.hpp"
#include "core/reports/branding.hpp"
#include "core/spec/spec.hpp"
#include "core/verdict/report.hpp"

namespace vorn::delivery {

// Which reports are written for each delivery (and whether the HTML and PDF summaries are).
struct ReportFormats {
  bool html = true;
  bool pdf = true;
  bool csv = false;

  bool operator==(const ReportFormats&) const = default;
};

// What one batch is run with; also the shared part of a watch folder's options.
struct BatchOptions {
  DeliverySpec spec;
  std::filesystem::path output;               // the reports folder, full and existing
  std::optional<reports::Branding> branding;  // none: an empty branding
  ReportFormats formats;
  std::int32_t offset_mins = 0;  // the user's offset from UTC, for every date and the run folder's name
  ReplyRequest reply;

  bool operator==(const BatchOptions&) const = default;
};

enum class BatchVerdict : std::uint8_t {
  Passed,  // the check report passed, and the check read every file
  Failed,  // the check ran and the report didn't pass, or left files unread
  Error,   // the delivery couldn't be checked
};

// One delivery of a batch or a watch look.
struct BatchItem {
  std::filesystem::path folder;
  std::string name;  // the folder's last part as text
  BatchVerdict outcome = BatchVerdict::Error;
  std::string verdict;  // "Couldn't be checked" when the check failed
  Counts counts;
  std::uint64_t files = 0;
  std::optional<std::string> error;            // the check's failure, or "The receipt couldn't be compared: …"
  std::vector<std::filesystem::path> reports;  // in the order written, the reply last
  std::int64_t checked_unix = 0;               // when its check started
  std::optional<Intake> intake;                // none when the check or the intake failed

  bool operator==(const BatchItem&) const = default;
};

struct BatchResult {
  std::filesystem::path out_dir;               // the run folder
  std::vector<BatchItem> items;                // the deliveries that finished, in the folders' order
  std::vector<std::filesystem::path> summary;  // the summaries written: HTML, PDF, CSV (those asked for)
  std::string spec_name;
  std::uint32_t spec_revision = 0;
  std::uint64_t started_unix = 0;
  std::uint64_t finished_unix = 0;  // taken before the summaries are written
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  std::uint64_t errors = 0;
  bool stopped = false;

  bool operator==(const BatchResult&) const = default;
};

namespace batch_event {
// As a delivery's turn begins: its place among the deliveries from 0, their number and its name.
struct Delivery {
  std::uint64_t index = 0;
  std::uint64_t total = 0;
  std::string name;
};
// The delivery's own check progress, as the check sends it.
struct Check {
  progress::DeliveryCheckEvent event;
};
// When the delivery is finished.
struct Done {
  std::uint64_t index = 0;
  BatchItem item;
};
}  // namespace batch_event

using BatchEvent = std::variant<batch_event::Delivery, batch_event::Check, batch_event::Done>;
using BatchEventSink = std::function<void(const BatchEvent&)>;

// The file name of the batch record in a run folder.
inline constexpr std::string_view kBatchRecordName = ".vorn-batch.json";
// A batch record lists every delivery with its intake, so it is read with a cap, as receipts are.
inline constexpr std::uint64_t kMaxBatchRecordBytes = 64ull * 1024 * 1024;

// Where and under which names one item's report files go.
struct ItemReportTarget {
  std::filesystem::path folder;
  std::string item_base;                                  // the item's base name, unique within its run
  std::string report_base;                                // "{safe base} - delivery report"
  std::vector<std::filesystem::path>* reports = nullptr;  // the item's list, extended by each write
};

// One delivery of a batch or a watch look, checked: its check with progress, its reports in the formats asked for,
// its intake and the reply file when the intake drafted one. `item` is none when the cancel flag stopped the check or
// the intake (reports already written stay); `unreadable` says the check failed because the delivery couldn't be
// read (gone, not a folder, a file that can't be opened). Fails only with the error of a write.
struct ItemCheck {
  std::optional<BatchItem> item;
  bool unreadable = false;
};
Result<ItemCheck> check_delivery_item(const std::filesystem::path& folder, const BatchOptions& options,
                                      const reports::Branding& branding, ItemReportTarget target,
                                      const BatchEventSink& events, const std::atomic<bool>& cancel);

// "2025-03-03 09.05": the local date and time of an instant, colons turned into full stops so that it can stand in
// a file or folder name.
std::string file_name_time(std::int64_t instant, std::int32_t offset_mins);

// The base name of an item's report files: `delivery_file_name` of `name`, then, while it equals a base already in
// `taken` (ASCII letters compared without case) or `in_use` says it is, the name cut short enough to keep " 2",
// " 3", … within the 80 characters. The name chosen is added to `taken`.
std::string unique_item_base(std::string_view name, std::vector<std::string>& taken,
                             const std::function<bool(const std::string&)>& in_use = {});

// Checks `folders` (full paths) in order against the options' spec into a new run folder inside `options.output`,
// sending progress to `events` (which may be empty). Reads `cancel` and never sets it. Fails before writing
// anything with "Add at least one delivery folder to the batch.", the spec's problems, "The reports folder can't be
// found. Choose it again." or "The reports folder is inside the delivery \"{name}\". …"; later, with the error of a
// write that failed (the files written before it stay).
Result<BatchResult> run_batch(std::span<const std::filesystem::path> folders, const BatchOptions& options,
                              const BatchEventSink& events, const std::atomic<bool>& cancel);

// The batch record of a run folder read back (for the audit trail): every key of a result and of an item required
// but an item's `error` and `intake`; a repeated key, an unknown outcome or a number out of range refuses the whole
// record. Records larger than `kMaxBatchRecordBytes` are refused unread.
Result<BatchResult> read_batch_record(const std::filesystem::path& run_folder);
Result<BatchResult> parse_batch_record(std::string_view text);

}  // namespace vorn::delivery
