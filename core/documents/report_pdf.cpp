/*
 * Lays the check out as a PDF from the same ReportTexts the web page uses, so both tell the same
 * verdict, rules and rows. One PdfReport is handed by reference from section to section, and its y
 * is the shared place where the next thing is drawn: it grows down the page, and the sections add
 * to it for their gaps. Order therefore matters, as each section starts where the one before it
 * stopped. Texts go in plain, without the escaping the page needs, and finish_pdf_report takes the
 * document over at the end.
 */
#include "core/documents/report_pdf.hpp"

#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/documents/report_sections.hpp"
#include "core/reports/html.hpp"
#include "core/reports/pdf_layout.hpp"
#include "core/verdict/words.hpp"

namespace vorn::delivery {

namespace {

using reports::PdfFont;
using reports::PdfReport;
using reports::TableCell;
using reports::TableColumn;

// The report palette's names for the layout's colours.
constexpr Rgb kInk = reports::kDarkText;
constexpr Rgb kMuted = reports::kSecondaryText;
constexpr Rgb kFaint = reports::kGreyText;

constexpr float kHeadingSize = 12.5f;
// Room a heading wants below it before it may start a section: its own line and the first line under it.
constexpr float kHeadingRoom = 40;
// The package table: the track column, then the version and stems columns sharing what is left equally.
constexpr float kTrackColumnWidth = 130;
constexpr float kPackageShared = reports::kTextWidth - kTrackColumnWidth;

// The QC sheet's columns: 34, 12, 12, 27 and 15 per cent of the text width.
const std::array<TableColumn, 5> kQcColumns = {{
    {0, 169.66f, "File"},
    {169.66f, 59.88f, "From"},
    {229.54f, 59.88f, "To"},
    {289.42f, 134.73f, "Problem"},
    {424.15f, 74.85f, "Worst"},
}};

// There is no default case, so a compiler that checks switches can point out a status added later.
// Until it gets a colour of its own, such a status falls through to the faint grey of NotChecked.
Rgb status_colour(ReportStatus status) {
  switch (status) {
    case ReportStatus::Pass: return reports::kPassColour;
    case ReportStatus::Fail: return reports::kCritColour;
    case ReportStatus::Warn: return reports::kWarnColour;
    case ReportStatus::NotChecked: break;
  }
  return kFaint;
}

// A table cell holds one line: line breaks and tabs in a name become spaces.
std::string one_line(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    // The cast matters where char is signed: the bytes of a UTF-8 letter such as é (0xC3 0xA9)
    // would then be negative, count as below 0x20 and turn into spaces. Each control byte gives
    // one space, so a CR LF pair becomes two.
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = ' ';
  }
  return line;
}

void heading(PdfReport& doc, std::string_view text) {
  // The room is asked for before y moves, so that a heading isn't parted from what follows it. The
  // heading itself uses 32 of the 40 (22 above its text and 10 below), which leaves 8 towards the
  // first line.
  reports::pdf_need(doc, kHeadingRoom);
  doc.y += 22;
  reports::pdf_text(doc, reports::kLeftMargin, doc.y, text, PdfFont::HelveticaBold, kHeadingSize, doc.accent);
  doc.y += 10;
}

// What a result that wasn't measured rests on, in brackets after its evidence.
std::string_view pdf_tag(const RuleResult& result) {
  // Only literals are returned, so the view stays valid after the call. Each tag starts with a
  // space because it is set directly against the evidence.
  if (result.measured) return {};
  return result.rule == RuleId::Limiting ? " (a guess)" : " (from the name)";
}

void what_to_fix(PdfReport& doc, const PlainSummary& plain) {
  if (plain.files.empty()) return;
  heading(doc, "What to fix");
  for (const auto& file : plain.files) {
    reports::pdf_paragraph(doc, fmt::format("{}: {}", file.subject, file.verdict), 9.5f, kInk, 0);
    for (const auto& item : file.items) {
      // The item's kind isn't printed here as it is in the page's pill; the callout's colour
      // stands for it.
      reports::pdf_callout(doc, fmt::format("{} Where: {}. Fix: {}", item.what, item.where, item.fix),
                           status_colour(item_status(item)), 8.5f);
    }
  }
}

void the_spec(PdfReport& doc, const ReportTexts& t) {
  heading(doc, "The spec");
  // No else is needed: with no rules the loop below does nothing, and this sentence is all that
  // stands under the heading.
  if (t.rules.empty()) reports::pdf_paragraph(doc, kNoSpecRules, 9.5f, kMuted, 0);
  for (const auto& line : t.rules) reports::pdf_paragraph(doc, fmt::format("\u2022  {}", line), 9.5f, kInk, 0);
  if (!t.spec_notes.empty()) {
    doc.y += 3;
    reports::pdf_paragraph(doc, t.spec_notes, 9, kMuted, 0);
  }
  if (t.origin) {
    doc.y += 3;
    reports::pdf_paragraph(doc, fmt::format("Where this spec came from: {}", *t.origin), 9, kMuted, 0);
  }
}

void package(PdfReport& doc, const DeliveryReport& report, const ReportTexts& t) {
  if (!t.shows_package) return;
  heading(doc, "Package");
  // The one added is the stems column, which also keeps the divisor above zero when there are no
  // version columns. The QC columns add up to a text width of 499, which leaves 369 to share:
  // three versions give 369 / 4 = 92.25 each, starting at 130, 222.25 and 314.5, with the stems at
  // 406.75 and ending at 499.
  const float width = kPackageShared / static_cast<float>(t.columns.size() + 1);
  std::vector<TableColumn> columns = {{0, kTrackColumnWidth, "Track"}};
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    columns.push_back(
        {kTrackColumnWidth + static_cast<float>(i) * width, width, std::string(display_name(t.columns[i]))});
  }
  columns.push_back({kTrackColumnWidth + static_cast<float>(t.columns.size()) * width, width, "Stems"});
  reports::pdf_table_header(doc, columns);

  for (const auto& track : report.tracks) {
    // The cells must follow the order and number of `columns`: the track, one for each of
    // t.columns, then exactly one for the stems from the three branches below.
    std::vector<TableCell> cells = {{one_line(track.track), PdfFont::HelveticaBold, kInk}};
    for (const VersionKind kind : t.columns) {
      const PackageCell cell = version_cell(report, track, kind);
      cells.push_back({std::string(cell.text), PdfFont::Helvetica, status_colour(cell.status)});
    }
    if (!track.stems.empty()) {
      cells.push_back({std::to_string(track.stems.size()), PdfFont::Helvetica, kInk});
    } else if (report.spec.require_stems) {
      cells.push_back({"Missing", PdfFont::Helvetica, reports::kCritColour});
    } else {
      cells.push_back({std::string(kNothingAsked), PdfFont::Helvetica, kFaint});
    }
    reports::pdf_table_row(doc, columns, cells);
  }
}

void null_tests(PdfReport& doc, const DeliveryReport& report) {
  if (report.null_tests.empty()) return;
  heading(doc, "Null tests");
  for (const auto& test : report.null_tests) {
    const auto& result = test.result;
    std::string line = fmt::format("{}: {} stems against {}: {} (limit {:.0f} dB).", test.track, result.stems.size(),
                                   result.mix, residual_text(result), result.limit_db);
    for (const auto& note : result.notes) line += " " + note;
    reports::pdf_callout(doc, line, status_colour(null_test_status(result)), 9);
  }
}

void qc_sheet(PdfReport& doc, const ReportTexts& t) {
  if (t.qc_rows.empty()) return;
  heading(doc, "QC sheet: where the problems are");
  // Header and rows share kQcColumns, where each offset is the one before plus its width (169.66 +
  // 59.88 = 229.54); changing one width means moving all the columns after it.
  reports::pdf_table_header(doc, kQcColumns);
  for (const auto& [result, span] : t.qc_rows) {
    // Only the problem's cell takes the colour of the result; the others stay in ink. The subject
    // and the worst figure are free texts, hence one_line.
    const std::array<TableCell, 5> cells = {{
        {one_line(result->subject), PdfFont::Helvetica, kInk},
        {clock_text(span->start_secs), PdfFont::Helvetica, kInk},
        {clock_text(span->end_secs), PdfFont::Helvetica, kInk},
        {std::string(span_kind_word(span->kind)), PdfFont::Helvetica, status_colour(result_status(*result))},
        {one_line(span->worst), PdfFont::Helvetica, kInk},
    }};
    reports::pdf_table_row(doc, kQcColumns, cells);
  }
  if (t.qc_rows_past > 0) reports::pdf_paragraph(doc, qc_sheet_more_text(t.qc_rows_past), 9, kMuted, 0);
}

void every_rule(PdfReport& doc, const ReportTexts& t) {
  heading(doc, "Every rule");
  for (const RuleResult* result : t.results) {
    reports::pdf_callout(
        doc,
        fmt::format("{}  \u00b7  {} ({})  \u00b7  {}: expected {}; measured {}. {}{}", report_outcome_word(*result),
                    display_name(result->rule), display_name(result->severity), result->subject, result->expected,
                    result->found, result->evidence, pdf_tag(*result)),
        status_colour(result_status(*result)), 8.5f);
  }
}

}  // namespace

std::string delivery_report_pdf(const DeliveryReport& report, const reports::Branding& branding,
                                std::string_view checked) {
  const ReportTexts t = report_texts(report, branding, checked);
  // The footers name the report before the folder; the document's own title the folder first, as a file list
  // shows it.
  PdfReport doc = reports::new_pdf_report(
      reports::report_subtitle_text(branding, fmt::format("{}: {}", t.title, t.folder)), branding);
  reports::pdf_brand_header(doc, branding, t.title, t.subtitle);
  doc.y += 8;

  reports::pdf_callout(doc, t.verdict, status_colour(verdict_status(report.counts)), 11);
  // Failures that only count as warnings go under Warnings, not Failed: with fail 1, warn 2 and
  // fail_warning_only 3 the boxes read Failed 1 and Warnings 5. Files counts the delivery's files
  // while the other four come from report.counts, so they needn't add up to it.
  const std::array<reports::SummaryBox, 5> boxes = {{
      {"Files", std::to_string(report.files.size())},
      {"Passed", std::to_string(report.counts.pass)},
      {"Failed", std::to_string(report.counts.fail)},
      {"Warnings", std::to_string(report.counts.warn + report.counts.fail_warning_only)},
      {"Couldn't measure", std::to_string(report.counts.not_checked)},
  }};
  reports::pdf_summary_boxes(doc, boxes);
  for (const auto& note : report.notes) reports::pdf_paragraph(doc, note, 9, kMuted, 0);

  what_to_fix(doc, report.plain);
  the_spec(doc, t);
  package(doc, report, t);
  null_tests(doc, report);
  qc_sheet(doc, t);
  every_rule(doc, t);
  // The document is moved from here, so everything that draws on it has to come before this call.
  return reports::finish_pdf_report(std::move(doc), branding, kReportClosingNote,
                                    fmt::format("{}: {}", t.folder, t.title));
}

}  // namespace vorn::delivery
