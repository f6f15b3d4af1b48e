#include "app/store/audit.hpp"

#include <cstdio>
#include <string_view>
#include <utility>

#include "app/paths.hpp"
#include "core/base/error.hpp"
#include "core/base/text.hpp"

namespace vorn::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAuditLogName = "audit-log.jsonl";

// A lost entry leaves a gap in the trail the user can't see, so whoever reads the program's diagnostics is told.
void tell_not_recorded(const CoreError& error) {
  const std::string line = "vorn-audio: couldn't record this in the audit trail: " + core_error_message(error) + "\n";
  std::fputs(line.c_str(), stderr);
}

void append_or_tell(const AuditEntry& entry) {
  auto log = audit_log_path();
  if (!log) {
    tell_not_recorded(log.error());
    return;
  }
  if (auto appended = audit_entry_json(*log, entry); !appended) tell_not_recorded(appended.error());
}

}  // namespace

Result<fs::path> audit_log_path() {
  auto folder = app_data_dir();
  if (!folder) return folder;
  return *folder / kAuditLogName;
}

void append_audit_record(AuditAction action, const fs::path& folder, std::string summary, std::uint64_t files,
                         const std::optional<fs::path>& output) {
  append_audit_record_with_files(
      {.action = action, .folder = folder, .summary = std::move(summary), .files = files, .output = output});
}

void append_audit_record_with_files(AuditRecord record) {
  // Nothing here may escape into the command that records: not an error, not a fault.
  try {
    AuditEntry entry = AuditEntry::create(record.action, record.folder, std::move(record.summary));
    entry.files = record.files;
    if (record.output) entry.output = path_text(*record.output);
    entry.details = std::move(record.details);
    append_or_tell(entry);
  } catch (...) {
  }
}

}  // namespace vorn::app
