/*
 * Checks the pieces from which an HTML report page is put together, comparing mostly exact markup.
 * The head opens the page and carries the styles, the brand header and the caller's own body
 * follow, and the footer closes what the head opened. A Branding value supplies the studio's name,
 * contact, logo, accent and closing words; blank or unusable values have to vanish without leaving
 * empty markup behind. Plain text is escaped on its way in, except the footer note, which is
 * already markup, and the subtitle text, which is meant for a PDF.
 */
#include "core/reports/html.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/base64.hpp"

namespace vorn::reports {
namespace {

using namespace std::string_view_literals;

// The signature and the start of a header chunk: enough to be told from other files.
constexpr std::string_view kPngBytes = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv;

// The declared type is image/png whatever the bytes are, so a test can pass GIF bytes and show
// that the content decides. The view carries its own length, which matters because kPngBytes holds
// null bytes.
Logo logo_of(std::string_view bytes) { return Logo{"image/png", base64_encode(bytes), "logo.png"}; }

// getline drops the line feed and gives no extra line after a final one: "a\nb\n" yields two
// lines. A test that cares about the last line feed has to check it separately.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What lies between the colour-scheme lines (and the accent rule) and the closing tags: the fixed rules.
std::string style_rules_of(const std::string& head) {
  // The first "}}" at a line's end closes the dark scheme's media rule; the light scheme's line
  // ends in a single brace.
  const std::string from = "}}\n";
  const std::string to = "\n</style>";
  const auto begin = head.find(from);
  const auto end = head.rfind(to);
  // An empty result makes the callers' count of 22 lines fail, instead of letting substr work from
  // a bad position.
  if (begin == std::string::npos || end == std::string::npos) return {};
  // The line after the schemes holds the accent rule or nothing.
  const auto rules = head.find('\n', begin + from.size()) + 1;
  // The line feed directly before the closing style tag is left out, but the one ending the last
  // rule stays.
  return head.substr(rules, end - rules);
}

// If the ampersand came later, the "&" of a fresh "&lt;" would be escaped again and "<" would end
// up as "&amp;lt;". Apostrophes pass unchanged, so an escaped text fits an attribute in double
// quotes but not one in single quotes.
TEST(HtmlEscape, ReplacesTheAmpersandFirstThenAngleBracketsAndDoubleQuotes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"a<b>&\"c\"'d", "a&lt;b&gt;&amp;&quot;c&quot;'d"},
      {"&lt;", "&amp;lt;"},  // an entity typed by the user stays text
      {"Caf\u00e9 \u2014 \u201cx\u201d", "Caf\u00e9 \u2014 \u201cx\u201d"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(html_escape(text), escaped) << text;
}

// Tags are dropped and entities are decoded once. Decoding the result a second time would turn
// "&amp;lt;" into "<" instead of the "&lt;" the user typed.
TEST(HtmlToText, KeepsALiteralEntityThatWasEscaped) {
  EXPECT_EQ(html_to_text("<b>Pro Tools</b> &amp;lt;"), "Pro Tools &lt;");
  // Escaped text holds no real tags, so nothing in "<x>" is lost on the way back, and "&#39;"
  // typed by a user survives as those five characters.
  for (const std::string text : {"&quot;", "a &amp; b", "<x> & \"y\"", "&#39;"}) {
    EXPECT_EQ(html_to_text(html_escape(text)), text) << text;
  }
}

// The opening ends with a blank line before the first fixed rule: that is where an accent rule
// would go.
TEST(HtmlHead, OpensThePageWithTheTitleAndBothColourSchemes) {
  const std::string head = html_head("Album \u2014 Delivery report", Branding{});
  const std::string opening =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
      "content=\"width=device-width,initial-scale=1\">\n"
      "<title>Album \u2014 Delivery report</title><style>\n"
      ":root{--ink:#15171c;--muted:#555a66;--faint:#8a8f99;--line:#e1e3e8;--bg:#fff;--soft:#f4f5f7;--crit:#c62828;"
      "--warn:#a86500;--pass:#1b7f3b;--accent:var(--ink)}\n"
      "@media (prefers-color-scheme:dark){:root{--ink:#f2efe8;--muted:#a4a7b0;--faint:#6f7380;--line:#2a2e38;"
      "--bg:#0e0f13;--soft:#16181e;--crit:#f87171;--warn:#fbbf24;--pass:#4ade80;--accent:var(--ink)}}\n"
      "\n*{box-sizing:border-box}";
  EXPECT_TRUE(head.starts_with(opening)) << head.substr(0, opening.size());
  EXPECT_TRUE(head.ends_with("}}\n\n</style></head><body><main>")) << head.substr(head.size() - 40);
  // Both schemes set the accent to var(--ink), so a "#" after the name could come only from a
  // branding's own colour.
  EXPECT_EQ(head.find("--accent:#"), std::string::npos);
}

TEST(HtmlHead, WritesTheFixedRulesMinifiedOnTwentyTwoLines) {
  const std::string rules = style_rules_of(html_head("T", Branding{}));
  const std::vector<std::string> lines = lines_of(rules);
  // The loops and lines.back() below need the lines to exist, so a wrong count ends the test at
  // once.
  ASSERT_EQ(lines.size(), 22u) << rules;
  EXPECT_TRUE(rules.ends_with("\n"));
  EXPECT_EQ(lines.back(), "@media print{main{padding:0}h2{break-after:avoid}tr{break-inside:avoid}}");

  // The rules in the order written; how they are grouped on lines carries no meaning.
  const std::vector<std::string_view> expected = {
      "*{box-sizing:border-box}",
      "body{margin:0;background:var(--bg);color:var(--ink);font:14px/1.5 "
      "system-ui,-apple-system,\"Segoe UI\",sans-serif}",
      "main{max-width:960px;margin:0 auto;padding:40px 24px 64px}",
      "h1{font-size:28px;margin:0 0 4px;letter-spacing:-.01em}",
      "h2{font-size:16px;margin:32px 0 10px;color:var(--accent)}",
      ".sub{color:var(--muted);margin:0}",
      ".brand{display:flex;align-items:center;justify-content:space-between;gap:16px;padding-bottom:14px;"
      "margin-bottom:22px;border-bottom:3px solid var(--accent)}",
      ".brand__name{font-weight:700;font-size:15px}",
      ".brand__contact{color:var(--muted);font-size:12px}",
      ".brand img{max-height:56px;max-width:220px;object-fit:contain}",
      ".intro{margin:14px 0 0;color:var(--ink)}",
      ".facts{display:grid;grid-template-columns:repeat(auto-fit,minmax(150px,1fr));gap:1px;background:var(--line);"
      "border:1px solid var(--line);border-radius:12px;overflow:hidden;margin-top:24px}",
      ".facts div{background:var(--bg);padding:12px 14px}",
      ".facts dt{color:var(--faint);font-size:12px}",
      ".facts dd{margin:2px 0 0;font-weight:600}",
      "table{width:100%;border-collapse:collapse;font-size:13px}",
      "th{text-align:left;color:var(--faint);font-weight:500;padding:6px 8px;border-bottom:1px solid var(--line)}",
      "td{padding:7px 8px;border-bottom:1px solid var(--line);vertical-align:top}",
      "td.n{color:var(--faint);font-variant-numeric:tabular-nums;width:28px}",
      ".sw{display:inline-block;width:10px;height:10px;border-radius:3px;margin-right:6px;vertical-align:baseline}",
      ".mono{font-family:ui-monospace,\"SF Mono\",Consolas,monospace;font-size:12px}",
      ".muted{color:var(--muted)}",
      "ol.steps{padding-left:20px}",
      "ol.steps li{margin:4px 0}",
      ".f{padding:8px 12px;border-left:3px solid var(--faint);background:var(--soft);border-radius:8px;margin:6px 0}",
      ".f.critical,.f.fail{border-color:var(--crit)}",
      ".f.warning,.f.warn{border-color:var(--warn)}",
      ".f.pass{border-color:var(--pass)}",
      ".tag{font-size:11px;color:var(--faint);margin-left:6px}",
      ".pill{display:inline-block;font-size:11px;font-weight:600;padding:1px 8px;border-radius:999px;"
      "border:1px solid currentColor;white-space:nowrap}",
      ".pill.pass{color:var(--pass)}",
      ".pill.fail{color:var(--crit)}",
      ".pill.warn{color:var(--warn)}",
      ".pill.notChecked{color:var(--faint)}",
      ".verdict{margin-top:20px;padding:14px 16px;border-radius:12px;background:var(--soft);"
      "border-left:4px solid var(--faint)}",
      ".verdict.pass{border-color:var(--pass)}",
      ".verdict.fail{border-color:var(--crit)}",
      ".verdict b{font-size:17px}",
      "footer{margin-top:40px;color:var(--faint);font-size:12px}",
      "footer p{margin:4px 0}",
      "@media print{main{padding:0}h2{break-after:avoid}tr{break-inside:avoid}}",
  };
  // Both sides are joined into one string without line breaks, so moving a rule to another line
  // passes while changing the order or a single character fails.
  std::string joined;
  for (const auto& rule : expected) joined += rule;
  std::string written;
  for (const auto& line : lines) written += line;
  EXPECT_EQ(written, joined);
  // Looks for the spaces that minifying removes, whatever the list above says.
  for (const auto& line : lines) {
    EXPECT_EQ(line.find(": "), std::string::npos) << line;
    EXPECT_EQ(line.find("; "), std::string::npos) << line;
  }
}

TEST(HtmlHead, SetsTheAccentOnlyForAColourThatParses) {
  struct Case {
    std::optional<std::string> accent;
    // The line expected in the head; nullopt stands for a blank line, which leaves the accent
    // equal to the ink colour.
    std::optional<std::string> rule;
  };
  // White space and leading hashes are stripped and the digits put in upper case. "#1F6FE" has
  // five digits and is dropped. Black is a colour like the others and isn't mistaken for "not
  // set".
  const std::vector<Case> cases = {
      {"#1f6feb", ":root{--accent:#1F6FEB}"},
      {"  ##1F6fEb\n", ":root{--accent:#1F6FEB}"},
      {"000000", ":root{--accent:#000000}"},
      {"#1F6FE", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accent.value_or("(none)"));
    Branding branding;
    branding.accent = c.accent;
    // Takes what lies after the "}}" line, 3 characters long with its line feed, up to the first
    // fixed rule.
    const std::string head = html_head("T", branding);
    // After both schemes, so it holds in light and dark mode alike, and on a line of its own.
    const std::string between = head.substr(head.find("}}\n") + 3, head.find("*{box-sizing") - head.find("}}\n") - 3);
    EXPECT_EQ(between, c.rule ? *c.rule + "\n" : "\n");
    // The accent line comes before the fixed rules, so it must not change their count.
    EXPECT_EQ(lines_of(style_rules_of(head)).size(), 22u);
  }
}

TEST(HtmlHead, EscapesTheTitle) {
  EXPECT_NE(html_head("<b>&", Branding{}).find("<title>&lt;b&gt;&amp;</title>"), std::string::npos);
}

// A name, a contact or a usable logo brings the header block; a title, an accent or an intro
// doesn't. The left div is written even when it is empty: the block spreads its children apart, so
// without that div a lone logo would move to the left edge.
TEST(HtmlBrandHeader, WritesTheBrandBlockOnlyWhenThereIsSomethingToShow) {
  const std::string png = "data:image/png;base64," + base64_encode(kPngBytes);
  struct Case {
    std::string_view what;
    Branding branding;
    std::string subtitle;
    std::string html;
  };
  // Builds a Branding from defaults, lets the lambda change it and returns it by value, so that
  // each table row can state just the fields it is about.
  const auto with = [](auto change) {
    Branding b;
    change(b);
    return b;
  };
  const std::vector<Case> cases = {
      {"an empty branding", Branding{}, "", "<h1>T &amp; Co</h1>"},
      {"a subtitle and an intro", with([](Branding& b) { b.intro = "  Hello <there>\n"; }), "Album \"A\"",
       "<h1>T &amp; Co</h1><p class=\"sub\">Album &quot;A&quot;</p><p class=\"intro\">Hello &lt;there&gt;</p>"},
      {"an intro of white space", with([](Branding& b) { b.intro = " \t"; }), "", "<h1>T &amp; Co</h1>"},
      {"a name and a contact", with([](Branding& b) {
         b.name = " Studio & Co ";
         // The leading character is an em space, so trimming has to know Unicode white space and
         // not just the ASCII kind.
         b.contact = "\u2003hi@studio.example ";
       }),
       "",
       "<header class=\"brand\"><div><div class=\"brand__name\">Studio &amp; Co</div><div "
       "class=\"brand__contact\">hi@studio.example</div></div></header><h1>T &amp; Co</h1>"},
      {"only a contact", with([](Branding& b) { b.contact = "hi"; }), "",
       "<header class=\"brand\"><div><div class=\"brand__contact\">hi</div></div></header><h1>T &amp; Co</h1>"},
      {"only a logo", with([](Branding& b) { b.logo = logo_of(kPngBytes); }), "",
       "<header class=\"brand\"><div></div><img src=\"" + png + "\" alt=\"Logo\"></header><h1>T &amp; Co</h1>"},
      {"a logo and a name", with([](Branding& b) {
         b.logo = logo_of(kPngBytes);
         // The name appears twice, as text and as the picture's alt text, and its quotes are
         // escaped in both; a bare quote would end the attribute early.
         b.name = "\"Big\" Studio";
       }),
       "",
       "<header class=\"brand\"><div><div class=\"brand__name\">&quot;Big&quot; Studio</div></div><img src=\"" + png +
           "\" alt=\"&quot;Big&quot; Studio\"></header><h1>T &amp; Co</h1>"},
      {"a logo and a name of white space", with([](Branding& b) {
         b.logo = logo_of(kPngBytes);
         // A blank name counts as none, so the alt text falls back to "Logo".
         b.name = "   ";
       }),
       "", "<header class=\"brand\"><div></div><img src=\"" + png + "\" alt=\"Logo\"></header><h1>T &amp; Co</h1>"},
      {"a logo that isn't a picture", with([](Branding& b) { b.logo = logo_of("GIF89a"); }), "", "<h1>T &amp; Co</h1>"},
      {"a logo that isn't a picture and a name", with([](Branding& b) {
         // The bytes don't start as a PNG does, so the picture is left out although its type says
         // image/png, and the name still gets its block.
         b.logo = logo_of("GIF89a");
         b.name = "S";
       }),
       "", "<header class=\"brand\"><div><div class=\"brand__name\">S</div></div></header><h1>T &amp; Co</h1>"},
      {"only a title and an accent", with([](Branding& b) {
         b.title = "Mine";
         b.accent = "#1f6feb";
       }),
       "", "<h1>T &amp; Co</h1>"},  // the heading is always the caller's
  };
  for (const auto& c : cases) EXPECT_EQ(html_brand_header(c.branding, "T & Co", c.subtitle), c.html) << c.what;
}

// The credit is on by default but needs a branding that isn't empty. A title alone is enough for
// that, and so is an accent set to an empty string, because being set is what counts.
TEST(HtmlBrandFooter, WritesTheCreditOnlyForABrandingThatIsNotEmpty) {
  struct Case {
    std::string_view what;
    Branding branding;
    // Goes into the page as it stands, so the caller must escape any plain text in it first.
    std::string note;
    std::string html;
  };
  const auto with = [](auto change) {
    Branding b;
    change(b);
    return b;
  };
  const std::string end = "</footer></main></body></html>";
  const std::vector<Case> cases = {
      {"an empty branding with the credit on", Branding{}, "", "<footer>" + end},
      {"a note, which is markup", Branding{}, "Checked with <b>Vorn</b> &amp; friends.",
       "<footer><p>Checked with <b>Vorn</b> &amp; friends.</p>" + end},
      {"closing words, a note and the credit", with([](Branding& b) {
         b.name = "Studio";
         // Closing words come first, then the note, then the credit. Unlike the note, the closing
         // words are plain text: they are trimmed and escaped.
         b.footer = "  Thanks & \"bye\"\n";
       }),
       "N",
       "<footer><p style=\"color:var(--ink)\">Thanks &amp; &quot;bye&quot;</p><p>N</p><p>Prepared with Vorn "
       "Audio.</p>" +
           end},
      {"the credit turned off", with([](Branding& b) {
         b.name = "Studio";
         // With the credit off, a name by itself adds nothing to the footer.
         b.credit_vorn = false;
       }),
       "", "<footer>" + end},
      {"closing words of white space", with([](Branding& b) {
         b.footer = " \n";
         // The credit is switched off here so that the blank closing words are the one thing that
         // could still produce a paragraph.
         b.credit_vorn = false;
       }),
       "", "<footer>" + end},
      {"an accent that is set but empty", with([](Branding& b) { b.accent = ""; }), "",
       "<footer><p>Prepared with Vorn Audio.</p>" + end},
      {"only a title", with([](Branding& b) { b.title = "Mine"; }), "",
       "<footer><p>Prepared with Vorn Audio.</p>" + end},
  };
  for (const auto& c : cases) EXPECT_EQ(html_brand_footer(c.branding, c.note), c.html) << c.what;
}

// Turning the credit off works only together with a name. If the name is blank after trimming, the
// credit stays even when the flag is false, as the rows with "" and " \t " show.
TEST(ReportSubtitleText, NamesTheStudioAndTheCreditAsTheBrandingSays) {
  struct Case {
    std::string name;
    bool credit;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"Studio", true, "Studio \u00b7 Album against X \u00b7 prepared with Vorn Audio"},
      {" Studio\n", false, "Studio \u00b7 Album against X"},
      {"", true, "Album against X \u00b7 prepared with Vorn Audio"},
      {"", false, "Album against X \u00b7 prepared with Vorn Audio"},
      {" \t ", false, "Album against X \u00b7 prepared with Vorn Audio"},
      {"A&<B>", false, "A&<B> \u00b7 Album against X"},  // for a PDF: nothing escaped
  };
  for (const auto& c : cases) {
    Branding branding;
    branding.name = c.name;
    branding.credit_vorn = c.credit;
    // The message ends in 1 or 0 for the credit flag, which tells apart the two rows with an empty
    // name.
    EXPECT_EQ(report_subtitle_text(branding, "Album against X"), c.text) << c.name << c.credit;
  }
}

// The pieces fit together in this order alone: the head leaves body and main open, and the footer
// closes them. The checks sit at the joins, where a missing or doubled tag would show.
TEST(HtmlPieces, MakeOnePageThatClosesWhatItOpens) {
  Branding branding;
  branding.name = "Studio";
  const std::string page = html_head("T", branding) + html_brand_header(branding, "T", "S") + "<p>Body</p>" +
                           html_brand_footer(branding, "");
  EXPECT_TRUE(page.starts_with("<!doctype html><html lang=\"en\"><head>"));
  EXPECT_NE(page.find("<body><main><header class=\"brand\">"), std::string::npos);
  EXPECT_NE(page.find("<p class=\"sub\">S</p><p>Body</p><footer>"), std::string::npos);
  EXPECT_TRUE(page.ends_with("</footer></main></body></html>"));
}

}  // namespace
}  // namespace vorn::reports
