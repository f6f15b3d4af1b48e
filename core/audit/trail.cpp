#include "core/audit/trail.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "core/audit/folder_records.hpp"
#include "core/audit/log.hpp"
#include "core/base/text.hpp"

VORN_JSON_INSTANTIATE(read_tree, vorn::audit::AuditQuery);

namespace vorn::audit {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The parts of a path as the comparison sees them; a path that starts at a root begins with the part "/".
std::vector<std::string_view> path_parts(std::string_view path) {
  std::vector<std::string_view> parts;
  if (!path.empty() && is_separator(path.front())) parts.emplace_back("/");
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t end = at;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::string_view part = path.substr(at, end - at);
    if (!part.empty() && part != ".") parts.push_back(part);
    at = end + 1;
  }
  return parts;
}

bool is_drive(std::string_view part) {
  return part.size() == 2 && part[1] == ':' &&
         ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

bool same_part(std::string_view a, std::string_view b, bool first) {
  if (first && is_drive(a) && is_drive(b)) return (a[0] | 0x20) == (b[0] | 0x20);
  return a == b;
}

bool kept_by(const AuditEntry& entry, const AuditQuery& query, const std::optional<std::string>& folder) {
  if (query.from_unix && entry.at_unix < *query.from_unix) return false;
  if (query.to_unix && entry.at_unix >= *query.to_unix) return false;
  if (!query.actions.empty() && std::ranges::find(query.actions, entry.action) == query.actions.end()) return false;
  if (folder) {
    return path_lies_in(entry.folder, *folder) || (entry.output && path_lies_in(*entry.output, *folder));
  }
  return true;
}

}  // namespace

bool path_lies_in(std::string_view path, std::string_view folder) {
  const auto inner = path_parts(path);
  const auto outer = path_parts(folder);
  if (outer.size() > inner.size()) return false;
  for (std::size_t i = 0; i < outer.size(); ++i) {
    if (!same_part(inner[i], outer[i], i == 0)) return false;
  }
  return true;
}

std::vector<AuditEntry> collect_audit_trail(const std::filesystem::path& log, const AuditQuery& query) {
  std::vector<AuditEntry> entries = read_audit_log(log);
  std::optional<std::string> folder;
  if (query.folder) {
    folder = path_text(*query.folder);
    // The log's word stands over a folder's own record, whatever the times: for an action on a folder, for a folder
    // a logged job wrote (stems sent keep a build record, which would read as a bounce), and for an organise in
    // place, which keeps its moves in the tidy journal.
    std::set<std::pair<AuditAction, std::string>> logged;
    std::set<std::string> written;
    std::set<std::string> organised_in_place;
    for (const auto& entry : entries) {
      logged.emplace(entry.action, entry.folder);
      if (entry.output) written.insert(*entry.output);
      if (entry.action == AuditAction::Organise && !entry.output) organised_in_place.insert(entry.folder);
    }
    const auto told_by_log = [&](const AuditEntry& entry) {
      return logged.contains({entry.action, entry.folder}) || (entry.output && written.contains(*entry.output)) ||
             (entry.action == AuditAction::Tidy && organised_in_place.contains(entry.folder));
    };
    for (auto& entry : folder_audit_records(*query.folder)) {
      if (!told_by_log(entry)) entries.push_back(std::move(entry));
    }
  }
  std::erase_if(entries, [&](const AuditEntry& entry) { return !kept_by(entry, query, folder); });
  std::ranges::stable_sort(entries, {}, &AuditEntry::at_unix);
  if (entries.size() > kAuditTrailCap) {
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(entries.size() - kAuditTrailCap));
  }
  return entries;
}

}  // namespace vorn::audit
