/*
 * Writes a finished delivery report as an HTML page and as a PDF. Both forms first call
 * `texts_of`, which settles the wording, the version columns and the row order once, so that they
 * agree. The page is then built by helpers that append to one string, the PDF by calls on a
 * `TextPdf`, and the order of the calls is the order of the sections. Names, notes and other free
 * text pass through `html_escape` in the page's sections and through `one_line` in the PDF.
 * `ReportTexts` points into the report's results, so the report must stay alive and unchanged
 * until the document is done.
 */
#include "core/delivery/report_html.hpp"

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <optional>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/delivery/spec_text.hpp"
#include "core/delivery/verdict.hpp"
#include "core/delivery/words.hpp"
#include "core/formats/text_pdf.hpp"
#include "core/reports/html.hpp"

namespace vorn::delivery {

using reports::html_escape;

namespace {

constexpr std::string_view kDefaultTitle = "Delivery report";
constexpr std::string_view kNoRules = "This spec has no rules.";
// A cell of the package table when the spec asks for nothing there and nothing was found: an en dash.
constexpr std::string_view kNothingAsked = "\u2013";
constexpr std::size_t kMostQcRows = 400;

// This list sets the order of the version columns from left to right. A kind that isn't in it
// can't get a column, so a new `VersionKind` has to be added here and the array's size raised with
// it.
constexpr std::array<VersionKind, 10> kVersionKinds = {
    VersionKind::FullMix,  VersionKind::Instrumental, VersionKind::Underscore, VersionKind::Clean,
    VersionKind::Explicit, VersionKind::ACappella,    VersionKind::Cut60,      VersionKind::Cut30,
    VersionKind::Cut15,    VersionKind::Alternate,
};

// How a result, a cell or a finding is marked; the names are the style sheet's classes.
enum class Status { Pass, Fail, Warn, NotChecked };

std::string_view status_class(Status status) {
  switch (status) {
    case Status::Pass: return "pass";
    case Status::Fail: return "fail";
    case Status::Warn: return "warn";
    case Status::NotChecked: return "notChecked";
  }
  // Reached only by a value that is none of the enumerators. The switch has no default case, so a
  // compiler can still warn when a new enumerator is left out.
  return "notChecked";
}

// A failure of a rule the spec lets off with a warning is shown as a warning: it doesn't fail the delivery.
Status status_of(const RuleResult& result) {
  switch (result.outcome) {
    case Outcome::Pass: return Status::Pass;
    case Outcome::Fail: return result.severity == RuleSeverity::WarningOnly ? Status::Warn : Status::Fail;
    case Outcome::Warn: return Status::Warn;
    case Outcome::NotChecked: return Status::NotChecked;
  }
  return Status::NotChecked;
}

// The reports name a warning-only failure as such, where the other documents say "Fail" and give the severity.
std::string_view report_outcome_word(const RuleResult& result) {
  if (result.outcome == Outcome::Fail && result.severity == RuleSeverity::WarningOnly) return "Fail (warning only)";
  return outcome_word(result.outcome);
}

// Only the exact word "warning" marks a warning; any other kind that doesn't block couldn't be measured.
Status item_status(const PlainItem& item) {
  if (item.blocks) return Status::Fail;
  return item.kind == "warning" ? Status::Warn : Status::NotChecked;
}

// A test without a verdict (a silent mix, no limit) couldn't be judged.
Status null_test_status(const audio::NullResult& result) {
  if (!result.passed) return Status::NotChecked;
  return *result.passed ? Status::Pass : Status::Fail;
}

// `text` is only a view, so it must point at text that outlives the cell, as the literals and
// constants used by `version_cell` do.
struct Cell {
  std::string_view text;
  Status status;
};

// The first version of that kind found for the track decides; a kind the spec doesn't ask for is never missing.
Cell version_cell(const DeliveryReport& report, const TrackVersions& track, VersionKind kind) {
  const auto found = std::find_if(track.found.begin(), track.found.end(),
                                  [kind](const FoundVersion& version) { return version.kind == kind; });
  if (found != track.found.end()) {
    // Low confidence is the one level shown as doubtful. A kind that was found counts here even if
    // the spec didn't ask for it, since the spec is looked at only afterwards.
    return found->confidence == lexicon::Confidence::Low ? Cell{"Probably", Status::Warn} : Cell{"Yes", Status::Pass};
  }
  const auto& asked = report.spec.versions;
  if (std::find(asked.begin(), asked.end(), kind) != asked.end()) return {"Missing", Status::Fail};
  // In the package table this happens only when the spec lists no versions, because the columns
  // are otherwise exactly the asked ones. If one of two tracks has an instrumental, the column
  // exists for both, and the other track gets the dash.
  return {kNothingAsked, Status::NotChecked};
}

// Zero takes the plural too: "0 files", "1 file", "2 files".
std::string_view plural(std::size_t count) { return count == 1 ? "" : "s"; }

std::string residual_text(const audio::NullResult& result) {
  // One decimal is kept, so a residual of -52.34 reads "-52.3 dB left over". Without a residual
  // there is no number to show, and the text says the mix was silent.
  return result.residual_db ? fmt::format("{:.1f} dB left over", *result.residual_db) : std::string("silent mix");
}

// What a result that wasn't measured rests on: master limiting is a guess from the peaks, every other such
// result comes from a file's name. The page shows it as a tag, the PDF in brackets; a measured result has none.
std::string page_tag(const RuleResult& result) {
  if (result.measured) return {};
  return fmt::format(" <span class=\"tag\">{}</span>", result.rule == RuleId::Limiting ? "A guess" : "From the name");
}

std::string_view pdf_tag(const RuleResult& result) {
  if (result.measured) return {};
  return result.rule == RuleId::Limiting ? " (a guess)" : " (from the name)";
}

// Everything both forms show, worked out once.
struct ReportTexts {
  std::string title;
  std::string folder;
  std::string subtitle;
  std::string verdict;
  std::vector<std::string> rules;
  std::string spec_notes;
  std::optional<std::string> origin;
  std::vector<VersionKind> columns;
  bool shows_package = false;
  // The pointers lead into the report's own `results` and their `spans`. Copying this struct
  // doesn't copy the results, and changing those vectors would leave the pointers dangling.
  std::vector<std::pair<const RuleResult*, const Span*>> qc_rows;
  std::vector<const RuleResult*> results;
};

ReportTexts texts_of(const DeliveryReport& report, const reports::Branding& branding, std::string_view checked) {
  ReportTexts t;
  t.title = std::string(trim_unicode_space(branding.title));
  // The title was trimmed first, so one made of spaces alone also falls back to the default.
  if (t.title.empty()) t.title = kDefaultTitle;
  t.folder = delivery_folder_name(report);
  t.subtitle = spec_title_text(report, checked);
  t.verdict = check_verdict_text(report);
  t.rules = spec_rules_text(report.spec);
  t.spec_notes = std::string(trim_unicode_space(report.spec.notes));
  if (report.spec.origin) t.origin = spec_origin_text(*report.spec.origin);
  t.columns = report_version_columns(report);
  // Tracks alone aren't enough: when no version was asked for or found there are no columns, and
  // the table is left out even if the tracks have stems.
  t.shows_package = !report.tracks.empty() && !t.columns.empty();
  t.qc_rows = qc_sheet_rows(report.results);
  t.results = results_in_report_order(report.results);
  return t;
}

// ---- The page -------------------------------------------------------------------------------------------------------

void append_what_to_fix(std::string& page, const PlainSummary& plain) {
  // The heading is written only when there is something under it; `delivery_report_pdf` makes the
  // same test before its own heading.
  if (plain.files.empty()) return;
  page += "<h2>What to fix</h2>";
  for (const auto& file : plain.files) {
    page += fmt::format("<h3 class=\"mono\">{}</h3><p><b>{}</b></p><ul>", html_escape(file.subject),
                        html_escape(file.verdict));
    for (const auto& item : file.items) {
      // The pill's text is the item's own `kind`, while its class comes from `item_status`, which
      // looks at `blocks` first: a blocking item is marked as a failure whatever its kind says.
      // The full stop after `where` is added here, but none is added after `what` or `fix`.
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
  if (t.rules.empty()) {
    page += fmt::format("<p class=\"muted\">{}</p>", kNoRules);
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
  // This return also skips the line about loose stems at the end, which is only ever shown under
  // the table.
  if (!t.shows_package) return;
  page += "<h2>Package</h2><table><thead><tr><th>Track</th>";
  for (const VersionKind kind : t.columns) page += fmt::format("<th>{}</th>", display_name(kind));
  page += "<th>Stems</th></tr></thead><tbody>";
  for (const auto& track : report.tracks) {
    page += fmt::format("<tr><td>{}</td>", html_escape(track.track));
    for (const VersionKind kind : t.columns) {
      const Cell cell = version_cell(report, track, kind);
      page += fmt::format("<td><span class=\"pill {}\">{}</span></td>", status_class(cell.status), cell.text);
    }
    // The number of stems is shown whether or not the spec requires them. Only a track with none
    // can read "Missing", and only when `require_stems` is set.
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
    // The limit is rounded to whole decibels while the residual keeps one decimal, so a limit of
    // -49.6 reads "-50 dB". The class comes from the verdict itself, not from these rounded
    // numbers.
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
  // Each span has its own row, so a result with three problem places takes three rows with the
  // same file name.
  for (const auto& [result, span] : t.qc_rows) {
    page += fmt::format(
        "<tr><td class=\"mono\">{}</td><td class=\"mono\">{}</td><td class=\"mono\">{}</td><td>{}</td><td>{}</td>"
        "</tr>",
        html_escape(result->subject), clock_text(span->start_secs), clock_text(span->end_secs),
        span_kind_word(span->kind), html_escape(span->worst));
  }
  page += "</tbody></table>";
}

void append_every_rule(std::string& page, const ReportTexts& t) {
  page +=
      "<h2>Every rule</h2><table><thead><tr><th>Result</th><th>Rule</th><th>File or track</th><th>Expected</th>"
      "<th>Measured</th><th>Why</th></tr></thead><tbody>";
  for (const RuleResult* result : t.results) {
    // Class and word are chosen separately: a failure of a warning-only rule gets the class `warn`
    // but reads "Fail (warning only)". `page_tag` returns finished HTML and so goes in unescaped,
    // after the escaped evidence.
    page += fmt::format(
        "<tr><td><span class=\"pill {}\">{}</span></td><td>{}<br><span class=\"muted\">{}</span></td>"
        "<td class=\"mono\">{}</td><td>{}</td><td>{}</td><td>{}{}</td></tr>",
        status_class(status_of(*result)), report_outcome_word(*result), display_name(result->rule),
        display_name(result->severity), html_escape(result->subject), html_escape(result->expected),
        html_escape(result->found), html_escape(result->evidence), page_tag(*result));
  }
  page += "</tbody></table>";
}

// ---- The PDF --------------------------------------------------------------------------------------------------------

// A PDF line holds no line breaks or tabs: each control character becomes a space.
std::string one_line(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    // The cast matters where `char` is signed: the bytes of a UTF-8 character such as "·" (C2 B7)
    // would be negative, count as less than 0x20 and be blanked. Replacing byte for byte keeps the
    // length, so a CR LF pair becomes two spaces.
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = ' ';
  }
  return line;
}

constexpr double kHeadingSize = 12.5;

// Unlike `append_package`, this writes its heading without testing whether the section is wanted.
// `delivery_report_pdf` tests that first, as it does for `pdf_null_tests`.
void pdf_package(formats::TextPdf& pdf, const DeliveryReport& report, const ReportTexts& t) {
  pdf.heading("Package", kHeadingSize);
  for (const auto& track : report.tracks) {
    std::string row = track.track;
    for (const VersionKind kind : t.columns) {
      row += fmt::format(" \u00b7 {}: {}", display_name(kind), version_cell(report, track, kind).text);
    }
    // The same choice as the stems cell in `append_package`; a change to one has to be made in the
    // other, or the two forms disagree.
    const std::string stems = !track.stems.empty()        ? std::to_string(track.stems.size())
                              : report.spec.require_stems ? std::string("Missing")
                                                          : std::string(kNothingAsked);
    row += fmt::format(" \u00b7 Stems: {}", stems);
    pdf.paragraph(one_line(row), 8.5);
  }
}

void pdf_null_tests(formats::TextPdf& pdf, const DeliveryReport& report) {
  pdf.heading("Null tests", kHeadingSize);
  for (const auto& test : report.null_tests) {
    const auto& result = test.result;
    std::string line = fmt::format("{}: {} stems against {}: {} (limit {:.0f} dB).", test.track, result.stems.size(),
                                   result.mix, residual_text(result), result.limit_db);
    for (const auto& note : result.notes) line += " " + note;
    pdf.paragraph(one_line(line));
  }
}

}  // namespace

// When the spec lists versions, the columns are exactly those, whether found or not, and other
// versions that turned up get none. When it lists none, a kind gets a column if at least one track
// has it.
std::vector<VersionKind> report_version_columns(const DeliveryReport& report) {
  const auto asked = [&report](VersionKind kind) {
    return std::find(report.spec.versions.begin(), report.spec.versions.end(), kind) != report.spec.versions.end();
  };
  const auto found = [&report](VersionKind kind) {
    return std::any_of(report.tracks.begin(), report.tracks.end(), [kind](const TrackVersions& track) {
      return std::any_of(track.found.begin(), track.found.end(),
                         [kind](const FoundVersion& version) { return version.kind == kind; });
    });
  };
  std::vector<VersionKind> columns;
  // Walking the fixed list instead of the spec's own gives one order and no repeats: a spec
  // listing `Cut30`, `FullMix`, `Cut30` gives the columns `FullMix`, `Cut30`.
  for (const VersionKind kind : kVersionKinds) {
    if (report.spec.versions.empty() ? found(kind) : asked(kind)) columns.push_back(kind);
  }
  return columns;
}

// Failures come first, then warnings, then what wasn't checked, then passes. The returned pointers
// lead into `results`, which must outlive them.
std::vector<const RuleResult*> results_in_report_order(std::span<const RuleResult> results) {
  const auto rank = [](Outcome outcome) {
    switch (outcome) {
      case Outcome::Fail: return 0;
      case Outcome::Warn: return 1;
      case Outcome::NotChecked: return 2;
      case Outcome::Pass: return 3;
    }
    return 3;
  };
  std::vector<const RuleResult*> ordered;
  ordered.reserve(results.size());
  for (const auto& result : results) ordered.push_back(&result);
  // The sort must be stable to keep the recorded order within an outcome: Pass, Fail A,
  // NotChecked, Fail B becomes Fail A, Fail B, NotChecked, Pass. It ranks the raw outcome, not
  // `status_of`, so a warning-only failure stands among the failures.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [&rank](const RuleResult* a, const RuleResult* b) { return rank(a->outcome) < rank(b->outcome); });
  return ordered;
}

std::vector<std::pair<const RuleResult*, const Span*>> qc_sheet_rows(std::span<const RuleResult> results) {
  std::vector<std::pair<const RuleResult*, const Span*>> rows;
  for (const auto& result : results) {
    // Spans of a passed result aren't listed, but those of a warning or of a result that wasn't
    // checked are.
    if (result.outcome == Outcome::Pass) continue;
    for (const auto& span : result.spans) rows.emplace_back(&result, &span);
  }
  // Subjects in byte order ("B.wav" before "a.wav"), starts in the total order of doubles.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    if (const auto by_subject = a.first->subject.compare(b.first->subject); by_subject != 0) return by_subject < 0;
    // A plain `<` gives no valid ordering once a start is NaN, and sorting with it would be
    // undefined behaviour; `std::strong_order` places every double. Rows with the same subject and
    // start keep the order of their results.
    return std::strong_order(a.second->start_secs, b.second->start_secs) < 0;
  });
  // The cut comes after the sort, so of 450 rows the 50 last by subject and time are dropped, not
  // the 50 recorded last.
  if (rows.size() > kMostQcRows) rows.resize(kMostQcRows);
  return rows;
}

std::string delivery_report_html(const DeliveryReport& report, const reports::Branding& branding,
                                 std::string_view checked) {
  const ReportTexts t = texts_of(report, branding, checked);
  std::string page = reports::html_head(fmt::format("{} \u2014 {}", t.folder, t.title), branding);
  page += reports::html_brand_header(branding, t.title, t.subtitle);
  // The banner's class depends on `counts.fail` alone. Warnings and warning-only failures are
  // counted apart, so without other failures they leave it at `pass`.
  page += fmt::format("<div class=\"verdict {}\"><b>{}</b><br><span class=\"muted\">{} \u00b7 {} file{}</span></div>",
                      report.counts.fail > 0 ? "fail" : "pass", html_escape(t.verdict), counts_text(report.counts),
                      report.files.size(), plural(report.files.size()));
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

// The plain-text layout of the report: the sections of the page, with the notes before "What to fix", as headings
// and wrapped paragraphs; each row of the package table and of the QC sheet becomes one line.
std::string delivery_report_pdf(const DeliveryReport& report, const reports::Branding& branding,
                                std::string_view checked) {
  const ReportTexts t = texts_of(report, branding, checked);
  formats::TextPdf pdf(one_line(reports::report_subtitle_text(branding, fmt::format("{}: {}", t.title, t.folder))));

  const auto name = trim_unicode_space(branding.name);
  const auto contact = trim_unicode_space(branding.contact);
  // A blank name, contact, intro or footer is left out with its line; only the title has a default
  // to fall back on.
  if (!name.empty()) pdf.heading(one_line(name), 12);
  if (!contact.empty()) pdf.paragraph(one_line(contact), 8.5);
  pdf.heading(one_line(t.title), 22);
  pdf.paragraph(one_line(t.subtitle), 10);
  if (const auto intro = trim_unicode_space(branding.intro); !intro.empty()) pdf.paragraph(one_line(intro), 10);
  pdf.gap(8);

  pdf.paragraph(one_line(t.verdict), 11);
  // Warning-only failures are added to the warnings here: with `warn` at 2 and `fail_warning_only`
  // at 1 the line says "Warnings: 3", though that failure still reads "Fail (warning only)" under
  // "Every rule".
  pdf.paragraph(
      fmt::format("Files: {} \u00b7 Passed: {} \u00b7 Failed: {} \u00b7 Warnings: {} \u00b7 Couldn't measure: {}",
                  report.files.size(), report.counts.pass, report.counts.fail,
                  report.counts.warn + report.counts.fail_warning_only, report.counts.not_checked));
  for (const auto& note : report.notes) pdf.paragraph(one_line(note));

  if (!report.plain.files.empty()) {
    pdf.heading("What to fix", kHeadingSize);
    for (const auto& file : report.plain.files) {
      pdf.paragraph(one_line(fmt::format("{}: {}", file.subject, file.verdict)), 9.5);
      for (const auto& item : file.items) {
        pdf.paragraph(one_line(fmt::format("{} Where: {}. Fix: {}", item.what, item.where, item.fix)), 8.5, 10);
      }
    }
  }

  pdf.heading("The spec", kHeadingSize);
  // No `else` is needed, since the loop that follows does nothing when there are no rules.
  if (t.rules.empty()) pdf.paragraph(kNoRules, 9.5);
  for (const auto& line : t.rules) pdf.paragraph(one_line(fmt::format("\u2022  {}", line)), 9.5);
  if (!t.spec_notes.empty()) {
    pdf.gap(3);
    pdf.paragraph(one_line(t.spec_notes));
  }
  if (t.origin) {
    pdf.gap(3);
    pdf.paragraph(one_line(fmt::format("Where this spec came from: {}", *t.origin)));
  }

  if (t.shows_package) pdf_package(pdf, report, t);
  if (!report.null_tests.empty()) pdf_null_tests(pdf, report);
  if (!t.qc_rows.empty()) {
    pdf.heading("QC sheet: where the problems are", kHeadingSize);
    for (const auto& [result, span] : t.qc_rows) {
      // `one_line` runs over the finished row, so a line break in the subject or in `worst` can't
      // split it.
      pdf.paragraph(one_line(fmt::format("{} \u00b7 {}\u2013{} \u00b7 {} \u00b7 {}", result->subject,
                                         clock_text(span->start_secs), clock_text(span->end_secs),
                                         span_kind_word(span->kind), span->worst)),
                    8.5);
    }
  }

  pdf.heading("Every rule", kHeadingSize);
  for (const RuleResult* result : t.results) {
    // `pdf_tag` brings its own leading space, so a limiting result that wasn't measured ends with
    // its evidence and then " (a guess)", while a measured one ends with the evidence.
    pdf.paragraph(
        one_line(fmt::format("{}  \u00b7  {} ({})  \u00b7  {}: expected {}; measured {}. {}{}",
                             report_outcome_word(*result), display_name(result->rule), display_name(result->severity),
                             result->subject, result->expected, result->found, result->evidence, pdf_tag(*result))),
        8.5);
  }

  pdf.gap(10);
  if (const auto footer = trim_unicode_space(branding.footer); !footer.empty()) {
    pdf.paragraph(one_line(footer), 9.5);
    pdf.gap(4);
  }
  pdf.paragraph(kReportClosingNote, 8);
  // The credit needs both the switch and some branding: with empty branding it isn't printed even
  // if `credit_vorn` is on.
  if (branding.credit_vorn && !reports::branding_is_empty(branding)) pdf.paragraph("Prepared with Vorn Audio.", 8);
  // `finish` is called on `pdf` as an rvalue, which gives the object up, so everything the
  // document holds must have been added before this line.
  return std::move(pdf).finish();
}

}  // namespace vorn::delivery
