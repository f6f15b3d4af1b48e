#include "core/batch/batch.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/base/clock.hpp"
#include "core/base/text.hpp"
#include "core/batch/batch_json.hpp"
#include "core/batch/batch_summary.hpp"
#include "core/batch/delivery_folders.hpp"
#include "core/check/check.hpp"
#include "core/documents/report_csv.hpp"
#include "core/documents/report_html.hpp"
#include "core/documents/report_pdf.hpp"
#include "core/lexicon/style.hpp"
#include "core/reports/dates.hpp"
#include "core/spec/spec_read.hpp"
#include "core/verdict/verdict.hpp"

namespace vorn::delivery {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoFolders = "Add at least one delivery folder to the batch.";
constexpr std::string_view kNoReportsFolder = "The reports folder can't be found. Choose it again.";
constexpr std::string_view kCouldNotBeChecked = "Couldn't be checked";
constexpr std::string_view kReplyFile = "reply to sender.txt";
constexpr std::string_view kDeliveryGone =
    "The delivery's folder can't be found. It may have been moved or its drive disconnected.";

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

std::string file_name_time(std::int64_t instant, std::int32_t offset_mins) {
  std::string text = reports::local_date_time_text(instant, offset_mins);
  std::replace(text.begin(), text.end(), ':', '.');
  return text;
}

namespace {

// Makes the first free folder among "NAME", "NAME 2", "NAME 3", … inside `parent`. Each try creates the folder
// itself, so two runs started in the same minute never share one.
Result<fs::path> make_run_folder(const fs::path& parent, const std::string& name) {
  for (std::uint64_t n = 1;; ++n) {
    const fs::path candidate = parent / (n == 1 ? name : fmt::format("{} {}", name, n));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) return candidate;
    // A folder already there says false, anything else of the name says so as an error: both take the name.
    if (ec && ec != std::errc::file_exists) return std::unexpected(io_error_errno(candidate, ec.value()));
  }
}

}  // namespace

std::string unique_item_base(std::string_view name, std::vector<std::string>& taken,
                             const std::function<bool(const std::string&)>& in_use) {
  // The cut can leave a space or a dot last, which a name made from it again would drop: the base is taken in the
  // form it keeps, so the reports and the reply of an item share it and no two items meet in it.
  const std::string safe = delivery_file_name(delivery_file_name(name));
  const auto free = [&](const std::string& candidate) {
    if (in_use && in_use(candidate)) return false;
    return std::none_of(taken.begin(), taken.end(),
                        [&](const std::string& other) { return equals_ignoring_ascii_case(other, candidate); });
  };
  std::string candidate = safe;
  for (std::uint64_t counter = 2; !free(candidate); ++counter) {
    // The counter must survive the 80-character cut of a safe name, or two long names would meet again.
    const std::string suffix = fmt::format(" {}", counter);
    candidate = first_characters(safe, kMaxDeliveryFileNameChars - suffix.size()) + suffix;
  }
  taken.push_back(candidate);
  return candidate;
}

namespace {

// Writes one report file of an item through `write_atomically`: "{safe base} - {name}" when `name` ends in ".txt",
// else "{report base}.{name}" with `name` an extension. The path written is appended to the item's reports.
Result<void> write_batch_report_file(ItemReportTarget& target, std::string_view name, std::string bytes) {
  const std::string file = name.ends_with(".txt") ? fmt::format("{} - {}", delivery_file_name(target.item_base), name)
                                                  : fmt::format("{}.{}", target.report_base, name);
  const fs::path path = target.folder / file;
  VORN_TRY(write_atomically(path, bytes));
  if (target.reports != nullptr) target.reports->push_back(path);
  return {};
}

}  // namespace

namespace {

Result<void> write_delivery_reports(ItemReportTarget& target, const DeliveryReport& report,
                                    const ReportFormats& formats, const reports::Branding& branding,
                                    std::string_view checked) {
  if (formats.html) VORN_TRY(write_batch_report_file(target, "html", delivery_report_html(report, branding, checked)));
  if (formats.pdf) VORN_TRY(write_batch_report_file(target, "pdf", delivery_report_pdf(report, branding, checked)));
  if (formats.csv) VORN_TRY(write_batch_report_file(target, "csv", report_csv(report)));
  return {};
}

// A check that failed because the delivery itself couldn't be read, as opposed to one that read it and refused it.
bool unreadable_delivery(const CoreError& error) {
  return error.is<error::Io>() || error.is<error::NotAFolder>() || error.is<error::NotAFile>();
}

// Why a delivery couldn't be checked, for its row in the summaries. The check calls a folder that is no longer
// there one it can't open, which would send the user looking at the folder's rights: one moved, removed or on a
// drive unplugged since the batch was set up is said to be gone.
std::string not_checked_reason(const fs::path& folder, const CoreError& error) {
  std::error_code ec;
  if (error.is<error::NotAFolder>() && fs::symlink_status(folder, ec).type() == fs::file_type::not_found) {
    return std::string(kDeliveryGone);
  }
  return core_error_message(error);
}

}  // namespace

Result<ItemCheck> check_delivery_item(const fs::path& folder, const BatchOptions& options,
                                      const reports::Branding& branding, ItemReportTarget target,
                                      const BatchEventSink& events, const std::atomic<bool>& cancel) {
  BatchItem item;
  item.folder = folder;
  item.name = folder_display_name(folder);
  item.checked_unix = now_unix_secs();
  target.reports = &item.reports;

  const progress::CheckEventSink check_events = [&events](const progress::DeliveryCheckEvent& event) {
    if (events) events(BatchEvent{batch_event::Check{event}});
  };
  auto report = run_delivery_check(folder, options.spec, check_events, cancel);
  if (!report) {
    if (report.error().is<error::Cancelled>()) return ItemCheck{};
    item.error = not_checked_reason(folder, report.error());
    item.verdict = kCouldNotBeChecked;
    return ItemCheck{std::move(item), unreadable_delivery(report.error())};
  }
  // A delivery meets the spec only when its check read every file: a pass of what was read vouches for nothing else.
  item.outcome = report->passed && read_every_file(*report) ? BatchVerdict::Passed : BatchVerdict::Failed;
  item.verdict = check_verdict_text(*report);
  item.counts = report->counts;
  item.files = report->files.size();
  const std::string checked = reports::long_date_time_text(item.checked_unix, options.offset_mins);
  VORN_TRY(write_delivery_reports(target, *report, options.formats, branding, checked));

  auto intake = run_intake(folder, options.spec, *report, options.reply, cancel);
  if (!intake) {
    if (intake.error().is<error::Cancelled>()) return ItemCheck{};
    item.error = "The receipt couldn't be compared: " + core_error_message(intake.error());
  } else {
    if (intake->reply) VORN_TRY(write_batch_report_file(target, kReplyFile, *intake->reply));
    item.intake = std::move(*intake);
  }
  return ItemCheck{std::move(item), false};
}

Result<BatchResult> run_batch(std::span<const fs::path> folders, const BatchOptions& options,
                              const BatchEventSink& events, const std::atomic<bool>& cancel) {
  if (folders.empty()) return std::unexpected(message_error(std::string(kNoFolders)));
  VORN_TRY(reports::check_offset_mins(options.offset_mins));
  if (const auto problems = spec_problems(options.spec); !problems.empty()) {
    return std::unexpected(message_error(joined_problems(problems)));
  }
  if (!is_folder(options.output)) return std::unexpected(message_error(std::string(kNoReportsFolder)));
  for (const auto& folder : folders) {
    if (path_is_within(options.output, folder)) {
      return std::unexpected(message_error(fmt::format(
          "The reports folder is inside the delivery \"{}\". Choose a reports folder outside the deliveries, so "
          "nothing is written into them.",
          folder_display_name(folder))));
    }
  }

  const reports::Branding branding = options.branding.value_or(reports::Branding{});
  BatchResult result;
  result.spec_name = options.spec.name;
  result.spec_revision = options.spec.revision;
  const std::int64_t started = now_unix_secs();
  result.started_unix = static_cast<std::uint64_t>(started);
  result.out_dir = VORN_TRY(make_run_folder(options.output, "Batch " + file_name_time(started, options.offset_mins)));

  std::vector<std::string> taken;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (cancel.load()) {
      result.stopped = true;
      break;
    }
    const std::string name = folder_display_name(folders[i]);
    if (events) events(BatchEvent{batch_event::Delivery{i, folders.size(), name}});
    const std::string base = unique_item_base(name, taken);
    const ItemReportTarget target{result.out_dir, base, base + " - delivery report", nullptr};
    auto checked = VORN_TRY(check_delivery_item(folders[i], options, branding, target, events, cancel));
    if (!checked.item) {
      result.stopped = true;
      break;
    }
    if (events) events(BatchEvent{batch_event::Done{i, *checked.item}});
    result.items.push_back(std::move(*checked.item));
  }

  for (const auto& item : result.items) {
    switch (item.outcome) {
      case BatchVerdict::Passed: ++result.passed; break;
      case BatchVerdict::Failed: ++result.failed; break;
      case BatchVerdict::Error: ++result.errors; break;
    }
  }
  result.finished_unix = static_cast<std::uint64_t>(now_unix_secs());

  const std::string checked = reports::long_date_time_text(started, options.offset_mins);
  const auto write_summary = [&](std::string_view file, std::string bytes) -> Result<void> {
    const fs::path path = result.out_dir / file;
    VORN_TRY(write_atomically(path, bytes));
    result.summary.push_back(path);
    return {};
  };
  // The summaries are made from the result before its own list of summaries is filled in.
  const BatchResult finished = result;
  if (options.formats.html) {
    VORN_TRY(write_summary("Batch summary.html", batch_summary_html(finished, branding, checked)));
  }
  if (options.formats.pdf) {
    VORN_TRY(write_summary("Batch summary.pdf", batch_summary_document(finished, branding, checked)));
  }
  VORN_TRY(write_summary("Batch summary.csv", batch_summary_csv(finished, options.offset_mins)));

  auto record = json::write_indented(result);
  if (!record) return std::unexpected(internal_error(record.error().text()));
  VORN_TRY(write_atomically(result.out_dir / kBatchRecordName, *record));
  return result;
}

}  // namespace vorn::delivery
