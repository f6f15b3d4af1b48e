/*
 * Builds the page front to back as one growing string, which each append_ helper extends in place
 * with its own section. Wording and row lists come ready made from report_texts and the colours
 * from status_class, so the helpers mostly place and escape. A section with nothing to show is
 * left out with its heading, except the spec and the full rule table, which are on each page. The
 * helpers put subjects, evidence and other free texts through html_escape; fixed words, counts and
 * clock times go in as they stand, so they must hold no markup characters.
 */
#include "core/documents/report_html.hpp"

#include <string>

#include <fmt/format.h>

#include "core/reports/html.hpp"
#include "core/verdict/words.hpp"

namespace vorn::delivery {

using reports::html_escape;

namespace {

// Zero takes the plural: 0 gives "0 files", 1 gives "1 file" and 2 gives "2 files".
std::string_view plural(std::size_t count) { return count == 1 ? "" : "s"; }

// What a result that wasn't measured rests on: master limiting is a guess from the peaks, every other such
// result comes from a file's name. A measured result has no tag.
std::string page_tag(const RuleResult& result) {
  if (result.measured) return {};
  // The tag opens with a space because append_every_rule sets it directly against the evidence. It
  // is markup already, so passing it through html_escape there would show the span as text.
  return fmt::format(" <span class=\"tag\">{}</span>", result.rule == RuleId::Limiting ? "A guess" : "From the name");
}

void append_what_to_fix(std::string& page, const PlainSummary& plain) {
  if (plain.files.empty()) return;
  page += "<h2>What to fix</h2>";
  for (const auto& file : plain.files) {
    page += fmt::format("<h3 class=\"mono\">{}</h3><p><b>{}</b></p><ul>", html_escape(file.subject),
                        html_escape(file.verdict));
    for (const auto& item : file.items) {
      // The full stop after the place is added here, the one after the fix is not: a place of
      // "0:10 to 0:12" reads "Where: 0:10 to 0:12.", and a place ending in its own full stop would
      // show two.
      page += fmt::format(
          "<li><span class=\"pill {}\">{}</span> {} <span class=\"muted\">Where: {}.</span> <b>Fix:</b> {}</li>",
          status_class(item_status(item)), html_escape(item.kind), html_escape(item.what), html_escape(item.where),
          html_escape(item.fix));
    }
    page += "</ul>";
  }
}

void append_spec(std::string& page, const ReportTexts& t) {
  page += "<h2>The spec</h2>";
  // The heading is already out, so a spec without rules says so in words under it.
  if (t.rules.empty()) {
    page += fmt::format("<p class=\"muted\">{}</p>", kNoSpecRules);
  } else {
    page += "<ul>";
    for (const auto& line : t.rules) page += fmt::format("<li>{}</li>", html_escape(line));
    page += "</ul>";
  }
  if (!t.spec_notes.empty()) page += fmt::format("<p class=\"muted\">{}</p>", html_escape(t.spec_notes));
  if (t.origin) {
    page += fmt::format("<p class=\"muted\"><b>Where this spec came from:</b> {}</p>", html_escape(*t.origin));
  }
}

void append_package(std::string& page, const DeliveryReport& report, const ReportTexts& t) {
  if (!t.shows_package) return;
  page += "<h2>Package</h2><table><thead><tr><th>Track</th>";
  // Head and rows walk the same t.columns in the same order, which keeps each cell under its
  // version. Three versions make five cells a row: the track, the three versions and the stems.
  for (const VersionKind kind : t.columns) page += fmt::format("<th>{}</th>", display_name(kind));
  page += "<th>Stems</th></tr></thead><tbody>";
  for (const auto& track : report.tracks) {
    page += fmt::format("<tr><td>{}</td>", html_escape(track.track));
    for (const VersionKind kind : t.columns) {
      const PackageCell cell = version_cell(report, track, kind);
      page += fmt::format("<td><span class=\"pill {}\">{}</span></td>", status_class(cell.status), cell.text);
    }
    // Stems that are there win over the requirement: four stems show 4 either way. Only a track
    // with none tells the two cases apart, as Missing when the spec requires stems and as
    // kNothingAsked otherwise.
    if (!track.stems.empty()) {
      page += fmt::format("<td>{}</td></tr>", track.stems.size());
    } else if (report.spec.require_stems) {
      page += "<td><span class=\"pill fail\">Missing</span></td></tr>";
    } else {
      page += fmt::format("<td>{}</td></tr>", kNothingAsked);
    }
  }
  page += "</tbody></table>";
  if (!report.loose_stems.empty()) {
    page += fmt::format("<p class=\"muted\">{} stem{} didn't match a track by name.</p>", report.loose_stems.size(),
                        plural(report.loose_stems.size()));
  }
}

void append_null_tests(std::string& page, const DeliveryReport& report) {
  if (report.null_tests.empty()) return;
  page += "<h2>Null tests</h2>";
  for (const auto& test : report.null_tests) {
    const auto& result = test.result;
    // The limit is rounded to whole decibels for reading, so -59.6 shows as -60; the colour is
    // taken from the result itself, not from the rounded figure.
    page += fmt::format("<div class=\"f {}\"><b>{}</b>: {} stems against {}: {} (limit {:.0f} dB).",
                        status_class(null_test_status(result)), html_escape(test.track), result.stems.size(),
                        html_escape(result.mix), residual_text(result), result.limit_db);
    for (const auto& note : result.notes) page += " " + html_escape(note);
    page += "</div>";
  }
}

void append_qc_sheet(std::string& page, const ReportTexts& t) {
  if (t.qc_rows.empty()) return;
  page +=
      "<h2>QC sheet: where the problems are</h2><table><thead><tr><th>File</th><th>From</th><th>To</th>"
      "<th>Problem</th><th>Worst</th></tr></thead><tbody>";
  for (const auto& [result, span] : t.qc_rows) {
    page += fmt::format(
        "<tr><td class=\"mono\">{}</td><td class=\"mono\">{}</td><td class=\"mono\">{}</td><td>{}</td><td>{}</td>"
        "</tr>",
        html_escape(result->subject), clock_text(span->start_secs), clock_text(span->end_secs),
        span_kind_word(span->kind), html_escape(span->worst));
  }
  page += "</tbody></table>";
  if (t.qc_rows_past > 0) page += fmt::format("<p class=\"muted\">{}</p>", qc_sheet_more_text(t.qc_rows_past));
}

void append_every_rule(std::string& page, const ReportTexts& t) {
  page +=
      "<h2>Every rule</h2><table><thead><tr><th>Result</th><th>Rule</th><th>File or track</th><th>Expected</th>"
      "<th>Measured</th><th>Why</th></tr></thead><tbody>";
  for (const RuleResult* result : t.results) {
    // The word and the colour are both taken from the whole result, where the CSV's outcome_word
    // sees the outcome alone.
    page += fmt::format(
        "<tr><td><span class=\"pill {}\">{}</span></td><td>{}<br><span class=\"muted\">{}</span></td>"
        "<td class=\"mono\">{}</td><td>{}</td><td>{}</td><td>{}{}</td></tr>",
        status_class(result_status(*result)), report_outcome_word(*result), display_name(result->rule),
        display_name(result->severity), html_escape(result->subject), html_escape(result->expected),
        html_escape(result->found), html_escape(result->evidence), page_tag(*result));
  }
  page += "</tbody></table>";
}

}  // namespace

std::string delivery_report_html(const DeliveryReport& report, const reports::Branding& branding,
                                 std::string_view checked) {
  const ReportTexts t = report_texts(report, branding, checked);
  std::string page = reports::html_head(fmt::format("{} \u2014 {}", t.folder, t.title), branding);
  page += reports::html_brand_header(branding, t.title, t.subtitle);
  page += fmt::format("<div class=\"verdict {}\"><b>{}</b><br><span class=\"muted\">{} \u00b7 {} file{}</span></div>",
                      status_class(verdict_status(report.counts)), html_escape(t.verdict), counts_text(report.counts),
                      report.files.size(), plural(report.files.size()));
  // The calls from here on run in page order, so moving one moves its section.
  append_what_to_fix(page, report.plain);
  for (const auto& note : report.notes) page += fmt::format("<p class=\"muted\">{}</p>", html_escape(note));
  append_spec(page, t);
  append_package(page, report, t);
  append_null_tests(page, report);
  append_qc_sheet(page, t);
  append_every_rule(page, t);
  page += reports::html_brand_footer(branding, kReportClosingNote);
  return page;
}

}  // namespace vorn::delivery
