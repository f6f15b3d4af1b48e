/*
 * Turns one finished batch result into the texts people read: a one-sentence headline, an HTML
 * page, a PDF and CSV lines. The three formats draw on the same helpers for verdict words, warning
 * counts and receipt lines, so a delivery reads alike in each of them. The headline heads both the
 * page and the PDF, while the CSV holds only a header and rows. The watch log reuses that header
 * and row format and grows by one row at a time. No state is kept between calls, and the order of
 * the column list and of the cells in a row has to match.
 */
#include "core/batch/batch_summary.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/base/text.hpp"
#include "core/reports/csv.hpp"
#include "core/reports/dates.hpp"
#include "core/reports/html.hpp"
#include "core/reports/pdf_layout.hpp"
#include "core/verdict/words.hpp"

namespace vorn::delivery {

namespace {

constexpr std::string_view kTitle = "Batch summary";
constexpr std::string_view kReceiptColumn = "Receipt";
constexpr std::string_view kHtmlNote =
    "Checked with Vorn Audio. The deliveries were only read: nothing in them was changed.";
constexpr std::string_view kDocumentClosing =
    "Checked with Vorn Audio. The deliveries were only read: nothing in them was changed. Each delivery has its own "
    "report in this folder.";

// The receipt column has to stay last. append_watch_log upgrades an older header by adding this
// name at its end, so a column put after it or in between would no longer line up with the lines
// already in a log.
constexpr std::array<std::string_view, 13> kColumns = {
    "Delivery", "Result", "Passed", "Failed", "Warnings", "Couldn't measure", "Files",
    "Checked",  "Spec",   "Note",   "Report", "Folder",   kReceiptColumn,
};

// Failures of warning-only rules are warnings to the reader of a summary.
std::uint64_t warnings_of(const Counts& counts) { return counts.warn + counts.fail_warning_only; }

// Leaves the switch for Error rather than returning there, so a value outside the enum also ends
// at "warn" instead of running off the end of the function. Having no default label lets a
// compiler point out an enumerator added later.
std::string_view pill_class(BatchVerdict verdict) {
  switch (verdict) {
    case BatchVerdict::Passed: return "pass";
    case BatchVerdict::Failed: return "fail";
    case BatchVerdict::Error: break;
  }
  return "warn";
}

// The PDF's columns add up to the text width.
const std::array<reports::TableColumn, 7> kPdfColumns = {{
    {0, 170, "Delivery"},
    {170, 130, "Result"},
    {300, 40, "Passed"},
    {340, 40, "Failed"},
    {380, 45, "Warnings"},
    {425, 45, "Not measured"},
    {470, 29, "Files"},
}};

Rgb verdict_colour(BatchVerdict verdict) {
  switch (verdict) {
    case BatchVerdict::Passed: return reports::kPassColour;
    case BatchVerdict::Failed: return reports::kCritColour;
    case BatchVerdict::Error: break;
  }
  return reports::kWarnColour;
}

// A delivery that couldn't be checked counts against the batch as a failed one does: 3 passed and
// 1 error is not clean. Unmeasured rules and an early stop don't change this answer; the headline
// tells them in words.
bool batch_is_clean(const BatchResult& result) { return result.failed + result.errors == 0; }

std::string subtitle(const BatchResult& result, std::string_view checked) {
  // The explicit view matters: with a plain std::string in the second branch, both branches would
  // become a temporary std::string, and `spec` would point into it after it was gone.
  const std::string_view spec = result.spec_name.empty() ? "an untitled spec" : std::string_view(result.spec_name);
  return fmt::format("Against {} (revision {}) \u00b7 checked {}", spec, result.spec_revision, checked);
}

// The file name alone: the summary sits in the same run folder as every report.
std::string first_report_name(const BatchItem& item) {
  // front() on an empty list is undefined, so an item without reports gives an empty name, which
  // leaves its cell blank in the HTML and the CSV.
  if (item.reports.empty()) return {};
  return path_text(item.reports.front().filename());
}

std::string report_cell(const BatchItem& item) {
  const std::string name = first_report_name(item);
  // Only a name ending in ".html", in lower case, becomes a link. Another first report is shown as
  // plain text, and an empty name ends up here too.
  if (!name.ends_with(".html")) return reports::html_escape(name);
  // A "#", "?", "%" or "/" in a delivery's name is part of the file's name, not of the link.
  const std::string href = percent_encode(name);
  // The link is escaped twice for two readers: percent-encoding for the URL, then HTML escaping
  // for the attribute that holds it. The visible text needs the second alone.
  return fmt::format("<a href=\"{}\">{}</a>", reports::html_escape(href), reports::html_escape(name));
}

// Text that comes from the delivery, its error or its receipt is escaped here; the class, the
// verdict words and the numbers are fixed or computed and go in as they are. The cells follow the
// order of the header written in batch_summary_html.
std::string html_row(const BatchItem& item) {
  std::string error;
  if (item.error) error = fmt::format("<br><span class=\"muted\">{}</span>", reports::html_escape(*item.error));
  return fmt::format(
      "<tr><td>{}</td><td><span class=\"pill {}\">{}</span>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td>"
      "<td>{}</td><td>{}</td><td class=\"mono\">{}</td></tr>",
      reports::html_escape(item.name), pill_class(item.outcome), batch_verdict_word(item.outcome), error,
      item.counts.pass, item.counts.fail, warnings_of(item.counts), item.counts.not_checked, item.files,
      reports::html_escape(intake_line(item.intake)), report_cell(item));
}

std::string counted(std::uint64_t count, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", count, count == 1 ? one : many);
}

}  // namespace

std::string_view batch_verdict_word(BatchVerdict verdict) {
  switch (verdict) {
    case BatchVerdict::Passed: return "Meets the spec";
    case BatchVerdict::Failed: return "Doesn't meet the spec";
    case BatchVerdict::Error: break;
  }
  return "Couldn't be checked";
}

// The total is the number of items, while passed, failed and errors are the tallies stored in the
// result, not recounted here. An empty batch reads "0 deliveries: 0 meet the spec, 0 don't".
std::string batch_headline(const BatchResult& result) {
  std::string out = fmt::format("{}: {} the spec, {}", counted(result.items.size(), "delivery", "deliveries"),
                                counted(result.passed, "meets", "meet"), counted(result.failed, "doesn't", "don't"));
  if (result.errors != 0) out += fmt::format(", {} couldn't be checked", result.errors);

  // Counts deliveries, not rules: one delivery with five unmeasured rules adds 1. A delivery that
  // passed is counted as well, which is why the text says this is not a pass.
  const auto unmeasured = static_cast<std::uint64_t>(
      std::ranges::count_if(result.items, [](const BatchItem& item) { return item.counts.not_checked != 0; }));
  if (unmeasured != 0) {
    out += fmt::format("; {} rules Vorn couldn't measure (not a pass: check those by hand)",
                       counted(unmeasured, "has", "have"));
  }

  // Items without an intake, or whose outcome is NoReceipt, add to none of the three tallies. Zero
  // tallies are left out, so 2 accepted and 1 by hand gives ". Receipts: 2 accepted on their
  // receipt, 1 to check by hand", and no receipts at all gives no such part.
  std::uint64_t accepted = 0;
  std::uint64_t by_hand = 0;
  std::uint64_t replied = 0;
  for (const auto& item : result.items) {
    if (!item.intake) continue;
    switch (item.intake->outcome) {
      case IntakeOutcome::Accepted: ++accepted; break;
      case IntakeOutcome::CheckByHand: ++by_hand; break;
      case IntakeOutcome::ReplyDrafted: ++replied; break;
      case IntakeOutcome::NoReceipt: break;
    }
  }
  std::vector<std::string> receipts;
  if (accepted != 0) {
    receipts.push_back(fmt::format("{} accepted on {} receipt", accepted, accepted == 1 ? "its" : "their"));
  }
  if (by_hand != 0) receipts.push_back(fmt::format("{} to check by hand", by_hand));
  if (replied != 0) receipts.push_back(fmt::format("{} with a reply drafted", replied));
  if (!receipts.empty()) out += fmt::format(". Receipts: {}", fmt::join(receipts, ", "));

  if (result.stopped) out += ". Stopped before the end";
  return out;
}

std::string intake_line(const std::optional<Intake>& intake) {
  if (!intake) return {};
  std::string out = fmt::format("{}: {}", intake_outcome_word(intake->outcome), intake->headline);
  if (const auto& receipt = intake->receipt) {
    out += fmt::format(" (receipt: {}, revision {}, checked {})", receipt->spec_name, receipt->spec_revision,
                       receipt->checked);
  }
  return out;
}

std::string batch_summary_html(const BatchResult& result, const reports::Branding& branding, std::string_view checked) {
  std::string page = reports::html_head(kTitle, branding);
  page += reports::html_brand_header(branding, kTitle, subtitle(result, checked));
  page += fmt::format("<div class=\"verdict {}\"><b>{}</b></div>", batch_is_clean(result) ? "pass" : "fail",
                      reports::html_escape(batch_headline(result)));
  page +=
      "<h2>Deliveries</h2><table><thead><tr><th>Delivery</th><th>Result</th><th>Passed</th><th>Failed</th>"
      "<th>Warnings</th><th>Couldn't measure</th><th>Files</th><th>Receipt</th><th>Report</th></tr></thead><tbody>";
  for (const auto& item : result.items) page += html_row(item);
  page += "</tbody></table>";
  page += reports::html_brand_footer(branding, kHtmlNote);
  return page;
}

std::string batch_summary_document(const BatchResult& result, const reports::Branding& branding,
                                   std::string_view checked) {
  using reports::PdfFont;
  using reports::TableCell;
  // `doc` carries the running position `y` from call to call, so the calls below must stay in
  // reading order, and each gap is added before the text it sets apart.
  reports::PdfReport doc = reports::new_pdf_report(reports::report_subtitle_text(branding, kTitle), branding);
  reports::pdf_brand_header(doc, branding, kTitle, subtitle(result, checked));
  doc.y += 8;
  reports::pdf_callout(doc, batch_headline(result),
                       batch_is_clean(result) ? reports::kPassColour : reports::kCritColour, 11);

  reports::pdf_need(doc, 40);
  doc.y += 22;
  reports::pdf_text(doc, reports::kLeftMargin, doc.y, "Deliveries", PdfFont::HelveticaBold, 12.5f, doc.accent);
  doc.y += 10;
  reports::pdf_table_header(doc, kPdfColumns);
  for (const auto& item : result.items) {
    // One cell for each entry of kPdfColumns, in the same order. The table has no column for an
    // error or a receipt, so those follow as small grey paragraphs under the row, and only when
    // there is something to say.
    const std::array<TableCell, 7> cells = {{
        {item.name, PdfFont::HelveticaBold, reports::kDarkText},
        {std::string(batch_verdict_word(item.outcome)), PdfFont::Helvetica, verdict_colour(item.outcome)},
        {std::to_string(item.counts.pass), PdfFont::Helvetica, reports::kDarkText},
        {std::to_string(item.counts.fail), PdfFont::Helvetica, reports::kDarkText},
        {std::to_string(warnings_of(item.counts)), PdfFont::Helvetica, reports::kDarkText},
        {std::to_string(item.counts.not_checked), PdfFont::Helvetica, reports::kDarkText},
        {std::to_string(item.files), PdfFont::Helvetica, reports::kGreyText},
    }};
    reports::pdf_table_row(doc, kPdfColumns, cells);
    if (item.error) reports::pdf_paragraph(doc, *item.error, 10, reports::kGreyText, 8);
    if (const std::string line = intake_line(item.intake); !line.empty()) {
      reports::pdf_paragraph(doc, line, 10, reports::kGreyText, 8);
    }
  }
  return reports::finish_pdf_report(std::move(doc), branding, kDocumentClosing, kTitle);
}

std::string batch_summary_csv(const BatchResult& result, std::int32_t offset_mins) {
  std::string out = batch_summary_header();
  for (const auto& item : result.items) {
    out += batch_summary_row(item, result.spec_name, result.spec_revision, offset_mins);
  }
  return out;
}

std::string batch_summary_header() {
  const std::vector<std::string> cells(kColumns.begin(), kColumns.end());
  return reports::csv_line(cells);
}

std::string batch_summary_row(const BatchItem& item, std::string_view spec_name, std::uint32_t spec_revision,
                              std::int32_t offset_mins) {
  // The order must follow kColumns; nothing here compares the two. The note is the error when
  // there is one, otherwise the item's verdict text. The time is the item's own, not the start of
  // the batch as in the page and the PDF.
  const std::vector<std::string> cells = {
      item.name,
      std::string(batch_verdict_word(item.outcome)),
      std::to_string(item.counts.pass),
      std::to_string(item.counts.fail),
      std::to_string(warnings_of(item.counts)),
      std::to_string(item.counts.not_checked),
      std::to_string(item.files),
      reports::local_date_time_text(item.checked_unix, offset_mins),
      fmt::format("{} (revision {})", spec_name, spec_revision),
      item.error.value_or(item.verdict),
      first_report_name(item),
      path_text(item.folder),
      intake_line(item.intake),
  };
  return reports::csv_line(cells);
}

// `row` is expected to bring its own line ending, as nothing is added after it.
std::string append_watch_log(std::string_view log, std::string_view row) {
  if (log.empty()) return batch_summary_header() + std::string(row);
  // Bytes throughout: the earlier lines are the log's record and are kept as they are, even where they aren't UTF-8.
  std::string out(log);
  // Finds where the text of the first line ends, before a "\r\n" as well as a "\n", so that the
  // added name lands inside the line. In "Delivery,Folder\r\n" the "\n" is at 16 and the "\r" at
  // 15, so the insert happens at 15 and gives "Delivery,Folder,Receipt\r\n". A log without a line
  // break is taken as one line.
  std::size_t line_end = out.find('\n');
  if (line_end == std::string::npos) line_end = out.size();
  if (line_end > 0 && out[line_end - 1] == '\r') --line_end;
  // A log begun before the receipt column was added names one column fewer.
  if (std::string_view(out).substr(0, line_end).find(kReceiptColumn) == std::string_view::npos) {
    out.insert(line_end, fmt::format(",{}", kReceiptColumn));
  }
  // A log cut short in its last line keeps that line; the new row still starts a line of its own.
  if (out.back() != '\n') out += '\n';
  out += row;
  return out;
}

}  // namespace vorn::delivery
