#pragma once

// The audit trail's record: one action the program took on the user's material (a write, a move, a check, an
// undo), as a line of the audit log holds it and as the trail shows it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace vorn::audit {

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

// The log keeps this many detail lines of an entry; so do the entries rebuilt from folder records, but for a batch.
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

// How the exports name an action: "Session bounced", "Folder tidied in place", …
std::string_view audit_action_label(AuditAction action);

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
                         json::field("output", &E::output).or_default(), json::field("files", &E::files).or_default(),
                         json::field("details", &E::details).or_default(), json::field("by", &E::by).or_default(),
                         json::field("source", &E::source).or_value(AuditSource::Log));
}

}  // namespace vorn::audit

VORN_JSON_EXTERN(read_text, vorn::audit::AuditEntry);
VORN_JSON_EXTERN(write_compact, std::vector<vorn::audit::AuditEntry>);
