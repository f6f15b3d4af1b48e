#pragma once

// The audit log: `audit-log.jsonl`, one compact JSON object a line, oldest first. The program only ever appends to
// it; reading takes the whole file as it is at that moment and never changes it.

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/audit/entry.hpp"
#include "core/base/result.hpp"

namespace vorn::audit {

// Appends `entry` to the log at `log` as one line written with one append: the keys `atUnix`, `action`, `folder`,
// `summary`, `output` (null when absent), `files`, `details` (the first 200), `by` and `source` (always "log"), then
// a line feed. Creates the log's missing folders and the log itself.
Result<void> audit_entry_json(const std::filesystem::path& log, const AuditEntry& entry);

// Every entry of the log that reads, in file order. A missing or unreadable log is an empty list. A line that
// doesn't read (not JSON, not UTF-8, a key given twice, a value of the wrong type, a source other than "log" or
// "folder") is passed over alone, so that one damaged line never hides the rest of the trail.
std::vector<AuditEntry> read_audit_log(const std::filesystem::path& log);

// The same for the log's text: lines end at line feeds, one carriage return before a line feed is dropped, the last
// line counts without a line feed, and blank lines are passed over.
std::vector<AuditEntry> audit_log_entries(std::string_view text);

}  // namespace vorn::audit
