/*
 * Rebuilds audit entries from the records that jobs leave inside a folder. folder_audit_records
 * runs the readers for the tidy journal, the tag backups, the build record and the batch record
 * one after another, and each adds nothing when its record can't be used, so one bad record
 * doesn't cost the others. Their entries all start in folder_entry, which marks them as coming
 * from the folder. collect_audit_trail later drops those the log already tells and sorts the rest
 * by time, stably, so the order here decides between equal times.
 */
#include "core/audit/folder_records.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "core/base/own_records.hpp"
#include "core/base/text.hpp"
#include "core/batch/batch.hpp"
#include "core/daw/daw.hpp"
#include "core/metadata/backup_sets.hpp"
#include "core/metadata/write_records.hpp"
#include "core/os/file.hpp"
#include "core/os/whole_file.hpp"
#include "core/session/record.hpp"
#include "core/tidy/journal.hpp"

namespace vorn::audit {

namespace fs = std::filesystem;

namespace {

// Passed as the cap when reading records, so none is turned away for its size.
constexpr std::uint64_t kNoSizeLimit = std::numeric_limits<std::uint64_t>::max();

// Only 1 takes the singular: "1 file", but "0 files".
std::string counted(std::uint64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

std::string files_text(std::uint64_t n) { return counted(n, "file", "files"); }

// Records keep unsigned times; the trail's are signed.
std::int64_t instant(std::uint64_t unix) {
  // A time above the signed maximum would turn negative in the cast and sort before everything
  // else, so it is held at the maximum. The explicit template argument keeps the comparison
  // unsigned.
  return static_cast<std::int64_t>(std::min<std::uint64_t>(unix, std::numeric_limits<std::int64_t>::max()));
}

// Sets what every folder entry shares; `files`, `output` and `details` are left to the caller.
AuditEntry folder_entry(AuditAction action, std::int64_t at_unix, std::string folder, std::string summary) {
  AuditEntry entry;
  entry.at_unix = at_unix;
  entry.action = action;
  entry.folder = std::move(folder);
  entry.summary = std::move(summary);
  entry.source = AuditSource::Folder;
  return entry;
}

// The error_code overload makes a missing or unreachable path answer false instead of throwing.
bool is_plain_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::optional<AuditEntry> tidy_entry(const fs::path& folder, const std::string& folder_text) {
  fs::path journal = folder / tidy::kTidyJournalName;
  // The legacy name is tried only when there is no file under the current one. A current journal
  // that can't be read gives no entry rather than falling back to the older file.
  if (!is_plain_file(journal)) journal = folder / tidy::kLegacyTidyJournalName;
  if (!is_plain_file(journal)) return std::nullopt;
  const auto bytes = os::read_whole_file(journal, kNoSizeLimit);
  if (!bytes) return std::nullopt;
  auto log = tidy::read_tidy_journal(*bytes);
  if (!log) return std::nullopt;
  // A run cut short already lists its share in `moves`, though the folder goes back to what `before` held: the
  // trail tells only what had been done before it.
  if (log->running) {
    // Without an earlier journal, nothing had been finished before the run that was cut short, so
    // there is nothing to tell.
    if (!log->running->before) return std::nullopt;
    log = tidy::read_tidy_journal(*log->running->before);
    if (!log) return std::nullopt;
  }
  if (log->moves.empty()) return std::nullopt;

  // The time is taken from the journal file itself, even when the moves came from `before`. An
  // unknown time, or one before 1970, becomes 0, which places the entry at the very start of the
  // trail.
  const std::int64_t modified = std::max<std::int64_t>(os::file_modified_unix(journal).value_or(0), 0);
  // With 12 moves, 3 of them set aside, the summary begins "12 files moved or renamed in place, 3
  // of them set aside"; with none set aside that clause is left out.
  const auto set_aside = static_cast<std::uint64_t>(std::ranges::count_if(log->moves, &tidy::TidyMove::set_aside));
  const std::string aside = set_aside == 0 ? std::string() : fmt::format(", {} of them set aside", set_aside);
  AuditEntry entry = folder_entry(
      AuditAction::Tidy, modified, folder_text,
      fmt::format("{} moved or renamed in place{} (from the folder's tidy log; the time is when the log was last "
                  "written)",
                  files_text(log->moves.size()), aside));
  // The full number of moves, while the details stop at kAuditDetailsKept, so the two can differ.
  entry.files = log->moves.size();
  const std::size_t kept = std::min(log->moves.size(), kAuditDetailsKept);
  for (std::size_t i = 0; i < kept; ++i) {
    entry.details.push_back(fmt::format("{} \u2192 {}", log->moves[i].from, log->moves[i].to));
  }
  return entry;
}

void add_metadata_entries(std::vector<AuditEntry>& entries, const fs::path& folder, const std::string& folder_text) {
  auto sets = metadata::backup_set_summaries(folder / metadata::kBackupFolderName);
  // Oldest first, and sets with the same time keep the order they were listed in.
  std::ranges::stable_sort(sets, {}, &metadata::BackupSetSummary::created_unix);
  for (auto& set : sets) {
    AuditEntry entry = folder_entry(AuditAction::MetadataWrite, instant(set.created_unix), folder_text,
                                    fmt::format("Tags written into {} in place, originals backed up{}",
                                                files_text(set.rel_paths.size()), set.undone ? " (since undone)" : ""));
    // Has to be read before the list is cut and moved away below; the summary above took its count
    // from the full list too.
    entry.files = set.rel_paths.size();
    if (set.rel_paths.size() > kAuditDetailsKept) set.rel_paths.resize(kAuditDetailsKept);
    entry.details = std::move(set.rel_paths);
    entries.push_back(std::move(entry));
  }
}

std::optional<AuditEntry> build_entry(const fs::path& folder, const std::string& folder_text) {
  // A fixed copy and a cutdowns folder keep a build record too; the log names each as what it was, and the folder
  // says nothing more.
  if (is_plain_file(folder / kMakeItPassRecordPath) || is_plain_file(folder / kOwnCutdownsRecord)) return std::nullopt;
  const auto text = os::read_whole_file(folder / session::kBuildRecordPath, kNoSizeLimit);
  if (!text) return std::nullopt;
  auto record = session::read_build_record(*text);
  // A build record that names another maker is left out, even when it reads well.
  if (!record || record->created_by != session::kBuildRecordMaker) return std::nullopt;

  // The entry's folder is the session's source, and the folder that was read becomes the output. A
  // query for this folder therefore finds the entry through its output, and a logged job with the
  // same output takes its place.
  AuditEntry entry = folder_entry(AuditAction::Build, record->created_unix, path_text(record->source),
                                  fmt::format("{} written for {} ({} Hz)", files_text(record->files.size()),
                                              daw::daw_display_name(record->daw), record->sample_rate));
  entry.output = folder_text;
  entry.files = record->files.size();
  const std::size_t kept = std::min(record->files.size(), kAuditDetailsKept);
  // The paths are moved out of the record, so its file list is no use after this loop; the counts
  // were taken earlier.
  for (std::size_t i = 0; i < kept; ++i) entry.details.push_back(std::move(record->files[i].path));
  return entry;
}

std::optional<AuditEntry> batch_entry(const fs::path& folder, const std::string& folder_text) {
  // A missing batch record and one that doesn't read are treated alike: no entry.
  const auto record = delivery::read_batch_record(folder);
  if (!record) return std::nullopt;
  AuditEntry entry =
      folder_entry(AuditAction::BatchCheck, instant(record->started_unix), folder_text,
                   fmt::format("{} checked against {} (revision {}): {} passed, {} failed, {} couldn't be checked",
                               counted(record->items.size(), "delivery", "deliveries"), record->spec_name,
                               record->spec_revision, record->passed, record->failed, record->errors));
  // Folder and output are the same here, so a logged job that wrote into this folder also stands
  // in for this entry.
  entry.output = folder_text;
  // Every delivery: a batch is read for its verdicts, and its record holds no more than the run checked.
  for (const auto& item : record->items) entry.details.push_back(fmt::format("{}: {}", item.name, item.verdict));
  return entry;
}

}  // namespace

std::vector<AuditEntry> folder_audit_records(const fs::path& folder) {
  const std::string folder_text = path_text(folder);
  std::vector<AuditEntry> entries;
  if (auto tidy = tidy_entry(folder, folder_text)) entries.push_back(std::move(*tidy));
  add_metadata_entries(entries, folder, folder_text);
  if (auto build = build_entry(folder, folder_text)) entries.push_back(std::move(*build));
  if (auto batch = batch_entry(folder, folder_text)) entries.push_back(std::move(*batch));
  return entries;
}

}  // namespace vorn::audit
