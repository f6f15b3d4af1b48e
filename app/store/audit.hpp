#pragma once

// The audit trail: one line in `audit-log.jsonl` of the local data folder for every action that wrote, moved,
// checked or undid something in the user's material. Lines are only ever appended, one compact JSON object each,
// oldest first. An append is a side effect that never changes the outcome of the command that records it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/json/json.hpp"

namespace vorn::app {

// What kind of action an entry records; the order is the action's number (filters, report labels).
enum class AuditAction : std::uint8_t {
  Build,
  BuildUndo,
  Tidy,
  TidyUndo,
  Organise,
  OrganiseUndo,
  SendStems,
  Convert,
  MetadataWrite,
  MetadataUndo,
  DeliveryCheck,
  BatchCheck,
  WatchCheck,
  ProToolsSession,
  ProfileApplied,
  MakeItPass,
  MakeItPassUndo,
  Cutdowns,
  CutdownsUndo,
  TrackDetails,
  Other,
};

// Where an entry comes from: the log, or rebuilt from a record a job left in a folder.
enum class AuditSource : std::uint8_t { Log, Folder };

inline constexpr std::size_t kAuditDetailsKept = 200;

struct AuditEntry {
  std::int64_t at_unix = 0;  // seconds since 1970
  AuditAction action = AuditAction::Other;
  std::string folder;
  std::string summary;
  std::optional<std::string> output;
  std::uint64_t files = 0;
  std::vector<std::string> details;
  std::string by;
  AuditSource source = AuditSource::Log;

  // A new entry stamped now: no output, no files, no details, no `by`, from the log. The folder is kept as text,
  // names that aren't UTF-8 with U+FFFD in their place.
  static AuditEntry create(AuditAction action, const std::filesystem::path& folder, std::string summary);

  bool operator==(const AuditEntry&) const = default;
};

// An action name the reader doesn't know reads as `other`.
inline auto json_form(json::For<AuditAction>) {
  using A = AuditAction;
  return json::enumeration(json::named(A::Build, "build"), json::named(A::BuildUndo, "buildUndo"),
                           json::named(A::Tidy, "tidy"), json::named(A::TidyUndo, "tidyUndo"),
                           json::named(A::Organise, "organise"), json::named(A::OrganiseUndo, "organiseUndo"),
                           json::named(A::SendStems, "sendStems"), json::named(A::Convert, "convert"),
                           json::named(A::MetadataWrite, "metadataWrite"), json::named(A::MetadataUndo, "metadataUndo"),
                           json::named(A::DeliveryCheck, "deliveryCheck"), json::named(A::BatchCheck, "batchCheck"),
                           json::named(A::WatchCheck, "watchCheck"), json::named(A::ProToolsSession, "proToolsSession"),
                           json::named(A::ProfileApplied, "profileApplied"), json::named(A::MakeItPass, "makeItPass"),
                           json::named(A::MakeItPassUndo, "makeItPassUndo"), json::named(A::Cutdowns, "cutdowns"),
                           json::named(A::CutdownsUndo, "cutdownsUndo"), json::named(A::TrackDetails, "trackDetails"),
                           json::named(A::Other, "other"))
      .unknown_reads_as(A::Other);
}

inline auto json_form(json::For<AuditSource>) {
  return json::enumeration(json::named(AuditSource::Log, "log"), json::named(AuditSource::Folder, "folder"));
}

// The entry as the audit list answers it and as a log line reads: the four first keys required, the others
// taking their empty values when left out.
inline auto json_form(json::For<AuditEntry>) {
  using E = AuditEntry;
  return json::record<E>("AuditEntry", json::field("atUnix", &E::at_unix), json::field("action", &E::action),
                         json::field("folder", &E::folder), json::field("summary", &E::summary),
                         json::field("output", &E::output), json::field("files", &E::files).or_default(),
                         json::field("details", &E::details).or_default(), json::field("by", &E::by).or_default(),
                         json::field("source", &E::source).or_value(AuditSource::Log));
}

// `audit-log.jsonl` in the local data folder, or "Couldn't find the app's data folder: " and the reason.
Result<std::filesystem::path> audit_log_path();

// Appends `entry` to the log at `log` as one line written with one append: the keys `atUnix`, `action`, `folder`,
// `summary`, `output` (null when absent), `files`, `details` (the first 200) and `by`, then a line feed. Creates
// the log's missing folders and the log itself.
Result<void> audit_entry_json(const std::filesystem::path& log, const AuditEntry& entry);

// One finished action, as the command that did it tells the audit trail.
struct AuditRecord {
  AuditAction action;
  const std::filesystem::path& folder;
  std::string summary;
  std::uint64_t files = 0;
  const std::optional<std::filesystem::path>& output;
  std::vector<std::string> details = {};  // one line per item (a file, a move, a field)
};

// Records one finished action in the audit trail. Every failure is silent: the caller's answer never depends on it.
void append_audit_record(AuditAction action, const std::filesystem::path& folder, std::string summary,
                         std::uint64_t files, const std::optional<std::filesystem::path>& output);
// The same, with the record's detail lines.
void append_audit_record_with_files(AuditRecord record);

}  // namespace vorn::app

VORN_JSON_EXTERN(read_text, vorn::app::AuditEntry);
