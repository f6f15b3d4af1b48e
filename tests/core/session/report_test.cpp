/*
 * Checks the HTML page, the plain-text guide and the PDF made from a build plan. Each case starts
 * from logic_bounce, changes a few fields, renders the plan and searches the result for expected
 * wording, order or shapes. PDFs are read back through outside tools: flat_text joins the
 * extracted text into one line and pages_of splits it by page, while rectangles and the title are
 * searched in the raw bytes. The last case loads the page in Chromium and looks for the same facts
 * in the page and the PDF.
 */
#include "core/session/report.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "core/base/base64.hpp"
#include "core/base/text.hpp"
#include "core/reports/html.hpp"
#include "core/reports/text_metrics.hpp"
#include "core/session/guide.hpp"
#include "tests/support/chromium_page.hpp"
#include "tests/support/logos.hpp"
#include "tests/support/pdf_text.hpp"
#include "tests/support/pdf_tools.hpp"
#include "tests/support/small_session.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::session {
namespace {

using test::session_item;

// A Logic bounce of the small session: an FCPXML file at 44.1 kHz in A minor with an empty genre, the bass
// converted, three findings, two files set aside and every file verified.
daw::BuildPlan logic_bounce() {
  // The expected strings below lean on this session's items: Kick at index 0, Snare at 1, Bass at
  // 2 and Mix.Final at 4, five in all, at 92.5 BPM.
  daw::BuildPlan plan = test::small_session();
  plan.daw = daw::Daw::Logic;
  plan.session = daw::SessionKind::Fcpxml;
  plan.session_file = "Song.fcpxml";
  plan.sample_rate = 44100;
  plan.key = lexicon::MusicalKey{"A", lexicon::KeyMode::Minor};
  // Empty is not the same as unset: the page still shows a Genre fact with nothing in it, whereas
  // a reset genre drops the fact from the PDF.
  plan.genre = "";
  plan.items[2].action = audio::convert_action::Convert{"From 44.1 kHz"};
  for (auto& item : plan.items) item.verified = true;
  // The order here is Info, Critical, Warning, so a report that kept it unsorted would fail. No
  // item has the id "id-Gone", and its finding is therefore shown under "A file". The flag picks
  // the tag: true gives Measured, false gives Estimated.
  plan.findings = {{"id-Kick", "quiet", review::FindingArea::Check, scan::Severity::Info, false, "Very quiet."},
                   {"id-Bass", "clipping", review::FindingArea::Check, scan::Severity::Critical, true, "Clips."},
                   {"id-Gone", "rate", review::FindingArea::Check, scan::Severity::Warning, true, "Odd rate."}};
  plan.set_aside = {"Old/Kick copy.wav", "Old/Bass v1.wav"};
  return plan;
}

// A branding with only the fields a test sets.
template <class Change>
reports::Branding branding_with(Change change) {
  // Starts from the defaults, under which the Vorn credit is on; a test that wants it gone has to
  // switch it off.
  reports::Branding branding;
  change(branding);
  return branding;
}

// Where each text stands in the page, or npos.
std::vector<std::size_t> positions(const std::string& page, const std::vector<std::string>& texts) {
  std::vector<std::size_t> at;
  // Each search begins at the top of the page, not after the previous hit, so a text must be
  // distinctive enough that its first occurrence is the one meant. The result at index i belongs
  // to texts[i].
  for (const auto& text : texts) at.push_back(page.find(text));
  return at;
}

TEST(SessionReportPage, IsTheSharedHeadHeaderAndFooterAroundItsSectionsInOrder) {
  const daw::BuildPlan plan = logic_bounce();
  const std::string page = session_report_html(plan, "/music/Song");
  // The expected head comes from the shared html_head function, so this checks that the page uses
  // it with the right title, not what the head contains.
  EXPECT_TRUE(page.starts_with(reports::html_head("Song — Vorn Audio report", reports::Branding{})));
  EXPECT_TRUE(page.ends_with("</footer></main></body></html>"));
  // Many fragments run across the tags between neighbouring parts, which also shows that nothing
  // stands between those parts.
  const std::vector<std::string> in_order = {
      "<h1>Song</h1><p class=\"sub\">Prepared for Logic Pro · 44.1 kHz · 24-bit WAV</p>",
      "<dl class=\"facts\"><div><dt>Tracks</dt><dd>5</dd></div><div><dt>Tempo</dt><dd>92.5 BPM</dd></div><div><dt>Key"
      "</dt><dd>A minor</dd></div><div><dt>Genre</dt><dd></dd></div><div><dt>Session</dt><dd>Song.fcpxml</dd></div>"
      "</dl>",
      "<h2>How to open it</h2><ol class=\"steps\"><li>In Logic Pro, choose File › Import › Final Cut Pro XML and pick "
      "<b>Song.fcpxml</b>. Each stem arrives on its own track, in order, at its position.</li><li>If Logic asks about "
      "the sample rate, choose 44.1 kHz. Set the tempo to 92.5 BPM.</li>",
      "<li>Choose File › Movie › Open Movie and pick <b>Video/Picture.mov</b>.</li><li>Drag the file from the MIDI "
      "folder onto new instrument tracks at bar 1, then load an instrument on each. The numbers keep the order.</li>"
      "</ol>",
      "<p class=\"muted\"><b>If the import doesn't work on your Logic version</b>: Older versions of Logic may not "
      "read "
      "the file, so bring the audio in directly.</p><ol class=\"steps\"><li>Create a new, empty project at 44.1 kHz. "
      "Set the tempo to 92.5 BPM.</li>",
      "<h2>Tracks</h2><table><thead><tr><th></th><th>Track</th><th>Group</th><th>File</th><th>Length</th><th>From</th>"
      "<th>Change</th></tr></thead><tbody><tr>",
      "</tbody></table><h2>Checks</h2>",
      "<h2>Left out</h2><p class=\"muted\">2 files set aside as copies or older versions. They're still in the "
      "original folder.</p><ul><li class=\"mono\">Old/Kick copy.wav</li><li class=\"mono\">Old/Bass v1.wav</li></ul>",
      "<footer><p>Made with Vorn Audio from <span class=\"mono\">/music/Song</span>. All 5 files were checked after "
      "writing: copies match their originals byte for byte, conversions read back at the right rate, depth and "
      "length. Nothing in the original folder was changed. Measured facts are read exactly from the audio; estimates "
      "come from listening.</p></footer>",
  };
  const auto at = positions(page, in_order);
  for (std::size_t i = 0; i < at.size(); ++i) {
    // This has to stop the test before the order check: npos is the largest size_t, so a missing
    // text would pass as coming after the one before it.
    ASSERT_NE(at[i], std::string::npos) << in_order[i] << "\n\n" << page;
    if (i > 0) {
      EXPECT_LT(at[i - 1], at[i]) << in_order[i];
    }
  }
  // Nothing the plan doesn't have: no Mood fact, no save sentence, no credit without branding.
  EXPECT_EQ(page.find("<dt>Mood</dt>"), std::string::npos);
  EXPECT_EQ(page.find("Once it's open, save it"), std::string::npos);
  EXPECT_EQ(page.find("Prepared with Vorn Audio."), std::string::npos);
}

TEST(SessionReportPage, TrackRowsTellGroupColourFileLengthStartSourceAndChange) {
  daw::BuildPlan plan = logic_bounce();
  // The spaces around the custom group name are trimmed, as the row below shows "Kit".
  plan.style.names[lexicon::TrackGroup::Drums] = "  Kit  ";
  // Gives Bass a source path that differs from its delivered path, so swapped File and From
  // columns would show. For Kick both paths are the same.
  plan.items[2].source_rel = "Stems/Bass.wav";
  const std::string page = session_report_html(plan, "/music/Song");
  EXPECT_NE(page.find("<tr><td class=\"n\">1</td><td>Kick</td><td><span class=\"sw\" style=\"background:#FF5A5F\">"
                      "</span>Kit</td><td class=\"mono\">Audio/Kick.wav</td><td class=\"mono\">0:02.0</td><td "
                      "class=\"mono muted\">Audio/Kick.wav</td><td>Copied exactly</td></tr>"),
            std::string::npos)
      << page;
  // Bass starts at 1.5 seconds, so its length cell gains a "starts" note; Kick's cell above has
  // none.
  EXPECT_NE(
      page.find("<tr><td class=\"n\">3</td><td>Bass</td><td><span class=\"sw\" style=\"background:#00FF00\">"
                "</span>Bass</td><td class=\"mono\">Audio/Bass.wav</td><td class=\"mono\">0:02.0 <span "
                "class=\"muted\">starts 0:01.5</span></td><td class=\"mono muted\">Stems/Bass.wav</td><td>From 44.1 "
                "kHz</td></tr>"),
      std::string::npos);
  // A group without a custom name keeps its built-in one.
  EXPECT_NE(page.find("</span>Reference or Mix</td>"), std::string::npos);
}

TEST(SessionReportPage, ValuesFallBackToTheirOwnWords) {
  struct Case {
    std::string what;
    std::function<void(daw::BuildPlan&)> change;
    std::string shown;
  };
  // Times and tempo are rounded to a tenth before they are split or trimmed. A tempo of 119.96
  // becomes 120.0 and loses its zero; 75.25 seconds is 1 minute and 15.25, shown as 1:15.3; 59.96
  // seconds rounds to 60.0 and carries into 1:00.0 rather than 0:60.0. A folder name sheds its
  // suffix even when doubled, but only at the very end, so "Mix (Vorn Audio) 2" stays whole.
  const std::vector<Case> cases = {
      {"tempo to a tenth", [](daw::BuildPlan& p) { p.tempo = 119.96f; }, "<dd>120 BPM</dd>"},
      {"no tempo", [](daw::BuildPlan& p) { p.tempo.reset(); }, "<dt>Tempo</dt><dd>Not found</dd>"},
      {"no key", [](daw::BuildPlan& p) { p.key.reset(); }, "<dt>Key</dt><dd>Not found</dd>"},
      {"major key",
       [](daw::BuildPlan& p) {
         p.key = lexicon::MusicalKey{"F#", lexicon::KeyMode::Major};
       },
       "<dd>F# major</dd>"},
      {"whole kilohertz", [](daw::BuildPlan& p) { p.sample_rate = 48000; }, "Prepared for Logic Pro · 48 kHz · 24-bit"},
      {"float format", [](daw::BuildPlan& p) { p.format = audio::SampleFormat::F32; }, "· 32-bit float WAV</p>"},
      {"stems folder", [](daw::BuildPlan& p) { p.session = daw::SessionKind::StemsFolder; },
       "<dt>Session</dt><dd>Numbered stems to import</dd>"},
      {"no session file", [](daw::BuildPlan& p) { p.session_file.reset(); }, "<dt>Session</dt><dd></dd>"},
      {"mood", [](daw::BuildPlan& p) { p.mood = "Calm"; },
       "<div><dt>Genre</dt><dd></dd></div><div><dt>Mood</dt><dd>Calm</dd></div><div><dt>Session</dt>"},
      {"doubled suffix", [](daw::BuildPlan& p) { p.folder_name = "Mix (Vorn Audio) (Vorn Audio)"; },
       "<title>Mix — Vorn Audio report</title>"},
      {"numbered folder", [](daw::BuildPlan& p) { p.folder_name = "Mix (Vorn Audio) 2"; },
       "<h1>Mix (Vorn Audio) 2</h1>"},
      {"one file set aside", [](daw::BuildPlan& p) { p.set_aside.resize(1); },
       "<p class=\"muted\">1 file set aside as copies or older versions. They're still in the original folder.</p>"},
      {"no findings", [](daw::BuildPlan& p) { p.findings.clear(); },
       "<h2>Checks</h2><p class=\"muted\">No problems found in the files delivered.</p>"},
      {"a start to the tenth", [](daw::BuildPlan& p) { p.items[0].position_secs = 75.25; }, "starts 1:15.3</span>"},
      {"a length rounding up", [](daw::BuildPlan& p) { p.items[0].length_secs = 59.96; },
       "<td class=\"mono\">1:00.0</td>"},
  };
  for (const auto& c : cases) {
    // A fresh plan for each case keeps one change from leaking into the next.
    daw::BuildPlan plan = logic_bounce();
    c.change(plan);
    EXPECT_NE(session_report_html(plan, "/music/Song").find(c.shown), std::string::npos) << c.what;
  }

  daw::BuildPlan plan = logic_bounce();
  plan.set_aside.clear();
  // A single unverified file is enough to withhold the sentence saying that all files were
  // checked.
  plan.items[1].verified = false;
  const std::string page = session_report_html(plan, "/music/Song");
  EXPECT_EQ(page.find("<h2>Left out</h2>"), std::string::npos);
  // The source folder is followed directly by the next sentence, which proves the checked sentence
  // is gone and not merely reworded.
  EXPECT_NE(page.find("/music/Song</span>. Nothing in the original folder was changed."), std::string::npos);

  // A folder name that isn't UTF-8 shows the replacement character where the stray byte stood.
  EXPECT_NE(session_report_html(plan, "/music/Caf\xE9").find("/music/Caf\uFFFD</span>"), std::string::npos);
}

TEST(SessionReportPage, ListsFindingsCriticalFirstAndNamesTheirTracks) {
  daw::BuildPlan plan = logic_bounce();
  // Two findings share the highest severity, with a Warning between them and different flags. They
  // must come out in plan order, so the sort has to be stable and must not let the flag decide.
  plan.findings = {{"id-Kick", "a", review::FindingArea::Check, scan::Severity::Info, false, "First info."},
                   {"id-Bass", "b", review::FindingArea::Check, scan::Severity::Critical, true, "First critical."},
                   {"id-Gone", "c", review::FindingArea::Check, scan::Severity::Warning, true, "A warning."},
                   {"id-Snare", "d", review::FindingArea::Check, scan::Severity::Critical, false, "Second critical."}};
  plan.items[4].asset_id = "id-Snare";  // a later item of the same id names it
  const std::string page = session_report_html(plan, "/music/Song");
  // The finding on id-Snare is shown as Mix.Final, because the later of two items with the same id
  // gives the name.
  const std::vector<std::string> in_order = {
      "<div class=\"f critical\"><b>Bass</b>: First critical.<span class=\"tag\">Measured</span></div>",
      "<div class=\"f critical\"><b>Mix.Final</b>: Second critical.<span class=\"tag\">Estimated</span></div>",
      "<div class=\"f warning\"><b>A file</b>: A warning.<span class=\"tag\">Measured</span></div>",
      "<div class=\"f info\"><b>Kick</b>: First info.<span class=\"tag\">Estimated</span></div>",
  };
  const auto at = positions(page, in_order);
  for (std::size_t i = 0; i < at.size(); ++i) {
    ASSERT_NE(at[i], std::string::npos) << in_order[i] << "\n\n" << page;
    if (i > 0) {
      EXPECT_LT(at[i - 1], at[i]) << in_order[i];
    }
  }
}

TEST(SessionReportPage, AnEmptyPlanShowsNoTracksAndNamesNoFile) {
  daw::BuildPlan plan = logic_bounce();
  // Only the items go; the findings remain and now point at nothing.
  plan.items.clear();
  const std::string page = session_report_html(plan, "/music/Song");
  EXPECT_NE(page.find("<dt>Tracks</dt><dd>0</dd>"), std::string::npos);
  EXPECT_NE(page.find("<tbody></tbody>"), std::string::npos);
  // A check that all items are verified holds trivially for an empty list, so the page needs a
  // separate condition to avoid claiming that 0 files were checked.
  EXPECT_EQ(page.find("were checked after writing"), std::string::npos);
  // With no item left to supply a name, findings fall back to "A file", though the same ids had
  // names before.
  EXPECT_NE(page.find("<div class=\"f info\"><b>A file</b>: Very quiet."), std::string::npos);
  EXPECT_NE(page.find("<div class=\"f critical\"><b>A file</b>: Clips."), std::string::npos);
}

TEST(SessionReportPage, EscapesEveryTextFromOutside) {
  // Holds the four characters that need escaping in text and quoted attributes. The exact result
  // also catches a wrong order: replacing the ampersand after the angle brackets would turn &lt;
  // into &amp;lt;.
  const std::string raw = "x<y>&\"z";
  const std::string escaped = "x&lt;y&gt;&amp;&quot;z";
  struct Case {
    std::string what;
    std::function<void(daw::BuildPlan&)> change;
  };
  // The changes write through optionals and index 0 without checking, so they need the key,
  // picture, finding and set-aside file that logic_bounce supplies. Dropping one of those from the
  // fixture breaks the cases here. The lambdas hold raw by reference, which is fine as it outlives
  // them.
  const std::vector<Case> cases = {
      {"track name", [&](daw::BuildPlan& p) { p.items[0].name = raw; }},
      {"group name", [&](daw::BuildPlan& p) { p.style.names[lexicon::TrackGroup::Drums] = raw; }},
      {"file", [&](daw::BuildPlan& p) { p.items[0].file = raw; }},
      {"source file", [&](daw::BuildPlan& p) { p.items[0].source_rel = raw; }},
      {"change", [&](daw::BuildPlan& p) { p.items[0].action = audio::convert_action::Convert{raw}; }},
      {"finding", [&](daw::BuildPlan& p) { p.findings[0].message = raw; }},
      {"set-aside file", [&](daw::BuildPlan& p) { p.set_aside[0] = raw; }},
      {"genre", [&](daw::BuildPlan& p) { p.genre = raw; }},
      {"mood", [&](daw::BuildPlan& p) { p.mood = raw; }},
      {"key", [&](daw::BuildPlan& p) { p.key->tonic = raw; }},
      {"session file", [&](daw::BuildPlan& p) { p.session_file = raw; }},
      {"picture", [&](daw::BuildPlan& p) { p.video->file = raw; }},
      {"project", [&](daw::BuildPlan& p) { p.folder_name = raw; }},
      {"brand name",
       [&](daw::BuildPlan& p) { p.branding = branding_with([&](reports::Branding& b) { b.name = raw; }); }},
      {"brand title",
       [&](daw::BuildPlan& p) { p.branding = branding_with([&](reports::Branding& b) { b.title = raw; }); }},
      {"intro", [&](daw::BuildPlan& p) { p.branding = branding_with([&](reports::Branding& b) { b.intro = raw; }); }},
      {"closing words",
       [&](daw::BuildPlan& p) { p.branding = branding_with([&](reports::Branding& b) { b.footer = raw; }); }},
      {"contact",
       [&](daw::BuildPlan& p) { p.branding = branding_with([&](reports::Branding& b) { b.contact = raw; }); }},
  };
  for (const auto& c : cases) {
    daw::BuildPlan plan = logic_bounce();
    c.change(plan);
    const std::string page = session_report_html(plan, "/music/Song");
    // The raw text may not occur anywhere in the page, so a field printed in several places is
    // covered in each of them.
    EXPECT_EQ(page.find(raw), std::string::npos) << c.what;
    // Without this, a field the page simply left out would pass the check above.
    EXPECT_NE(page.find(escaped), std::string::npos) << c.what;
  }
  // The source folder is an argument rather than part of the plan, so it needs its own check.
  const std::string page = session_report_html(logic_bounce(), "/music/" + raw);
  EXPECT_EQ(page.find(raw), std::string::npos);
  EXPECT_NE(page.find("<span class=\"mono\">/music/" + escaped + "</span>"), std::string::npos);
}

TEST(SessionReportPage, CarriesTheBrandingInTitleHeadAndFooter) {
  daw::BuildPlan plan = logic_bounce();
  // The accent is given in lower case and the title with spaces around it; the page shows the
  // colour in capitals and the title trimmed. The credit flag is left alone, so the closing credit
  // is expected as well.
  plan.branding = branding_with([](reports::Branding& b) {
    b.name = "Studio North";
    b.accent = "#1f6feb";
    b.title = "  Mix delivery  ";
    b.intro = "Thanks for the session.";
    b.footer = "Call us any time.";
    b.contact = "hello@north.example";
  });
  std::string page = session_report_html(plan, "/music/Song");
  EXPECT_NE(page.find("<title>Song — Mix delivery</title>"), std::string::npos);
  EXPECT_NE(page.find(":root{--accent:#1F6FEB}"), std::string::npos);
  EXPECT_NE(page.find("<header class=\"brand\"><div><div class=\"brand__name\">Studio North</div><div "
                      "class=\"brand__contact\">hello@north.example</div></div></header><h1>Song</h1>"),
            std::string::npos);
  EXPECT_NE(page.find("24-bit WAV</p><p class=\"intro\">Thanks for the session.</p><dl class=\"facts\">"),
            std::string::npos);
  EXPECT_NE(page.find("<footer><p style=\"color:var(--ink)\">Call us any time.</p><p>Made with Vorn Audio from "),
            std::string::npos);
  EXPECT_TRUE(page.ends_with("</p><p>Prepared with Vorn Audio.</p></footer></main></body></html>"));

  plan.branding->credit_vorn = false;
  // A title of nothing but spaces counts as no title, and the page goes back to its standard
  // wording.
  plan.branding->title = "   ";
  page = session_report_html(plan, "/music/Song");
  EXPECT_NE(page.find("<title>Song — Vorn Audio report</title>"), std::string::npos);
  EXPECT_EQ(page.find("Prepared with Vorn Audio."), std::string::npos);
}

TEST(SessionReportText, ShowsAnEscapedNameAsItWasWritten) {
  daw::BuildPlan plan = logic_bounce();
  plan.session_file = "a&lt;b.fcpxml";  // the name itself holds an entity
  // The ampersand of the name is itself escaped, so the page holds &amp;lt; and a browser shows
  // &lt; as it stands in the name.
  EXPECT_NE(session_report_html(plan, "/music/Song").find("<b>a&amp;lt;b.fcpxml</b>"), std::string::npos);
  const auto guide = session_report_text(plan);
  ASSERT_TRUE(guide);
  // The text guide drops the tags and undoes exactly one level of escaping. Undoing two would turn
  // the name into a<b.fcpxml.
  EXPECT_NE(guide->text.find("1. In Logic Pro, choose File › Import › Final Cut Pro XML and pick a&lt;b.fcpxml. "),
            std::string::npos)
      << guide->text;
  EXPECT_TRUE(guide->text.ends_with("\nTracks: 5 · Sample rate: 44.1 kHz · Prepared with Vorn Audio\n"));
}

TEST(SessionReportText, IsLeftOutForReaperWhileThePageAndPdfAreMade) {
  daw::BuildPlan plan = logic_bounce();
  plan.daw = daw::Daw::Reaper;
  plan.session = daw::SessionKind::Rpp;
  plan.session_file = "Song.RPP";
  // The guide comes back empty for REAPER, so a caller has to test the result before using it; the
  // page and the PDF are plain strings.
  EXPECT_FALSE(session_report_text(plan));
  EXPECT_NE(session_report_html(plan, "/music/Song").find("<li>Open <b>Song.RPP</b> in REAPER (double-click it)."),
            std::string::npos);
  EXPECT_TRUE(test::qpdf_accepts(session_report_pdf(plan, "/music/Song")));
}

// --- The PDF ---

// pdftotext's reading with every run of white space as one space, so wrapped lines read as the sentence they are.
std::string flat_text(std::string_view pdf) {
  std::string flat;
  for (const char c : test::pdf_text_of(pdf)) {
    // A form feed counts as white space too, so a sentence that runs over a page break still reads
    // as one.
    const bool space = c == ' ' || c == '\n' || c == '\f' || c == '\t' || c == '\r';
    if (!space) {
      flat += c;
    } else if (!flat.empty() && flat.back() != ' ') {
      // A run adds one space, and none at the very start. "A \n\n B\f" becomes "A B " with a
      // single space left at the end.
      flat += ' ';
    }
  }
  return flat;
}

std::vector<std::string> pages_of(std::string_view pdf) {
  std::vector<std::string> pages;
  std::string text = test::pdf_text_of(pdf);
  std::size_t start = 0;
  // A page is whatever stands before a form feed, and text after the last feed is dropped.
  // "a\fb\f" gives the two pages "a" and "b", with no empty third one.
  for (std::size_t feed = text.find('\f'); feed != std::string::npos; feed = text.find('\f', start)) {
    pages.push_back(text.substr(start, feed - start));
    start = feed + 1;
  }
  return pages;
}

std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  // Counts matches that don't overlap, so "aa" occurs once in "aaa". The text looked for must not
  // be empty, since the search would then stay at the same place forever.
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(SessionReportPdf, IsAWholeFileThatShowsThePagesFacts) {
  const daw::BuildPlan plan = logic_bounce();
  const std::string pdf = session_report_pdf(plan, "/music/Song");
  ASSERT_TRUE(test::qpdf_accepts(pdf));
  const std::string text = flat_text(pdf);

  // These are looked up in the flattened text, so a long sentence is found however the PDF wraps
  // it.
  std::vector<std::string> facts = {
      "Song",
      "Prepared for Logic Pro · 44.1 kHz · 24-bit WAV",
      "Tracks",
      "Tempo",
      "92.5 BPM",
      "Key",
      "A minor",
      "Genre",
      "Session",
      "Song.fcpxml",
      "How to open it",
      "If the import doesn't work on your Logic version",
      "Older versions of Logic may not read the file, so bring the audio in directly.",
      "Checks",
      "Bass: Clips. (Measured)",
      "A file: Odd rate. (Measured)",
      "Kick: Very quiet. (Estimated)",
      "Left out",
      "2 files set aside as copies or older versions. They're still in the original folder.",
      "Old/Kick copy.wav",
      "Old/Bass v1.wav",
      "Lead \"Vox\"",
      "Reference or Mix",
      "Lead Vox.wav",
      "Copied exactly",
      "From 44.1 kHz",
      "Made with Vorn Audio from /music/Song. All 5 files were checked after writing: copies match their originals "
      "byte for byte, conversions read back at the right rate, depth and length. Nothing in the original folder was "
      "changed. Measured facts are read exactly from the audio; estimates come from listening.",
      "Song · prepared with Vorn Audio · page 1"};
  // The expected steps come from the function that supplies them, so this checks that the PDF
  // prints each one with its number, not how they are worded. They hold HTML, hence the conversion
  // to plain text.
  const auto steps = opening_steps(plan);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    facts.push_back(fmt::format("{}. {}", i + 1, trim_unicode_space(reports::html_to_text(steps[i]))));
  }
  const auto by_hand = import_audio_text(plan);
  ASSERT_TRUE(by_hand);
  // The entry at index 0 is passed over and the rest count from 1, so steps[1] is looked for as
  // "1. " and its text.
  for (std::size_t i = 1; i < by_hand->steps.size(); ++i) {
    facts.push_back(fmt::format("{}. {}", i, trim_unicode_space(reports::html_to_text(by_hand->steps[i]))));
  }
  for (const auto& fact : facts) EXPECT_NE(text.find(fact), std::string::npos) << fact << "\n\n" << text;

  // The page's From column and the folder the files sit in are left out of the table; the findings keep the
  // page's order.
  EXPECT_EQ(text.find("Audio/Kick.wav"), std::string::npos);
  // Header and first row stand next to each other in the text, which leaves no room for a From
  // column.
  EXPECT_NE(text.find("Tracks Track Group File Length Change 1 Kick"), std::string::npos);
  // A missing right-hand text would give npos and pass here; the loop over the facts has already
  // reported such a gap.
  EXPECT_LT(text.find("Bass: Clips."), text.find("A file: Odd rate."));
  EXPECT_LT(text.find("A file: Odd rate."), text.find("Kick: Very quiet."));
  EXPECT_EQ(text.find("Once it's open, save it"), std::string::npos);
  // Searched in the raw file, so this works only while the title is stored there as plain
  // characters. It has a colon where the page's title has a dash.
  EXPECT_NE(pdf.find("Song: Vorn Audio report"), std::string::npos);  // the information title
}

TEST(SessionReportPdf, SummaryAndSectionsFollowThePlan) {
  daw::BuildPlan plan = logic_bounce();
  // Unset rather than empty, so the whole Genre fact goes.
  plan.genre.reset();
  plan.session = daw::SessionKind::StemsFolder;
  plan.findings.clear();
  plan.set_aside.clear();
  // 200.5 seconds reads as 3:20.5 and a start of 12 seconds as 0:12.0. Kick gets both and Snare
  // only the length, so the two rows show the cell with and without a start.
  plan.items[0].position_secs = 12;
  plan.items[0].length_secs = 200.5;
  plan.items[1].length_secs = 200.5;
  const std::string text = flat_text(session_report_pdf(plan, "/music/Song"));
  EXPECT_NE(text.find("Numbered stems"), std::string::npos);
  // The PDF uses a shorter wording than the page, which says "Numbered stems to import".
  EXPECT_EQ(text.find("Numbered stems to import"), std::string::npos);
  EXPECT_EQ(text.find("Genre"), std::string::npos);
  // The Length column is 42 points wide: a length with its start ("3:20.5 @0:12.0") is cut to fit, one without
  // fits whole.
  EXPECT_NE(text.find("1 Kick Drums Kick.wav 3:20.5…"), std::string::npos) << text;
  EXPECT_NE(text.find("2 Snare Drums Snare.wav 3:20.5 Copied exactly"), std::string::npos) << text;
  EXPECT_NE(text.find("Checks No problems found in the files delivered."), std::string::npos);
  EXPECT_EQ(text.find("Left out"), std::string::npos);
}

TEST(SessionReportPdf, DrawsASwatchPerTrackAndAFindingBoxAsTallAsItsLines) {
  daw::BuildPlan plan = logic_bounce();
  std::string message;
  for (int i = 0; i < 9; ++i) message += "The level drifts between the verses. ";
  plan.findings = {{"id-Kick", "drift", review::FindingArea::Check, scan::Severity::Warning, true, message}};
  const std::string text = fmt::format("Kick: {} (Measured)", message);
  // Guards the height of 45 expected below, which belongs to a text of three lines. If the font
  // measures or the message change the wrapping, the test stops here instead of failing on an
  // unexplained height.
  ASSERT_EQ(reports::wrap_text(text, reports::PdfFont::Helvetica, 9, 485).size(), 3u);
  const std::string pdf = session_report_pdf(plan, "/music/Song");
  ASSERT_TRUE(test::qpdf_accepts(pdf));

  // The filled rectangles of the content streams: x, bottom, width and height in points.
  std::vector<std::array<float, 4>> rects;
  // In a PDF content stream "re" adds a rectangle to the path and "f" fills it. The pattern runs
  // over the raw file, so the streams must be uncompressed and the numbers free of signs.
  const std::regex rect(R"(([0-9.]+) ([0-9.]+) ([0-9.]+) ([0-9.]+) re f\n)");
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), rect); it != std::sregex_iterator(); ++it) {
    rects.push_back({std::stof((*it)[1]), std::stof((*it)[2]), std::stof((*it)[3]), std::stof((*it)[4])});
  }
  const auto filled = [&](float x, float width, float height) {
    // The bottom edge is ignored because it moves with the content above. Comparing floats exactly
    // works here, as 7, 45, 48, 70, 499 and 2.5 all have exact binary values.
    return std::ranges::count_if(rects, [&](const auto& r) { return r[0] == x && r[2] == width && r[3] == height; });
  };
  EXPECT_EQ(filled(70, 7, 7), 5) << "a swatch per track";
  // The box and its bar share the left edge and the height and differ only in width, so each is
  // counted by its own.
  EXPECT_EQ(filled(48, 499, 45), 1) << "the shaded box";
  EXPECT_EQ(filled(48, 2.5f, 45), 1) << "the bar";
}

TEST(SessionReportPdf, ALongTrackListRunsOnWithAFooterOnEveryPage) {
  daw::BuildPlan plan = logic_bounce();
  // The name takes the size before the push plus one, so the first added row is "Pad 6" and the
  // last is "Pad 120".
  while (plan.items.size() < 120) {
    plan.items.push_back(session_item(fmt::format("Pad {}", plan.items.size() + 1), lexicon::TrackGroup::Keys, 2, 0,
                                      48000, "Audio/Pad.wav"));
  }
  const std::string pdf = session_report_pdf(plan, "/music/Song");
  ASSERT_TRUE(test::qpdf_accepts(pdf));
  const auto pages = pages_of(pdf);
  // At least three pages means there is one that is neither first nor last, so the footer check
  // covers a middle page too.
  ASSERT_GE(pages.size(), 3u);
  for (std::size_t n = 0; n < pages.size(); ++n) {
    // The page number is part of the text, so a footer with the wrong number or one drawn twice
    // fails.
    EXPECT_EQ(count_of(pages[n], fmt::format("Song · prepared with Vorn Audio · page {}", n + 1)), 1u) << n + 1;
  }
  // The search is case-sensitive: the closing sentence says "length" in lower case and doesn't
  // count.
  EXPECT_EQ(count_of(test::pdf_text_of(pdf), "Length"), 1u);  // the column header isn't repeated
  EXPECT_NE(pages.back().find("Pad 120"), std::string::npos);
}

TEST(SessionReportPdf, FootersAndClosingFollowTheBranding) {
  daw::BuildPlan plan = logic_bounce();
  plan.branding = branding_with([](reports::Branding& b) {
    // The brand name leads the page footer, and switching the credit off removes it both there and
    // from the closing text. The two wordings differ in their first letter, so each is searched on
    // its own.
    b.name = "Studio";
    b.footer = "Call us any time.";
    b.credit_vorn = false;
  });
  std::string text = flat_text(session_report_pdf(plan, "/music/Song"));
  EXPECT_NE(text.find("Studio · Song · page 1"), std::string::npos) << text;
  EXPECT_EQ(text.find("prepared with Vorn Audio"), std::string::npos);
  EXPECT_EQ(text.find("Prepared with Vorn Audio."), std::string::npos);
  EXPECT_LT(text.find("Call us any time."), text.find("Made with Vorn Audio from"));

  plan.branding->credit_vorn = true;
  // The same plan is rendered again with the credit back on and an intro, which has to come before
  // the opening steps.
  plan.branding->intro = "Thanks for the session.";
  text = flat_text(session_report_pdf(plan, "/music/Song"));
  EXPECT_NE(text.find("Studio · Song · prepared with Vorn Audio · page 1"), std::string::npos);
  EXPECT_NE(text.find("Prepared with Vorn Audio."), std::string::npos);
  EXPECT_LT(text.find("Thanks for the session."), text.find("How to open it"));
}

// A studio's branding with a logo of the given file bytes.
reports::Branding studio_with_logo(std::string mime, std::string_view bytes) {
  return branding_with([&](reports::Branding& b) {
    b.name = "Studio North";
    b.contact = "hello@north.example";
    b.accent = "#1f6feb";
    b.intro = "Stems for the mix, as agreed.";
    b.footer = "Call us any time.";
    // The logo carries its bytes as base64, so they are encoded here. The type must match the
    // bytes, as the page copies it into the data URI.
    b.logo = reports::Logo{std::move(mime), base64_encode(bytes), "logo"};
  });
}

TEST(SessionReportPdf, KeepsPicturesOfReportsWithAPngAndAJpegLogo) {
  const std::string jpeg = test::jpeg_logo(320, 88);
  struct Case {
    std::string name;
    std::string mime;
    std::string bytes;
  };
  // The name labels a failure and is also the one handed on for the kept pictures.
  const std::vector<Case> cases = {{"session-report-png-logo", "image/png", test::png_logo(240, 80, true)},
                                   {"session-report-jpeg-logo", "image/jpeg", jpeg}};
  for (const auto& c : cases) {
    if (c.bytes.empty()) continue;  // no ffmpeg to make the JPEG
    daw::BuildPlan plan = logic_bounce();
    plan.branding = studio_with_logo(c.mime, c.bytes);
    const std::string pdf = session_report_pdf(plan, "/music/Song");
    ASSERT_TRUE(test::qpdf_accepts(pdf)) << c.name;
    const std::string text = flat_text(pdf);
    // Name and contact follow each other directly in the text, so the logo adds no text between
    // them.
    EXPECT_NE(text.find("Studio North hello@north.example"), std::string::npos) << c.name << "\n" << text;
    EXPECT_NE(text.find("Studio North · Song · prepared with Vorn Audio · page 1"), std::string::npos) << c.name;
    test::keep_pdf_pictures(pdf, c.name);
    // The page shows the same logo, as a data URI.
    EXPECT_NE(session_report_html(plan, "/music/Song").find("<img src=\"data:" + c.mime + ";base64,"),
              std::string::npos)
        << c.name;
  }
}

TEST(SessionReportPdf, KeepsPicturesOfAReportWithForeignFileNames) {
  daw::BuildPlan plan = logic_bounce();
  // Japanese and Greek letters lie outside the Latin set of the standard PDF fonts.
  plan.items[0].name = "キック";
  plan.items[0].file = "Audio/01 キック.wav";
  plan.items[1].name = "Τύμπανο";
  plan.items[1].file = "Audio/02 Τύμπανο.wav";
  plan.set_aside = {"Παλιά/キック copy.wav"};
  const std::string pdf = session_report_pdf(plan, "/music/Song");
  ASSERT_TRUE(test::qpdf_accepts(pdf));
  const std::string text = flat_text(pdf);
  // Finding these texts shows that the PDF maps its glyphs back to Unicode. It doesn't show how
  // they look on the page, which is what the kept pictures are for. The file names appear without
  // their Audio folder, while the set-aside path keeps its own.
  for (const std::string name : {"1 キック Drums 01 キック.wav", "2 Τύμπανο Drums 02 Τύμπανο.wav",
                                 "Παλιά/キック copy.wav", "キック: Very quiet. (Estimated)"}) {
    EXPECT_NE(text.find(name), std::string::npos) << name << "\n\n" << text;
  }
  test::keep_pdf_pictures(pdf, "session-report-foreign-names");
}

// The page as a browser shows it: no console error (its logo, a data URI, loads), and every fact its PDF prints.
TEST(SessionReportPage, ShowsInChromiumWithoutAnErrorAndWithTheFactsOfItsPdf) {
  // The skip leaves the test at once, so nothing below runs without the browser.
  if (!test::chromium_installed()) GTEST_SKIP() << "Chromium isn't installed at " << test::kChromiumProgram;
  daw::BuildPlan plan = logic_bounce();
  plan.items[0].name = "キック";
  plan.items[0].file = "Audio/01 キック.wav";
  // The tag in this name must show as plain characters in both outputs: escaped in the page,
  // printed as it is in the PDF.
  plan.items[1].name = "Τύμπανο <b>";
  plan.branding = studio_with_logo("image/png", test::png_logo(240, 80, true));
  // Stays in scope to the end of the test, past the point where the browser reads the file written
  // into it.
  const test::TempDir dir;
  const auto page =
      test::load_in_chromium(dir.write("Vorn Audio report.html", session_report_html(plan, "/music/Song")));
  ASSERT_TRUE(page.loaded) << page.problem;
  EXPECT_TRUE(page.errors.empty()) << ::testing::PrintToString(page.errors);
  // Both texts have their white space collapsed, so line breaks made by the browser or by the
  // PDF's wrapping don't matter.
  const std::string shown = test::collapsed_space(page.text);
  const std::string printed = flat_text(session_report_pdf(plan, "/music/Song"));
  // The facts are given in the form both outputs share. The page shows "Audio/01 キック.wav" and the
  // PDF leaves the folder out, so only the bare file name is looked for.
  for (const std::string fact : {"Studio North", "hello@north.example", "92.5 BPM", "A minor", "Song.fcpxml",
                                 "How to open it", "キック", "01 キック.wav", "Τύμπανο <b>", "Lead \"Vox\"",
                                 "From 44.1 kHz", "Bass: Clips.", "Kick copy.wav", "Prepared with Vorn Audio."}) {
    EXPECT_NE(shown.find(fact), std::string::npos) << fact << "\n\n" << shown;
    EXPECT_NE(printed.find(fact), std::string::npos) << fact << "\n\n" << printed;
  }
}

}  // namespace
}  // namespace vorn::session
