#pragma once

// Recording in the audit trail: every command that wrote, moved, checked or undid something in the user's material
// appends one entry to `audit-log.jsonl` of the local data folder. An append is a side effect that never changes
// the outcome of the command that records it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/audit/entry.hpp"
#include "core/audit/log.hpp"
#include "core/base/result.hpp"

namespace vorn::app {

using audit::audit_entry_json;
using audit::AuditAction;
using audit::AuditEntry;
using audit::AuditSource;
using audit::kAuditDetailsKept;

// `audit-log.jsonl` in the local data folder, or "Couldn't find the app's data folder: " and the reason.
Result<std::filesystem::path> audit_log_path();

// One finished action, as the command that did it tells the audit trail.
struct AuditRecord {
  AuditAction action;
  const std::filesystem::path& folder;
  std::string summary;
  std::uint64_t files = 0;
  const std::optional<std::filesystem::path>& output;
  std::vector<std::string> details = {};  // one line per item (a file, a move, a field)
};

// Records one finished action in the audit trail. A failure is told on standard error as a diagnostic; the caller's
// answer never depends on it.
void append_audit_record(AuditAction action, const std::filesystem::path& folder, std::string summary,
                         std::uint64_t files, const std::optional<std::filesystem::path>& output);
// The same, with the record's detail lines.
void append_audit_record_with_files(AuditRecord record);

}  // namespace vorn::app
