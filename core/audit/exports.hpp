#pragma once

// The audit trail saved for people: a CSV sheet for spreadsheets and a PDF document on the report layout, and the
// export that picks between them by the name the user chose.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/audit/entry.hpp"
#include "core/audit/trail.hpp"
#include "core/base/result.hpp"
#include "core/reports/branding.hpp"
#include "core/reports/dates.hpp"
#include "core/reports/pdf_layout.hpp"

namespace vorn::audit {

// A header line, then one line an entry in the given order: when (local date and time), the action's label, folder,
// summary, files, output, by, where it was recorded ("The folder's own record" / "Vorn's log") and the detail
// lines joined by " | ".
std::string audit_trail_csv(std::span<const AuditEntry> entries, const reports::ClockOffsets& clock);

// The query in one sentence for the document's subtitle: "Everything Vorn has recorded", "Since 3 Mar 2025, 14:05
// for D:\Music\Album (Session bounced, Folder tidied in place)", …
std::string audit_query_text(const AuditQuery& query, const reports::ClockOffsets& clock);

// The counts at the head of the document: "Actions" (every entry), "That wrote files" (all but delivery checks and
// applied studio profiles), "Checks" (those) and "From folder records".
std::array<reports::SummaryBox, 4> audit_trail_boxes(std::span<const AuditEntry> entries);

// The trail as a PDF document: the brand header with the query and the time of the export, four counts, then every
// entry with its time, label, summary, folder, output, origin and its first 40 detail lines.
std::string audit_trail_pdf(std::span<const AuditEntry> entries, const AuditQuery& query,
                            const reports::Branding& branding, const reports::ClockOffsets& clock,
                            std::int64_t now_unix);

// Writes the trail the query selects from `log` to `target` as CSV or PDF, by the extension of its name in any
// letter case, and answers the number of entries written. The file is written beside the target under a partial
// name and renamed over it, so a failed export leaves whatever was there as it was. Fails with "The audit trail is
// saved as CSV or PDF." (nothing written) or "Couldn't save the audit trail: " and the reason.
Result<std::size_t> export_audit_trail(const std::filesystem::path& log, const AuditQuery& query,
                                       const std::filesystem::path& target, const reports::Branding& branding,
                                       const reports::ClockOffsets& clock);

}  // namespace vorn::audit
