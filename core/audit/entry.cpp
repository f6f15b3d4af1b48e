/*
 * Creates audit entries and gives their actions the wording used in exports. The log stores the
 * names from json_form instead, so rewording a label here leaves existing log lines readable.
 */
#include "core/audit/entry.hpp"

#include <utility>

#include "core/base/clock.hpp"
#include "core/base/text.hpp"

// These two lines pair with the VORN_JSON_EXTERN lines at the end of the header; change both
// together.
VORN_JSON_INSTANTIATE(read_text, vorn::audit::AuditEntry);
VORN_JSON_INSTANTIATE(write_compact, std::vector<vorn::audit::AuditEntry>);

namespace vorn::audit {

// Fields not set here keep the defaults of the struct, so a caller with an output, files or
// details to record fills them in afterwards.
AuditEntry AuditEntry::create(AuditAction action, const std::filesystem::path& folder, std::string summary) {
  AuditEntry entry;
  entry.at_unix = now_unix_secs();
  entry.action = action;
  entry.folder = path_text(folder);
  entry.summary = std::move(summary);
  return entry;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new action without a label. Other, like any number outside the enum, ends at the last return.
std::string_view audit_action_label(AuditAction action) {
  switch (action) {
    case AuditAction::Build: return "Session bounced";
    case AuditAction::BuildUndo: return "Bounce removed (undo)";
    case AuditAction::Tidy: return "Folder tidied in place";
    case AuditAction::TidyUndo: return "Tidy undone";
    case AuditAction::Organise: return "Samples organised";
    case AuditAction::OrganiseUndo: return "Organise undone";
    case AuditAction::SendStems: return "Stems sent";
    case AuditAction::Convert: return "Files converted";
    case AuditAction::MetadataWrite: return "Metadata written";
    case AuditAction::MetadataUndo: return "Metadata write undone";
    case AuditAction::DeliveryCheck: return "Delivery checked";
    case AuditAction::BatchCheck: return "Batch checked";
    case AuditAction::WatchCheck: return "Watch folder check";
    case AuditAction::ProToolsSession: return "Pro Tools session built";
    case AuditAction::ProfileApplied: return "Studio profile applied";
    case AuditAction::MakeItPass: return "Fixed copy made (Make it pass)";
    case AuditAction::MakeItPassUndo: return "Fixed copy removed (undo)";
    case AuditAction::Cutdowns: return "Cutdowns made";
    case AuditAction::CutdownsUndo: return "Cutdowns removed (undo)";
    case AuditAction::TrackDetails: return "Track details confirmed";
    case AuditAction::Other: break;
  }
  return "Other";
}

}  // namespace vorn::audit
