#pragma once

// The entries of the audit log as a test reads them back, oldest first.

#include <vector>

#include "app/store/audit.hpp"
#include "core/audit/log.hpp"

namespace vorn::test {

inline std::vector<app::AuditEntry> audit_entries() {
  const auto log = app::audit_log_path();
  if (!log) return {};
  return audit::read_audit_log(*log);
}

}  // namespace vorn::test
