#include "core/session/report.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <map>
#include <vector>

#include "core/base/text.hpp"
#include "core/formats/text_pdf.hpp"
#include "core/lexicon/style.hpp"
#include "core/lexicon/tempo_key.hpp"
#include "core/reports/html.hpp"
#include "core/review/stem_set.hpp"

namespace vorn::session {

using reports::html_escape;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFolderSuffix = " (Vorn Audio)";
constexpr std::string_view kDefaultTitle = "Vorn Audio report";

// Everything both forms show, worked out once.
struct ReportValues {
  std::string project;
  std::string title;
  std::string subtitle;
  std::string tempo;
  std::string key;
  std::string session;
  std::string source;
  std::string checked;
  std::vector<const review::Finding*> findings;  // critical first, the plan's order within a severity
  std::map<std::string, std::string> names;      // asset id to track name
};

ReportValues values_of(const daw::BuildPlan& plan, const fs::path& root) {
  ReportValues v;
  v.project = report_project_name(plan.folder_name);
  v.title = plan.branding ? lexicon::trim_white_space(plan.branding->title) : std::string();
  if (v.title.empty()) v.title = kDefaultTitle;
  v.subtitle = fmt::format("Prepared for {} · {} · {} WAV", daw::daw_display_name(plan.daw),
                           review::rate_text(plan.sample_rate), audio::sample_format_words(plan.format));
  v.tempo = plan.tempo ? fmt::format("{} BPM", std::round(*plan.tempo * 10.0f) / 10.0f) : "Not found";
  v.key = plan.key
              ? fmt::format("{} {}", plan.key->tonic, plan.key->mode == lexicon::KeyMode::Minor ? "minor" : "major")
              : "Not found";
  v.session =
      plan.session == daw::SessionKind::StemsFolder ? "Numbered stems to import" : plan.session_file.value_or("");
  v.source = path_text(root);
  const bool all_verified = !plan.items.empty() && std::all_of(plan.items.begin(), plan.items.end(),
                                                               [](const daw::BuildItem& i) { return i.verified; });
  if (all_verified) {
    v.checked = fmt::format(
        "All {} files were checked after writing: copies match their originals byte for byte, conversions read back "
        "at the right rate, depth and length. ",
        plan.items.size());
  }
  for (const auto& finding : plan.findings) v.findings.push_back(&finding);
  std::stable_sort(v.findings.begin(), v.findings.end(),
                   [](const review::Finding* a, const review::Finding* b) { return a->severity > b->severity; });
  for (const auto& item : plan.items) v.names[item.asset_id] = item.name;
  return v;
}

std::string subject_of(const ReportValues& v, const review::Finding& finding) {
  const auto found = v.names.find(finding.asset_id);
  return found == v.names.end() ? std::string("A file") : found->second;
}

std::string change_text(const daw::BuildItem& item) {
  if (const auto* convert = std::get_if<audio::convert_action::Convert>(&item.action)) return convert->changes;
  return "Copied exactly";
}

std::string left_out_count(std::size_t n) { return n == 1 ? "1 file" : fmt::format("{} files", n); }

std::string note_text(const ReportValues& v) {
  return fmt::format(
      "Made with Vorn Audio from {}. {}Nothing in the original folder was changed. Measured facts are read exactly "
      "from the audio; estimates come from listening.",
      v.source, v.checked);
}

constexpr std::string_view kStyle =
    "body{font-family:system-ui,sans-serif;color:#1d2127;max-width:960px;margin:32px auto;padding:0 24px}"
    "h1{margin-bottom:4px}h2{margin-top:32px;color:#3a4452}.muted{color:#68707c}.mono{font-family:monospace}"
    ".facts{display:flex;gap:24px;flex-wrap:wrap}.facts dt{color:#68707c;font-size:12px}.facts dd{margin:0}"
    "table{border-collapse:collapse;width:100%}td,th{text-align:left;padding:6px 8px;border-bottom:1px solid #e3e6ea}"
    ".n{color:#9aa1ab}.sw{display:inline-block;width:9px;height:9px;border-radius:2px;margin-right:6px}"
    ".f{padding:8px 12px;margin:6px 0;background:#f4f5f7;border-left:3px solid #9aa1ab}"
    ".f.warning{border-color:#e0a100}.f.critical{border-color:#d64545}.tag{margin-left:8px;color:#68707c;"
    "font-size:12px}";

}  // namespace

std::string report_project_name(std::string_view folder_name) {
  while (folder_name.ends_with(kFolderSuffix)) folder_name.remove_suffix(kFolderSuffix.size());
  return std::string(folder_name);
}

std::string report_time_text(double seconds) {
  const double t = std::round(seconds * 10) / 10;
  const double minutes = std::floor(t / 60);
  return fmt::format("{}:{:04.1f}", static_cast<std::int64_t>(minutes), t - 60 * minutes);
}

std::string session_report_html(const daw::BuildPlan& plan, const fs::path& root) {
  const ReportValues v = values_of(plan, root);
  std::string page = fmt::format(
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>{} — {}</title><style>{}</style>"
      "</head><body><h1>{}</h1><p class=\"muted\">{}</p>",
      html_escape(v.project), html_escape(v.title), kStyle, html_escape(v.project), html_escape(v.subtitle));
  if (plan.branding && !lexicon::trim_white_space(plan.branding->intro).empty()) {
    page += fmt::format("<p>{}</p>", html_escape(plan.branding->intro));
  }
  page += fmt::format(
      "<dl class=\"facts\"><div><dt>Tracks</dt><dd>{}</dd></div><div><dt>Tempo</dt><dd>{}</dd></div><div><dt>Key</dt>"
      "<dd>{}</dd></div>",
      plan.items.size(), html_escape(v.tempo), html_escape(v.key));
  if (plan.genre) page += fmt::format("<div><dt>Genre</dt><dd>{}</dd></div>", html_escape(*plan.genre));
  if (plan.mood) page += fmt::format("<div><dt>Mood</dt><dd>{}</dd></div>", html_escape(*plan.mood));
  page += fmt::format("<div><dt>Session</dt><dd>{}</dd></div></dl>", html_escape(v.session));

  page +=
      "<h2>Tracks</h2><table><thead><tr><th></th><th>Track</th><th>Group</th><th>File</th><th>Length</th><th>From</th>"
      "<th>Change</th></tr></thead><tbody>";
  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    const daw::BuildItem& item = plan.items[i];
    const std::string start = item.position_secs > 0 ? fmt::format(" <span class=\"muted\">starts {}</span>",
                                                                   report_time_text(item.position_secs))
                                                     : std::string();
    page += fmt::format(
        "<tr><td class=\"n\">{}</td><td>{}</td><td><span class=\"sw\" style=\"background:{}\"></span>{}</td>"
        "<td class=\"mono\">{}</td><td class=\"mono\">{}{}</td><td class=\"mono muted\">{}</td><td>{}</td></tr>",
        i + 1, html_escape(item.name), lexicon::group_colour(plan.style, item.group),
        html_escape(lexicon::group_display_name(plan.style, item.group)), html_escape(item.file),
        report_time_text(item.length_secs), start, html_escape(item.source_rel), html_escape(change_text(item)));
  }
  page += "</tbody></table><h2>Checks</h2>";
  if (v.findings.empty()) page += "<p class=\"muted\">No problems found in the files delivered.</p>";
  for (const review::Finding* finding : v.findings) {
    page += fmt::format("<div class=\"f {}\"><b>{}</b>: {}<span class=\"tag\">{}</span></div>",
                        scan::severity_name(finding->severity), html_escape(subject_of(v, *finding)),
                        html_escape(finding->message), finding->measured ? "Measured" : "Estimated");
  }
  if (!plan.set_aside.empty()) {
    page += fmt::format(
        "<h2>Left out</h2><p class=\"muted\">{} set aside as copies or older versions. They're still in the original "
        "folder.</p><ul>",
        left_out_count(plan.set_aside.size()));
    for (const auto& path : plan.set_aside) page += fmt::format("<li class=\"mono\">{}</li>", html_escape(path));
    page += "</ul>";
  }
  if (!plan.notes.empty()) {
    page += "<h2>Notes</h2><ul>";
    for (const auto& note : plan.notes) page += fmt::format("<li>{}</li>", html_escape(note));
    page += "</ul>";
  }
  page += "<footer>";
  if (plan.branding && !lexicon::trim_white_space(plan.branding->footer).empty()) {
    page += fmt::format("<p>{}</p>", html_escape(plan.branding->footer));
  }
  page += fmt::format("<p class=\"muted\">{}</p></footer></body></html>", html_escape(note_text(v)));
  return page;
}

std::string session_report_pdf(const daw::BuildPlan& plan, const fs::path& root) {
  const ReportValues v = values_of(plan, root);
  formats::TextPdf pdf(fmt::format("{} · prepared with Vorn Audio", v.project));
  pdf.heading(v.project, 18);
  pdf.paragraph(v.subtitle, 10);
  if (plan.branding && !lexicon::trim_white_space(plan.branding->intro).empty()) pdf.paragraph(plan.branding->intro);
  pdf.gap(6);
  std::string facts = fmt::format("Tracks: {}   Tempo: {}   Key: {}", plan.items.size(), v.tempo, v.key);
  if (plan.genre) facts += fmt::format("   Genre: {}", *plan.genre);
  if (plan.mood) facts += fmt::format("   Mood: {}", *plan.mood);
  facts += fmt::format("   Session: {}", plan.session == daw::SessionKind::StemsFolder ? "Numbered stems" : v.session);
  pdf.paragraph(facts);

  pdf.heading("Tracks", 12.5);
  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    const daw::BuildItem& item = plan.items[i];
    std::string length = report_time_text(item.length_secs);
    if (item.position_secs > 0) length += " @" + report_time_text(item.position_secs);
    pdf.paragraph(fmt::format("{}. {} ({}): {}, {}. {}", i + 1, item.name,
                              lexicon::group_display_name(plan.style, item.group), item.file, length,
                              change_text(item)));
    pdf.paragraph(fmt::format("from {}", item.source_rel), 8, 18);
  }

  pdf.heading("Checks", 12.5);
  if (v.findings.empty()) pdf.paragraph("No problems found in the files delivered.");
  for (const review::Finding* finding : v.findings) {
    pdf.paragraph(fmt::format("[{}] {}: {} ({})", scan::severity_name(finding->severity), subject_of(v, *finding),
                              finding->message, finding->measured ? "Measured" : "Estimated"));
  }
  if (!plan.set_aside.empty()) {
    pdf.heading("Left out", 12.5);
    pdf.paragraph(fmt::format("{} set aside as copies or older versions. They're still in the original folder.",
                              left_out_count(plan.set_aside.size())));
    for (const auto& path : plan.set_aside) pdf.paragraph(path, 8.5, 10);
  }
  if (!plan.notes.empty()) {
    pdf.heading("Notes", 12.5);
    for (const auto& note : plan.notes) pdf.paragraph(note);
  }
  pdf.gap(10);
  if (plan.branding && !lexicon::trim_white_space(plan.branding->footer).empty()) pdf.paragraph(plan.branding->footer);
  pdf.paragraph(note_text(v), 8);
  return std::move(pdf).finish();
}

}  // namespace vorn::session
