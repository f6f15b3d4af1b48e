#pragma once

// The audit trail of one folder as the folder itself remembers it: the records that tidies, in-place tag writes,
// builds and batch checks leave inside the folders they change, each turned into an entry. They still tell what
// was done when the audit log is missing, was cleared or belongs to another computer.

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/audit/entry.hpp"
#include "core/base/own_records.hpp"

namespace vorn::audit {

// Marks a fixed copy made by "Make it pass": its build record describes the copy, not a bounce of a session.
inline constexpr std::string_view kMakeItPassRecordPath = kOwnMakeItPassRecord;

// The entries rebuilt from the records directly in `folder` (a full path), each with source `folder` and an empty
// `by`, in this order: the tidy journal's, one per metadata backup set (oldest first), the build record's, the batch
// record's. A record that is missing, unreadable or damaged gives no entry and the others are still read; a build
// record is only taken when Vorn made it and the folder isn't a fixed copy. Never fails, never writes.
std::vector<AuditEntry> folder_audit_records(const std::filesystem::path& folder);

}  // namespace vorn::audit
