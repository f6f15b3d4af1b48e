/*
 * Builds the opening and closing pieces of a report page with its style sheet inlined, and
 * converts between plain text and markup. The colours are written as custom properties, once for
 * light and once for dark, and the style rules refer to them by name, so a scheme or an accent
 * changes the page without touching a rule. Branding texts are trimmed before they are tested, so
 * a blank one counts as absent, and escaped before they are placed. The elements that `html_head`
 * leaves open are closed by `html_brand_footer`, so the order of the pieces matters.
 */
#include "core/reports/html.hpp"

#include <array>

#include <fmt/format.h>

#include "core/base/text.hpp"

namespace vorn::reports {

namespace {

// One custom property with its value in each scheme.
struct SchemeColour {
  std::string_view property;
  std::string_view light;
  std::string_view dark;
};

// Every `var()` in the style rules needs a row here. The accent defaults to the ink, so headings
// follow the text colour in both schemes until a branding sets its own.
constexpr std::array<SchemeColour, 10> kColours = {{
    {"--ink", "#15171c", "#f2efe8"},
    {"--muted", "#555a66", "#a4a7b0"},
    {"--faint", "#8a8f99", "#6f7380"},
    {"--line", "#e1e3e8", "#2a2e38"},
    {"--bg", "#fff", "#0e0f13"},
    {"--soft", "#f4f5f7", "#16181e"},
    {"--crit", "#c62828", "#f87171"},
    {"--warn", "#a86500", "#fbbf24"},
    {"--pass", "#1b7f3b", "#4ade80"},
    {"--accent", "var(--ink)", "var(--ink)"},
}};

// The class names here are the vocabulary of the report bodies; the grouping of rules on lines means nothing.
constexpr std::string_view kStyleRules =
    "*{box-sizing:border-box}body{margin:0;background:var(--bg);color:var(--ink);font:14px/1.5 "
    "system-ui,-apple-system,\"Segoe UI\",sans-serif}\n"
    "main{max-width:960px;margin:0 auto;padding:40px 24px 64px}h1{font-size:28px;margin:0 0 "
    "4px;letter-spacing:-.01em}\n"
    "h2{font-size:16px;margin:32px 0 10px;color:var(--accent)}.sub{color:var(--muted);margin:0}\n"
    ".brand{display:flex;align-items:center;justify-content:space-between;gap:16px;padding-bottom:14px;"
    "margin-bottom:22px;border-bottom:3px solid var(--accent)}\n"
    ".brand__name{font-weight:700;font-size:15px}.brand__contact{color:var(--muted);font-size:12px}\n"
    ".brand img{max-height:56px;max-width:220px;object-fit:contain}.intro{margin:14px 0 0;color:var(--ink)}\n"
    ".facts{display:grid;grid-template-columns:repeat(auto-fit,minmax(150px,1fr));gap:1px;background:var(--line);"
    "border:1px solid var(--line);border-radius:12px;overflow:hidden;margin-top:24px}\n"
    ".facts div{background:var(--bg);padding:12px 14px}.facts dt{color:var(--faint);font-size:12px}\n"
    ".facts dd{margin:2px 0 0;font-weight:600}table{width:100%;border-collapse:collapse;font-size:13px}\n"
    "th{text-align:left;color:var(--faint);font-weight:500;padding:6px 8px;border-bottom:1px solid var(--line)}\n"
    "td{padding:7px 8px;border-bottom:1px solid var(--line);vertical-align:top}\n"
    "td.n{color:var(--faint);font-variant-numeric:tabular-nums;width:28px}\n"
    ".sw{display:inline-block;width:10px;height:10px;border-radius:3px;margin-right:6px;vertical-align:baseline}\n"
    ".mono{font-family:ui-monospace,\"SF Mono\",Consolas,monospace;font-size:12px}.muted{color:var(--muted)}\n"
    "ol.steps{padding-left:20px}ol.steps li{margin:4px 0}\n"
    ".f{padding:8px 12px;border-left:3px solid var(--faint);background:var(--soft);border-radius:8px;margin:6px 0}\n"
    ".f.critical,.f.fail{border-color:var(--crit)}.f.warning,.f.warn{border-color:var(--warn)}"
    ".f.pass{border-color:var(--pass)}.tag{font-size:11px;color:var(--faint);margin-left:6px}\n"
    ".pill{display:inline-block;font-size:11px;font-weight:600;padding:1px 8px;border-radius:999px;"
    "border:1px solid currentColor;white-space:nowrap}\n"
    ".pill.pass{color:var(--pass)}.pill.fail{color:var(--crit)}.pill.warn{color:var(--warn)}"
    ".pill.notChecked{color:var(--faint)}\n"
    ".verdict{margin-top:20px;padding:14px 16px;border-radius:12px;background:var(--soft);"
    "border-left:4px solid var(--faint)}.verdict.pass{border-color:var(--pass)}.verdict.fail{border-color:var(--crit)}"
    ".verdict b{font-size:17px}\n"
    "footer{margin-top:40px;color:var(--faint);font-size:12px}footer p{margin:4px 0}\n"
    "@media print{main{padding:0}h2{break-after:avoid}tr{break-inside:avoid}}\n";

// Semicolons go between declarations only, as in "--ink:#15171c;--muted:#555a66"; the caller
// supplies the selector and braces.
std::string scheme(bool dark) {
  std::string out;
  for (const auto& c : kColours) {
    if (!out.empty()) out += ';';
    out += c.property;
    out += ':';
    out += dark ? c.dark : c.light;
  }
  return out;
}

std::string trimmed(std::string_view text) { return std::string(trim_unicode_space(text)); }

}  // namespace

std::string html_escape(std::string_view text) { return escape_markup(text, MarkupQuotes::Double); }

// Tags go first and entities are decoded afterwards. The other way round, an escaped "&lt;b&gt;"
// would turn into a tag and be dropped instead of coming back as "<b>".
std::string html_to_text(std::string_view html) {
  std::string plain;
  plain.reserve(html.size());
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '<') {
      const auto close = html.find('>', i);
      if (close == std::string_view::npos) break;
      // The loop's own increment then steps past the ">".
      i = close;
    } else if (html[i] != '>') {
      plain += html[i];
    }
  }
  static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&#39;", "'"}, {"&amp;", "&"}};
  // One pass per entity, "&amp;" last: an escaped "&lt;" (written "&amp;lt;") must come back as "&lt;".
  for (const auto& [entity, character] : kEntities) {
    std::string next;
    next.reserve(plain.size());
    for (std::size_t i = 0; i < plain.size();) {
      // Decoded characters go to `next` and aren't scanned again in the same pass, so "&amp;amp;"
      // becomes "&amp;" and not "&". An entity cut off at the end of the text doesn't match and is
      // copied as it stands.
      if (plain.compare(i, entity.size(), entity) == 0) {
        next += character;
        i += entity.size();
      } else {
        next += plain[i++];
      }
    }
    plain = std::move(next);
  }
  return plain;
}

std::string html_head(std::string_view title, const Branding& branding) {
  std::string out =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
      "content=\"width=device-width,initial-scale=1\">\n<title>";
  // Escaped so that a title containing "</title>" can't end the element early.
  out += html_escape(title);
  out += "</title><style>\n:root{";
  out += scheme(false);
  out += "}\n@media (prefers-color-scheme:dark){:root{";
  out += scheme(true);
  out += "}}\n";
  if (branding.accent) {
    // The colour is printed again from its parsed numbers (255, 128, 0 gives "#FF8000"), so the
    // branding's own text never enters the style sheet. One that doesn't parse leaves the default
    // accent.
    if (const auto rgb = parse_hex_colour(*branding.accent)) {
      // This rule must follow both schemes: all three use the same selector and a media query adds
      // no weight, so the last one wins, in dark mode too. The doubled braces are literal ones to
      // fmt.
      out += fmt::format(":root{{--accent:#{:02X}{:02X}{:02X}}}", rgb->r, rgb->g, rgb->b);
    }
  }
  out += '\n';
  // Appended rather than passed through fmt, which would read the braces of the rules as fields.
  out += kStyleRules;
  out += "\n</style></head><body><main>";
  return out;
}

std::string html_brand_header(const Branding& branding, std::string_view title, std::string_view subtitle) {
  const std::string name = trimmed(branding.name);
  const std::string contact = trimmed(branding.contact);
  // Empty both when the branding has no logo and when no data URI comes back for it; the header
  // then leaves the image out.
  const std::optional<std::string> logo = branding.logo ? logo_data_uri(*branding.logo) : std::nullopt;
  std::string out;
  // Any one of the three opens the block. The inner `div` is written even for a logo alone, so it
  // can be empty.
  if (!name.empty() || logo || !contact.empty()) {
    out += "<header class=\"brand\"><div>";
    if (!name.empty()) out += "<div class=\"brand__name\">" + html_escape(name) + "</div>";
    if (!contact.empty()) out += "<div class=\"brand__contact\">" + html_escape(contact) + "</div>";
    out += "</div>";
    // The name stands in as the alternative text, with "Logo" when it is blank.
    if (logo) out += "<img src=\"" + *logo + "\" alt=\"" + (name.empty() ? "Logo" : html_escape(name)) + "\">";
    out += "</header>";
  }
  out += "<h1>" + html_escape(title) + "</h1>";
  // Tested untrimmed, unlike the branding's texts: a subtitle of spaces still gets its paragraph.
  if (!subtitle.empty()) out += "<p class=\"sub\">" + html_escape(subtitle) + "</p>";
  if (const std::string intro = trimmed(branding.intro); !intro.empty()) {
    out += "<p class=\"intro\">" + html_escape(intro) + "</p>";
  }
  return out;
}

std::string html_brand_footer(const Branding& branding, std::string_view note) {
  std::string out = "<footer>";
  if (const std::string footer = trimmed(branding.footer); !footer.empty()) {
    out += "<p style=\"color:var(--ink)\">" + html_escape(footer) + "</p>";
  }
  // The note goes in as markup, so escaping it here would show its tags and entities as text.
  if (!note.empty()) out += "<p>" + std::string(note) + "</p>";
  // Both conditions must hold, so a page with an empty branding carries no credit even with the
  // flag on.
  if (branding.credit_vorn && !branding_is_empty(branding)) out += "<p>Prepared with Vorn Audio.</p>";
  out += "</footer></main></body></html>";
  return out;
}

std::string report_subtitle_text(const Branding& branding, std::string_view subtitle) {
  const std::string name = trimmed(branding.name);
  // Without a name the credit is added whatever `credit_vorn` says; the flag counts only once
  // there is a name.
  if (name.empty()) return std::string(subtitle) + " \u00b7 prepared with Vorn Audio";
  std::string out = name + " \u00b7 " + std::string(subtitle);
  if (branding.credit_vorn) out += " \u00b7 prepared with Vorn Audio";
  return out;
}

}  // namespace vorn::reports
