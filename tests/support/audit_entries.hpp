#pragma once

// The entries of the audit log as a test reads them back, oldest first.

#include <fstream>
#include <string>
#include <vector>

#include "app/store/audit.hpp"
#include "core/json/json.hpp"

namespace vorn::test {

inline std::vector<app::AuditEntry> audit_entries() {
  std::vector<app::AuditEntry> entries;
  const auto log = app::audit_log_path();
  if (!log) return entries;
  std::ifstream in(*log);
  for (std::string line; std::getline(in, line);) {
    if (auto entry = json::read_text<app::AuditEntry>(line)) entries.push_back(*entry);
  }
  return entries;
}

}  // namespace vorn::test
