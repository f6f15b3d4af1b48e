/*
 * Turns the entries an audit query selects into a CSV sheet or a PDF document and saves it.
 * export_audit_trail settles the format from the target's extension, collects the entries, renders
 * them whole in memory with audit_trail_csv or audit_trail_pdf, and only then hands the bytes to
 * the writer. Both renderers keep the order they are given, which is oldest first when it comes
 * from collect_audit_trail. Each time is shown with the clock offset looked up for that same
 * instant, so entries on either side of a clock change can carry different offsets.
 */
#include "core/audit/exports.hpp"
#include "core/base/file_names.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/clock.hpp"
#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/batch/delivery_folders.hpp"
#include "core/reports/csv.hpp"
#include "core/reports/dates.hpp"
#include "core/reports/html.hpp"

namespace vorn::audit {

namespace {

constexpr std::string_view kTitle = "Audit trail";
constexpr std::string_view kNotCsvOrPdf = "The audit trail is saved as CSV or PDF.";
constexpr std::string_view kCouldntSave = "Couldn't save the audit trail: ";
constexpr std::string_view kClosing =
    "From Vorn Audio's log and the records Vorn keeps in the folders it changes. Times are this computer's local "
    "time.";
// Limits the PDF alone; the CSV writes every detail line the entry holds.
constexpr std::size_t kPdfDetailLines = 40;

// Entry layout, in points: the time and the label on one baseline, the rest as paragraphs indented under the label.
constexpr float kLabelX = 158;
constexpr float kEntryIndent = 110;
constexpr float kDetailIndent = 122;

// The titles pair with the cells in audit_trail_csv by position only. The compiler checks neither
// the order nor the number of cells, so a column added, removed or moved here needs the same
// change there.
constexpr std::array<std::string_view, 9> kCsvColumns = {
    "When", "Action", "Folder", "What happened", "Files", "Output", "By", "Recorded in", "Details",
};

// Decides the split between "Checks" and "That wrote files" in audit_trail_boxes. Any action not
// named here counts as having written files, so a new action that only looks at files has to be
// added.
bool is_check(AuditAction action) {
  return action == AuditAction::DeliveryCheck || action == AuditAction::ProfileApplied;
}

void draw_entry(reports::PdfReport& doc, const AuditEntry& entry, const reports::ClockOffsets& clock) {
  using namespace reports;
  // The room is asked for before doc.y moves, because the time and the label below are drawn at
  // one fixed height. The 48 points cover the start of an entry, not its whole length, which grows
  // with the details.
  pdf_need(doc, 48);
  doc.y += 16;
  pdf_text(doc, kLeftMargin, doc.y, long_date_time_text(entry.at_unix, clock.at(entry.at_unix)), PdfFont::Helvetica,
           8.5, kGreyText);
  pdf_text(doc, kLabelX, doc.y, audit_action_label(entry.action), PdfFont::HelveticaBold, 9.5, doc.accent);
  pdf_paragraph(doc, entry.summary, 9, kDarkText, kEntryIndent);
  pdf_paragraph(doc, "Folder: " + entry.folder, 8, kSecondaryText, kEntryIndent);
  if (entry.output) pdf_paragraph(doc, "Output: " + *entry.output, 8, kSecondaryText, kEntryIndent);
  // The origin takes the place of the `by` line for an entry rebuilt from a folder. An entry from
  // the log with an empty `by` gets neither line.
  if (entry.source == AuditSource::Folder) {
    pdf_paragraph(doc, "From the folder's own record", 8, kGreyText, kEntryIndent);
  } else if (!entry.by.empty()) {
    pdf_paragraph(doc, entry.by, 8, kGreyText, kEntryIndent);
  }
  // With 55 detail lines, 40 are drawn and the note below says 15 more; with exactly 40 there is
  // no note.
  const std::size_t shown = std::min(entry.details.size(), kPdfDetailLines);
  for (std::size_t i = 0; i < shown; ++i) pdf_paragraph(doc, entry.details[i], 7.5, kSecondaryText, kDetailIndent);
  if (entry.details.size() > shown) {
    pdf_paragraph(doc, fmt::format("\u2026and {} more (all in the CSV)", entry.details.size() - shown), 7.5, kGreyText,
                  kDetailIndent);
  }
  doc.y += 2;
}

}  // namespace

std::string audit_trail_csv(std::span<const AuditEntry> entries, const reports::ClockOffsets& clock) {
  std::string out = reports::csv_line(std::vector<std::string>(kCsvColumns.begin(), kCsvColumns.end()));
  for (const auto& entry : entries) {
    // An entry without an output gives an empty cell rather than a missing one, so the later
    // columns stay in place.
    const std::vector<std::string> cells = {
        reports::local_date_time_text(entry.at_unix, clock.at(entry.at_unix)),
        std::string(audit_action_label(entry.action)),
        entry.folder,
        entry.summary,
        std::to_string(entry.files),
        entry.output.value_or(""),
        entry.by,
        entry.source == AuditSource::Folder ? "The folder's own record" : "Vorn's log",
        fmt::format("{}", fmt::join(entry.details, " | ")),
    };
    out += reports::csv_line(cells);
  }
  return out;
}

std::string audit_query_text(const AuditQuery& query, const reports::ClockOffsets& clock) {
  std::vector<std::string> parts;
  // The case with both bounds has to come first, or a closed range would read as "until" and lose
  // its start. The end is exclusive in the query: an entry at exactly to_unix is not selected.
  if (query.from_unix && query.to_unix) {
    parts.push_back(fmt::format("from {} to {}",
                                reports::long_date_time_text(*query.from_unix, clock.at(*query.from_unix)),
                                reports::long_date_time_text(*query.to_unix, clock.at(*query.to_unix))));
  } else if (query.to_unix) {
    parts.push_back("until " + reports::long_date_time_text(*query.to_unix, clock.at(*query.to_unix)));
  } else if (query.from_unix) {
    parts.push_back("since " + reports::long_date_time_text(*query.from_unix, clock.at(*query.from_unix)));
  } else {
    // One of the four branches always adds a part, so the text is never empty and neither the
    // folder nor the bracketed labels can come first.
    parts.emplace_back("everything Vorn has recorded");
  }
  if (query.folder) parts.push_back("for " + path_text(*query.folder));
  // No actions means no filter by action, so nothing is said about them.
  if (!query.actions.empty()) {
    std::vector<std::string_view> labels;
    for (const AuditAction action : query.actions) labels.push_back(audit_action_label(action));
    parts.push_back(fmt::format("({})", fmt::join(labels, ", ")));
  }
  std::string text = fmt::format("{}", fmt::join(parts, " "));
  // Every part begins with a lower-case ASCII word.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// Ten entries with three checks among them give 10, 7 and 3. The subtraction can't wrap, since the
// checks are counted from the same entries. "From folder records" cuts across the other two counts
// and doesn't add up with them.
std::array<reports::SummaryBox, 4> audit_trail_boxes(std::span<const AuditEntry> entries) {
  const auto checks = static_cast<std::size_t>(
      std::ranges::count_if(entries, [](const AuditEntry& entry) { return is_check(entry.action); }));
  const auto from_folders = static_cast<std::size_t>(
      std::ranges::count_if(entries, [](const AuditEntry& entry) { return entry.source == AuditSource::Folder; }));
  return {
      reports::SummaryBox{"Actions", std::to_string(entries.size())},
      reports::SummaryBox{"That wrote files", std::to_string(entries.size() - checks)},
      reports::SummaryBox{"Checks", std::to_string(checks)},
      reports::SummaryBox{"From folder records", std::to_string(from_folders)},
  };
}

std::string audit_trail_pdf(std::span<const AuditEntry> entries, const AuditQuery& query,
                            const reports::Branding& branding, const reports::ClockOffsets& clock,
                            std::int64_t now_unix) {
  using namespace reports;
  // The calls from here on draw from the top down and share doc.y as the current height, so their
  // order is the order on the page.
  PdfReport doc = new_pdf_report(report_subtitle_text(branding, kTitle), branding);
  const std::string subtitle = fmt::format("{} \u00b7 exported {}", audit_query_text(query, clock),
                                           long_date_time_text(now_unix, clock.at(now_unix)));
  pdf_brand_header(doc, branding, kTitle, subtitle);

  const auto boxes = audit_trail_boxes(entries);
  pdf_summary_boxes(doc, boxes);

  pdf_need(doc, 40);
  doc.y += 22;
  pdf_text(doc, kLeftMargin, doc.y, "What Vorn did", PdfFont::HelveticaBold, 12.5, doc.accent);
  doc.y += 10;
  // An empty trail still makes a full document, with its header and four zero counts.
  if (entries.empty()) pdf_paragraph(doc, "Nothing recorded for this.", 9.5, kSecondaryText, 0);
  for (const auto& entry : entries) draw_entry(doc, entry, clock);
  // The report is moved away here, so nothing can be drawn after this call.
  return finish_pdf_report(std::move(doc), branding, kClosing, kTitle);
}

Result<std::size_t> export_audit_trail(const std::filesystem::path& log, const AuditQuery& query,
                                       const std::filesystem::path& target, const reports::Branding& branding,
                                       const reports::ClockOffsets& clock) {
  // The extension is compared in lower case and without its dot: "Trail.PDF" gives "pdf".
  const std::string extension = lower_file_extension(target.filename().native());
  // Checked before anything is read or written, so a wrong name costs nothing and leaves the
  // target alone.
  if (extension != "csv" && extension != "pdf") return std::unexpected(message_error(std::string(kNotCsvOrPdf)));
  // This step has no failure to report: a log that is missing or can't be read counts as empty,
  // and the export goes on with whatever the folder's records add.
  const auto entries = collect_audit_trail(log, query);
  const std::string bytes = extension == "csv" ? audit_trail_csv(entries, clock)
                                               : audit_trail_pdf(entries, query, branding, clock, now_unix_secs());
  if (auto written = delivery::write_atomically(target, bytes); !written) {
    const CoreError& error = written.error();
    // Only I/O errors have the friendlier wording; any other kind is told by its own message.
    const auto* io = error.as<error::Io>();
    return std::unexpected(
        message_error(std::string(kCouldntSave) + (io ? friendly_io_error(io->io) : core_error_message(error))));
  }
  // Counts the entries left after the query's filters and the trail's cap, not the lines of the
  // log.
  return entries.size();
}

}  // namespace vorn::audit
