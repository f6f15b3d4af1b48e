/*
 * Renders a build plan as a report, once as an HTML page and once as a PDF. Both renderers start
 * from `values_of`, which words the shared facts, and then go through the same sections: facts,
 * opening steps, tracks, checks, what was left out, closing note. The page grows as one string,
 * with plan text escaped where it is inserted. The PDF is drawn down a cursor, `doc.y`: its
 * helpers ask for room with `pdf_need`, step down, then draw at the new position.
 */
#include "core/session/report.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "core/base/text.hpp"
#include "core/lexicon/style.hpp"
#include "core/lexicon/tempo_key.hpp"
#include "core/reports/html.hpp"
#include "core/reports/pdf_layout.hpp"
#include "core/reports/text_metrics.hpp"
#include "core/review/stem_set.hpp"
#include "core/session/guide.hpp"

namespace vorn::session {

using reports::html_escape;
using reports::PdfFont;
using reports::PdfReport;

namespace {

namespace fs = std::filesystem;

// The leading space belongs to the suffix, so taking it off leaves no trailing blank on the
// project's name.
constexpr std::string_view kFolderSuffix = " (Vorn Audio)";
constexpr std::string_view kDefaultTitle = "Vorn Audio report";
constexpr std::string_view kNoProblems = "No problems found in the files delivered.";

// Everything the page and the PDF show, worked out once.
struct ReportValues {
  reports::Branding branding;  // the plan's, or an empty one (credit on)
  std::string project;
  std::string title;
  std::string subtitle;
  std::string tempo;
  std::string key;
  // Unescaped; the page escapes it before handing it to `note_text`.
  std::string source;
  std::string checked;  // ends with a space when not empty
  // Markup: the page inserts these as they are, the PDF passes them through `plain` first.
  std::vector<std::string> steps;
  // Its first step is a lead-in sentence, and numbering starts with the second.
  std::optional<ImportByHand> by_hand;
  std::vector<const review::Finding*> findings;  // critical first, the plan's order within a severity
  std::map<std::string, std::string> names;      // asset id to track name; a later item wins
};

// The result points into `plan.findings`, so the plan must outlive it and keep that vector
// unchanged.
ReportValues values_of(const daw::BuildPlan& plan, const fs::path& root) {
  ReportValues v;
  v.branding = plan.branding.value_or(reports::Branding{});
  v.project = report_project_name(plan.folder_name);
  v.title = lexicon::trim_white_space(v.branding.title);
  // A branding title of nothing but white space counts as none.
  if (v.title.empty()) v.title = kDefaultTitle;
  v.subtitle = fmt::format("Prepared for {} · {} · {} WAV", daw::daw_display_name(plan.daw),
                           review::rate_text(plan.sample_rate), audio::sample_format_words(plan.format));
  // Rounded to one decimal, and a whole number shows none: 92.46 gives "92.5 BPM", 128.04 gives
  // "128 BPM".
  v.tempo = plan.tempo ? fmt::format("{} BPM", std::round(*plan.tempo * 10.0f) / 10.0f) : "Not found";
  v.key = plan.key
              ? fmt::format("{} {}", plan.key->tonic, plan.key->mode == lexicon::KeyMode::Minor ? "minor" : "major")
              : "Not found";
  v.source = path_text(root);
  // `all_of` is true for an empty list, hence the first test. A single unverified item drops the
  // whole sentence.
  const bool all_verified = !plan.items.empty() && std::ranges::all_of(plan.items, &daw::BuildItem::verified);
  if (all_verified) {
    v.checked = fmt::format(
        "All {} files were checked after writing: copies match their originals byte for byte, conversions read back "
        "at the right rate, depth and length. ",
        plan.items.size());
  }
  v.steps = opening_steps(plan);
  v.by_hand = import_audio_text(plan);
  // Bound by reference, since the address of a loop copy would dangle.
  for (const auto& finding : plan.findings) v.findings.push_back(&finding);
  // The order rests on `Severity` comparing higher for worse findings; a stable sort keeps equal
  // ones in the plan's order.
  std::ranges::stable_sort(
      v.findings, [](const review::Finding* a, const review::Finding* b) { return a->severity > b->severity; });
  for (const auto& item : plan.items) v.names[item.asset_id] = item.name;
  return v;
}

// A session that has no file name gives empty text, not a placeholder.
std::string session_text(const daw::BuildPlan& plan) {
  return plan.session == daw::SessionKind::StemsFolder ? "Numbered stems to import" : plan.session_file.value_or("");
}

// A finding whose asset isn't among the plan's items still gets a subject to start its sentence.
std::string subject_of(const ReportValues& v, const review::Finding& finding) {
  const auto found = v.names.find(finding.asset_id);
  return found == v.names.end() ? std::string("A file") : found->second;
}

// The closing note explains these two words, so change them together.
std::string_view tag_of(const review::Finding& finding) { return finding.measured ? "Measured" : "Estimated"; }

bool is_conversion(const daw::BuildItem& item) {
  return std::holds_alternative<audio::convert_action::Convert>(item.action);
}

// Whatever isn't a `Convert` is reported as an exact copy, so a new kind of action needs its own
// branch here.
std::string change_text(const daw::BuildItem& item) {
  if (const auto* convert = std::get_if<audio::convert_action::Convert>(&item.action)) return convert->changes;
  return "Copied exactly";
}

std::string left_out_sentence(std::size_t n) {
  return fmt::format("{} set aside as copies or older versions. They're still in the original folder.",
                     n == 1 ? std::string("1 file") : fmt::format("{} files", n));
}

// The closing note, with the source folder as `source` gives it (escaped markup on the page, plain in the PDF).
std::string note_text(const ReportValues& v, std::string_view source) {
  // No space stands before "Nothing" because `checked` brings its own; with `checked` empty the
  // sentences still join properly.
  return fmt::format(
      "Made with Vorn Audio from {}. {}Nothing in the original folder was changed. Measured facts are read exactly "
      "from the audio; estimates come from listening.",
      source, v.checked);
}

// Turns a step's markup into text the PDF can draw, without tags.
std::string plain(std::string_view html) { return lexicon::trim_white_space(reports::html_to_text(html)); }

// The PDF's drawing, in points from the top of the page, as the page's sections lay it out.
namespace pdf {

constexpr float kX = reports::kLeftMargin;
constexpr float kStepSize = 9.5f;
constexpr float kRowSize = 8.5f;

// Asks for 40 points though the cursor moves 32 (22 and 10), which leaves a little room below the
// heading.
void section_heading(PdfReport& doc, std::string_view text) {
  reports::pdf_need(doc, 40);
  doc.y += 22;
  reports::pdf_text(doc, kX, doc.y, text, PdfFont::HelveticaBold, 12.5f, doc.accent);
  doc.y += 10;
}

void numbered_steps(PdfReport& doc, std::span<const std::string> steps) {
  for (std::size_t n = 0; n < steps.size(); ++n) {
    // Text starts 16 points in, so 483 is what remains of 499, the right edge of the track table's
    // last column (420 + 79).
    const auto lines = reports::wrap_text(plain(steps[n]), PdfFont::Helvetica, kStepSize, 483);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Room is asked for line by line, so a long step need not fit in one piece.
      reports::pdf_need(doc, 14);
      doc.y += 14;
      // The number goes on the first line; wrapped lines keep the same indent beneath it.
      if (i == 0) {
        reports::pdf_text(doc, kX, doc.y, fmt::format("{}.", n + 1), PdfFont::HelveticaBold, kStepSize,
                          reports::kSecondaryText);
      }
      reports::pdf_text(doc, kX + 16, doc.y, lines[i], PdfFont::Helvetica, kStepSize, reports::kDarkText);
    }
    doc.y += 3;
  }
}

void by_hand(PdfReport& doc, const ImportByHand& section) {
  reports::pdf_need(doc, 30);
  doc.y += 22;
  reports::pdf_text(doc, kX, doc.y, section.heading, PdfFont::HelveticaBold, 10, reports::kDarkText);
  doc.y += 4;
  // Guards both `front` and `subspan(1)` below, which need at least one step.
  if (section.steps.empty()) return;
  reports::pdf_paragraph(doc, plain(section.steps.front()), kStepSize, reports::kSecondaryText, 0);
  // The lead-in is skipped, so the second step is drawn as "1.".
  numbered_steps(doc, std::span(section.steps).subspan(1));
}

// Column offsets from the left margin; the header's widths are the cells' fitting widths.
constexpr std::array kColumns = {
    reports::TableColumn{0, 22, ""},         reports::TableColumn{22, 112, "Track"},
    reports::TableColumn{150, 82, "Group"},  reports::TableColumn{235, 136, "File"},
    reports::TableColumn{375, 42, "Length"}, reports::TableColumn{420, 79, "Change"},
};

// Takes off repeated prefixes too: "Audio/Audio/01 Kick.wav" becomes "01 Kick.wav". "Audio
// Files/Kick.wav" stays whole because the slash is part of the match. The page shows the full
// path.
std::string_view without_audio_folder(std::string_view file) {
  while (file.starts_with("Audio/")) file.remove_prefix(6);
  return file;
}

// Draws one row whose x positions are fixed numbers: the `kColumns` offsets plus 48, so Group at
// 150 is drawn at 198. The track name sits at 81, past the colour square that starts at 70. Move a
// column in both places, or the cells drift from their headings.
void track_row(PdfReport& doc, const daw::BuildPlan& plan, std::size_t index) {
  const daw::BuildItem& item = plan.items[index];
  // 17 is the row's whole height, 13 down to the text and 4 to the rule, so the row and its rule
  // stay together.
  reports::pdf_need(doc, 17);
  doc.y += 13;
  const float y = doc.y;
  reports::pdf_text(doc, kX, y, fmt::format("{}", index + 1), PdfFont::Helvetica, kRowSize, reports::kGreyText);
  // group_colour always gives "#RRGGBB"; the fallback is only there to keep the row drawable.
  const auto swatch = parse_hex_colour(lexicon::group_colour(plan.style, item.group));
  // y grows downwards, so starting 7 above the baseline sets the 7-point square on it.
  reports::pdf_fill_rect(doc, 70, y - 7, 7, 7, swatch.value_or(reports::kGreyText));
  // Fitting and drawing share one font and size; measured with another, the shortened text could
  // overrun its column.
  const auto cell = [&](float x, std::string_view text, PdfFont font, float size, float width, Rgb colour) {
    reports::pdf_text(doc, x, y, reports::fit_text(text, font, size, width), font, size, colour);
  };
  cell(81, item.name, PdfFont::HelveticaBold, kRowSize, 112, reports::kDarkText);
  cell(198, lexicon::group_display_name(plan.style, item.group), PdfFont::Helvetica, kRowSize, 82,
       reports::kSecondaryText);
  cell(283, without_audio_folder(item.file), PdfFont::Helvetica, kRowSize, 136, reports::kDarkText);
  std::string length = report_time_text(item.length_secs);
  // A clip that starts later carries its start in the same cell: 185 seconds long, placed at 12.5,
  // reads "3:05.0 @0:12.5".
  if (item.position_secs > 0) length += " @" + report_time_text(item.position_secs);
  cell(423, length, PdfFont::Helvetica, kRowSize, 42, reports::kSecondaryText);
  cell(468, change_text(item), PdfFont::Helvetica, 8, 79,
       is_conversion(item) ? reports::kWarnColour : reports::kGreyText);
  doc.y += 4;
  reports::pdf_line(doc, kX, doc.y, reports::kTextWidth, reports::kRuleColour);
}

// Info leaves the switch to share the grey return, which also covers a value outside the
// enumerators.
Rgb bar_of(scan::Severity severity) {
  switch (severity) {
    case scan::Severity::Critical: return reports::kCritColour;
    case scan::Severity::Warning: return reports::kWarnColour;
    case scan::Severity::Info: break;
  }
  return reports::kGreyText;
}

}  // namespace pdf

}  // namespace

// Repeated suffixes go as well: "Song (Vorn Audio) (Vorn Audio)" gives "Song". A suffix followed
// by more text, as in "Song (Vorn Audio) 2", stays.
std::string report_project_name(std::string_view folder_name) {
  while (folder_name.ends_with(kFolderSuffix)) folder_name.remove_suffix(kFolderSuffix.size());
  return std::string(folder_name);
}

// Rounds to tenths before splitting off the minutes, so 59.96 becomes "1:00.0" and not "0:60.0".
// Minutes run on past an hour: 3725 gives "62:05.0".
std::string report_time_text(double seconds) {
  const double t = std::round(seconds * 10) / 10;
  const double minutes = std::floor(t / 60);
  return fmt::format("{}:{:04.1f}", static_cast<std::int64_t>(minutes), t - 60 * minutes);
}

std::string session_report_html(const daw::BuildPlan& plan, const fs::path& root) {
  const ReportValues v = values_of(plan, root);
  std::string page = reports::html_head(fmt::format("{} — {}", v.project, v.title), v.branding);
  page += reports::html_brand_header(v.branding, v.project, v.subtitle);

  page += fmt::format(
      "<dl class=\"facts\"><div><dt>Tracks</dt><dd>{}</dd></div><div><dt>Tempo</dt><dd>{}</dd></div><div><dt>Key</dt>"
      "<dd>{}</dd></div>",
      plan.items.size(), html_escape(v.tempo), html_escape(v.key));
  // Genre and mood disappear when the plan has none, whereas tempo and key stay and say "Not
  // found".
  if (plan.genre) page += fmt::format("<div><dt>Genre</dt><dd>{}</dd></div>", html_escape(*plan.genre));
  if (plan.mood) page += fmt::format("<div><dt>Mood</dt><dd>{}</dd></div>", html_escape(*plan.mood));
  page += fmt::format("<div><dt>Session</dt><dd>{}</dd></div></dl>", html_escape(session_text(plan)));

  // The steps are markup already, their file names escaped where they were made.
  page += "<h2>How to open it</h2><ol class=\"steps\">";
  for (const auto& step : v.steps) page += fmt::format("<li>{}</li>", step);
  page += "</ol>";
  if (v.by_hand) {
    const auto& steps = v.by_hand->steps;
    // The lead-in follows the heading in one paragraph, as markup like the other steps, and the
    // list begins at index 1.
    page += fmt::format("<p class=\"muted\"><b>{}</b>: {}</p><ol class=\"steps\">", html_escape(v.by_hand->heading),
                        steps.empty() ? std::string() : steps.front());
    for (std::size_t i = 1; i < steps.size(); ++i) page += fmt::format("<li>{}</li>", steps[i]);
    page += "</ol>";
  }

  page +=
      "<h2>Tracks</h2><table><thead><tr><th></th><th>Track</th><th>Group</th><th>File</th><th>Length</th><th>From</th>"
      "<th>Change</th></tr></thead><tbody>";
  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    const daw::BuildItem& item = plan.items[i];
    const std::string start = item.position_secs > 0 ? fmt::format(" <span class=\"muted\">starts {}</span>",
                                                                   report_time_text(item.position_secs))
                                                     : std::string();
    // Seven cells to match the seven headings; the start time shares the length's cell, so it has
    // no heading of its own.
    page += fmt::format(
        "<tr><td class=\"n\">{}</td><td>{}</td><td><span class=\"sw\" style=\"background:{}\"></span>{}</td>"
        "<td class=\"mono\">{}</td><td class=\"mono\">{}{}</td><td class=\"mono muted\">{}</td><td>{}</td></tr>",
        i + 1, html_escape(item.name), lexicon::group_colour(plan.style, item.group),
        html_escape(lexicon::group_display_name(plan.style, item.group)), html_escape(item.file),
        report_time_text(item.length_secs), start, html_escape(item.source_rel), html_escape(change_text(item)));
  }
  page += "</tbody></table>";

  page += "<h2>Checks</h2>";
  if (v.findings.empty()) page += fmt::format("<p class=\"muted\">{}</p>", kNoProblems);
  for (const review::Finding* finding : v.findings) {
    // The severity's name doubles as the CSS class, so the styling depends on its spelling.
    page += fmt::format("<div class=\"f {}\"><b>{}</b>: {}<span class=\"tag\">{}</span></div>",
                        scan::severity_name(finding->severity), html_escape(subject_of(v, *finding)),
                        html_escape(finding->message), tag_of(*finding));
  }
  if (!plan.set_aside.empty()) {
    page += fmt::format("<h2>Left out</h2><p class=\"muted\">{}</p><ul>", left_out_sentence(plan.set_aside.size()));
    for (const auto& path : plan.set_aside) page += fmt::format("<li class=\"mono\">{}</li>", html_escape(path));
    page += "</ul>";
  }

  page += reports::html_brand_footer(
      v.branding, note_text(v, fmt::format("<span class=\"mono\">{}</span>", html_escape(v.source))));
  return page;
}

// Takes the same values as the page but passes plan text unescaped, since nothing here is read as
// markup.
std::string session_report_pdf(const daw::BuildPlan& plan, const fs::path& root) {
  const ReportValues v = values_of(plan, root);
  PdfReport doc = reports::new_pdf_report(reports::report_subtitle_text(v.branding, v.project), v.branding);
  reports::pdf_brand_header(doc, v.branding, v.project, v.subtitle);

  std::vector<reports::SummaryBox> boxes = {
      {"Tracks", fmt::format("{}", plan.items.size())}, {"Tempo", v.tempo}, {"Key", v.key}};
  // Optional boxes go in before the session's, which stays last whatever the plan holds.
  if (plan.genre) boxes.push_back({"Genre", *plan.genre});
  if (plan.mood) boxes.push_back({"Mood", *plan.mood});
  // The box is narrower than the page's fact, so it says less.
  boxes.push_back(
      {"Session", plan.session == daw::SessionKind::StemsFolder ? "Numbered stems" : plan.session_file.value_or("")});
  reports::pdf_summary_boxes(doc, boxes);

  pdf::section_heading(doc, "How to open it");
  pdf::numbered_steps(doc, v.steps);
  if (v.by_hand) pdf::by_hand(doc, *v.by_hand);

  pdf::section_heading(doc, "Tracks");
  reports::pdf_table_header(doc, pdf::kColumns);
  for (std::size_t i = 0; i < plan.items.size(); ++i) pdf::track_row(doc, plan, i);

  pdf::section_heading(doc, "Checks");
  if (v.findings.empty()) reports::pdf_paragraph(doc, kNoProblems, pdf::kStepSize, reports::kSecondaryText, 0);
  for (const review::Finding* finding : v.findings) {
    // The bar's colour carries the severity; the text doesn't name it.
    reports::pdf_callout(doc, fmt::format("{}: {} ({})", subject_of(v, *finding), finding->message, tag_of(*finding)),
                         pdf::bar_of(finding->severity), 9);
  }

  if (!plan.set_aside.empty()) {
    pdf::section_heading(doc, "Left out");
    reports::pdf_paragraph(doc, left_out_sentence(plan.set_aside.size()), pdf::kStepSize, reports::kSecondaryText, 0);
    for (const auto& path : plan.set_aside) {
      reports::pdf_need(doc, 13);
      doc.y += 13;
      // Indented to 58 and fitted to 489, a path ends at 547, the same right edge as the Change
      // column (468 + 79).
      reports::pdf_text(doc, 58, doc.y, reports::fit_text(path, PdfFont::Courier, pdf::kRowSize, 489), PdfFont::Courier,
                        pdf::kRowSize, reports::kDarkText);
    }
  }

  // `doc` is moved away here, so any drawing has to come before this call.
  return reports::finish_pdf_report(std::move(doc), v.branding, note_text(v, v.source),
                                    fmt::format("{}: {}", v.project, v.title));
}

}  // namespace vorn::session
