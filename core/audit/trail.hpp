#pragma once

// The audit trail as the page lists it and the exports write it: the log's entries and, for a folder, the entries
// rebuilt from the folder's own records, filtered by a query and sorted by time.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/audit/entry.hpp"
#include "core/json/json.hpp"

namespace vorn::audit {

// The most entries a trail holds: the newest are kept. It bounds the answer to the page and the exports.
inline constexpr std::size_t kAuditTrailCap = 20000;

// Which entries to keep; every condition that is set must hold.
struct AuditQuery {
  std::optional<std::int64_t> from_unix = {};        // at or after
  std::optional<std::int64_t> to_unix = {};          // before
  std::optional<std::filesystem::path> folder = {};  // a full, existing path: its entries, and its own records added
  std::vector<AuditAction> actions = {};             // empty keeps every action

  bool operator==(const AuditQuery&) const = default;
};

// Every key may be left out; null means not set, but for `actions`, which must be a list when given. An action the
// program doesn't have is refused: a log line keeps an unknown name as `other`, but a query asking for one would
// answer entries it never asked for.
inline auto json_form(json::For<AuditQuery>) {
  using Q = AuditQuery;
  return json::record<Q>("AuditQuery", json::field("fromUnix", &Q::from_unix).or_default(),
                         json::field("toUnix", &Q::to_unix).or_default(),
                         json::field("folder", &Q::folder).or_default(),
                         json::field("actions", &Q::actions)
                             .or_default()
                             .with_codec<json::SequenceCodec<json::KnownNameCodec<AuditAction>>>());
}

// Whether `path` is `folder` or lies inside it, part by part: "/" and "\" both separate parts, repeated separators
// and "." parts are ignored, a drive letter compares without case and every other part exactly. So "D:\Music\Album"
// lies in "d:/Music/" and "D:\Music2" doesn't lie in "D:\Music". Nothing is looked up on the disk.
bool path_lies_in(std::string_view path, std::string_view folder);

// The log's entries and, when the query names a folder, that folder's own records but those the log already holds
// under the same action and folder text, kept by the query, sorted by time (oldest first; equal times keep log
// entries in file order, then the folder's), at most the newest `kAuditTrailCap`. Never fails: a missing log or
// record just gives fewer entries.
std::vector<AuditEntry> collect_audit_trail(const std::filesystem::path& log, const AuditQuery& query);

}  // namespace vorn::audit

VORN_JSON_EXTERN(read_tree, vorn::audit::AuditQuery);
