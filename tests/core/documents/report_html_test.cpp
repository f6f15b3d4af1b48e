/*
 * Builds small delivery reports in memory and compares the HTML page made from them, mostly as
 * literal markup, so a changed tag or class fails here as well as a changed word. Most tests go
 * through page_of, and those about one part of the page cut it out with section_of, which relies
 * on the page's h2 headings and its footer. The helpers behind the page (the version columns, the
 * QC sheet rows and the order of results) are also called directly, where order and limits are
 * easier to see than in markup. Reports start from default values, and a test sets just the fields
 * its part needs.
 */
#include "core/documents/report_html.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "tests/support/delivery_reports.hpp"

namespace vorn::delivery {
namespace {

using lexicon::Confidence;
using reports::Branding;

// The empty last argument is the time of the check: without one, the line under the title ends
// after the spec's revision. The test of the branding's title passes a time and gets "checked" and
// that time added.
std::string page_of(const DeliveryReport& report, const Branding& branding = {}) {
  return delivery_report_html(report, branding, "");
}

// The page from one heading up to the next one (or the footer).
std::string section_of(const std::string& page, std::string_view heading) {
  // Gives an empty text when the heading is missing, so a comparison with the expected section
  // fails instead of reading from a wrong place.
  const auto start = page.find(heading);
  if (start == std::string::npos) return {};
  // The search starts behind the heading because the heading itself begins with the h2 tag and
  // would otherwise be found as its own end. The last section has no later h2 and ends at the
  // footer.
  auto end = page.find("<h2>", start + heading.size());
  if (end == std::string::npos) end = page.find("<footer>", start);
  return page.substr(start, end - start);
}

using test::result_of;
using test::track_of;

// The middle field stays empty: the package tests need just the kind and how sure the match is.
FoundVersion found(VersionKind kind, Confidence confidence) { return FoundVersion{kind, {}, confidence}; }

TEST(DeliveryReportHtml, AMixedReportHasEverySectionInOrder) {
  const std::string page = page_of(test::mixed_report());
  const std::vector<std::string_view> in_order = {
      "<title>Album \u2014 Delivery report</title>",
      "<h1>Delivery report</h1><p class=\"sub\">Album against Mix, final (revision 3)</p>",
      "<div class=\"verdict fail\"><b>Not ready to send: 2 problems to fix in 1 file or track.</b><br><span "
      "class=\"muted\">1 passed \u00b7 2 failed \u00b7 3 warnings \u00b7 1 couldn't measure \u00b7 2 files</span></div>"
      "<h2>What to fix</h2>",
      "</ul><p class=\"muted\">1 item couldn't be read and were left out.</p><h2>The spec</h2>",
      "<p class=\"muted\"><b>Where this spec came from:</b> Supplied by the customer \u00b7 Acme</p><h2>Package</h2>",
      "<h2>Null tests</h2><div class=\"f pass\"><b>Song A</b>: 2 stems against Song A.wav: -62.4 dB left over (limit "
      "-50 dB).</div>",
      "<h2>QC sheet: where the problems are</h2>",
      "<h2>Every rule</h2>",
      "<footer>",
  };
  // Moving past each fragment makes the order count: a fragment that stands only before the
  // previous one isn't found. Text between two fragments is free to change, but text inside one
  // must match exactly, including the joins between sections.
  std::size_t at = 0;
  for (const auto fragment : in_order) {
    const auto found_at = page.find(fragment, at);
    ASSERT_NE(found_at, std::string::npos) << fragment;
    at = found_at + fragment.size();
  }
  EXPECT_TRUE(page.ends_with("</footer></main></body></html>"));
}

// The mark on the verdict follows the counts in steps. A must-pass failure gives fail, even with
// something unmeasured beside it; without one, an unmeasured rule gives notChecked; otherwise it
// is pass. Two warning-only failures, as in the fourth case, are told as "2 warnings" and leave
// the verdict at "Meets the spec".
TEST(DeliveryReportHtml, TheVerdictLineCountsTheFilesAndIsMarkedByMustPassFailures) {
  struct Case {
    std::size_t files;
    Counts counts;
    std::string line;
  };
  // Counts are pass, fail, warn, notChecked, failWarningOnly.
  const std::vector<Case> cases = {
      {1,
       {1, 0, 0, 0, 0},
       "<div class=\"verdict pass\"><b>Meets the spec</b><br><span class=\"muted\">1 passed \u00b7 1 "
       "file</span></div>"},
      {0,
       {0, 0, 0, 0, 0},
       "<div class=\"verdict pass\"><b>Nothing to check</b><br><span class=\"muted\">0 passed \u00b7 0 "
       "files</span></div>"},
      {3,
       {0, 1, 0, 0, 0},
       "<div class=\"verdict fail\"><b>Doesn't meet the spec: 1 rule failed</b><br><span class=\"muted\">0 passed "
       "\u00b7 1 failed \u00b7 3 files</span></div>"},
      {2,
       {1, 0, 0, 0, 2},
       "<div class=\"verdict pass\"><b>Meets the spec</b><br><span class=\"muted\">1 passed \u00b7 2 warnings \u00b7 "
       "2 files</span></div>"},
      {1,
       {1, 0, 0, 1, 0},
       "<div class=\"verdict notChecked\"><b>Nothing failed, but 1 rule couldn't be measured, so this isn't a full "
       "pass: check it by hand.</b>"},
      {1, {0, 1, 0, 1, 0}, "<div class=\"verdict fail\"><b>Doesn't meet the spec: 1 rule failed</b>"},
  };
  for (const auto& c : cases) {
    DeliveryReport report;
    report.files.resize(c.files);
    report.counts = c.counts;
    // One default result stands in for the judged rules, so the report isn't empty where the
    // counts say something was judged. The all-zero case keeps its results empty and expects
    // "Nothing to check".
    if (c.counts.pass + c.counts.fail + c.counts.fail_warning_only > 0) report.results.push_back(RuleResult{});
    // Searching for a part, not comparing the whole page, lets the last two cases stop after the
    // bold sentence and leave out the line of counts.
    EXPECT_NE(page_of(report).find(c.line), std::string::npos) << c.line;
  }
}

TEST(DeliveryReportHtml, EscapesTextsFromTheReportTheSpecAndTheFolder) {
  DeliveryReport report;
  // The page is named after the last part of the path, so the characters to escape have to be in
  // the folder's own name.
  report.root = "/deliveries/A&B <\"1\">";
  report.spec.name = "S<1>";
  report.spec.naming = NamingRule{"<track> & \"mix\"", false};
  // The spaces around the notes are there to be trimmed: the expected paragraph starts directly
  // with "Ask".
  report.spec.notes = "  Ask <Jo> & \"Al\"  ";
  report.plain.headline = "Fails: <3> & \"more\"";
  report.notes = {"A <b>note</b> & \"quote\""};
  report.plain.files = {PlainFile{"<a>.wav", "v&v", {PlainItem{"w<", "t>", "f\"", true, "fail"}}}};
  report.results = {result_of(RuleId::Clipping, Outcome::Fail, "Mix <1> & \"2\".wav", RuleSeverity::MustPass,
                              {Span{SpanKind::Clipping, 5, 75.3, "<full> & \"scale\""}})};
  // The counts are a field of their own and don't follow from filling in the results, so they are
  // worked out here.
  report.counts = count_outcomes(report.results);
  const std::string page = page_of(report);

  for (const std::string_view fragment : {
           "<title>A&amp;B &lt;&quot;1&quot;&gt; \u2014 Delivery report</title>",
           "<p class=\"sub\">A&amp;B &lt;&quot;1&quot;&gt; against S&lt;1&gt; (revision 1)</p>",
           "<b>Fails: &lt;3&gt; &amp; &quot;more&quot;</b>",
           "<h3 class=\"mono\">&lt;a&gt;.wav</h3><p><b>v&amp;v</b></p>",
           "<li><span class=\"pill fail\">fail</span> w&lt; <span class=\"muted\">Where: t&gt;.</span> <b>Fix:</b> "
           "f&quot;</li>",
           "<p class=\"muted\">A &lt;b&gt;note&lt;/b&gt; &amp; &quot;quote&quot;</p>",
           "<li>Names fit &lt;track&gt; &amp; &quot;mix&quot;</li>",
           "<p class=\"muted\">Ask &lt;Jo&gt; &amp; &quot;Al&quot;</p>",
           // The times are the page's own text.
           "<tr><td class=\"mono\">Mix &lt;1&gt; &amp; &quot;2&quot;.wav</td><td class=\"mono\">0:05.0</td><td "
           "class=\"mono\">1:15.3</td><td>Clipping</td><td>&lt;full&gt; &amp; &quot;scale&quot;</td></tr>",
           "<td class=\"mono\">Mix &lt;1&gt; &amp; &quot;2&quot;.wav</td><td>e</td><td>f</td><td>w</td></tr>",
       }) {
    EXPECT_NE(page.find(fragment), std::string::npos) << fragment;
  }
  // Finding the escaped form isn't enough, as the same text could also appear raw elsewhere on the
  // page. The fragments are chosen so that the page's own markup can't contain them: "<b>note" is
  // looked for because a plain "<b>" is all over the page.
  for (const std::string_view raw : {"<3>", "<a>", "<1>", "<Jo>", "<track>", "<b>note", "<full>"}) {
    EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  }
}

TEST(DeliveryReportHtml, EscapesTrackNamesNullTestsTagsOriginsAndTheBrandingsTitle) {
  DeliveryReport report;
  report.root = "/deliveries/Album";
  report.spec.origin = Origin{OriginKind::Customer, "<Acme> & \"Co\"", "", false, "", std::nullopt};
  report.tracks = {track_of("Song <1> & \"A\"", {FoundVersion{VersionKind::FullMix, {}, Confidence::High}})};
  // No residual, stems or limit are set, so the expected line reads "0 stems", "silent mix" and
  // the default limit of -50 dB. The mix's name and the notes are what this result is here for.
  audio::NullResult null_result;
  null_result.mix = "<mix>.wav";
  null_result.notes = {"Left <&> over"};
  report.null_tests = {TrackNull{"<Song>", null_result}};
  // This item doesn't block and its kind isn't the word "warning", so its pill is notChecked; the
  // kind itself is shown as the pill's text and must be escaped there.
  report.plain.files = {PlainFile{"a.wav", "v", {PlainItem{"w", "t", "f", false, "<tag> & \"kind\""}}}};
  Branding branding;
  branding.title = "QC <b>";
  const std::string page = page_of(report, branding);
  for (const std::string_view fragment : {
           "<title>Album \u2014 QC &lt;b&gt;</title>",
           "<h1>QC &lt;b&gt;</h1>",
           "<tr><td>Song &lt;1&gt; &amp; &quot;A&quot;</td>",
           "<b>&lt;Song&gt;</b>: 0 stems against &lt;mix&gt;.wav: silent mix (limit -50 dB). Left &lt;&amp;&gt; "
           "over</div>",
           "<span class=\"pill notChecked\">&lt;tag&gt; &amp; &quot;kind&quot;</span>",
           "&lt;Acme&gt; &amp; &quot;Co&quot;",
       }) {
    EXPECT_NE(page.find(fragment), std::string::npos) << fragment;
  }
  for (const std::string_view raw : {"<1>", "<Song>", "<mix>", "<&>", "<tag>", "<Acme>", "QC <b>"}) {
    EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  }
}

TEST(DeliveryReportHtml, MarksWhatToFixByBlockingAndOnlyTheExactWordWarning) {
  struct Case {
    bool blocks;
    std::string kind;
    std::string_view status;
  };
  // Blocking is looked at first, so a blocking "warning" is still marked fail. For the others the
  // word must match exactly: "Warning" with a capital falls through to notChecked, just like an
  // empty kind. The pill shows the kind as it was given, whatever its mark.
  const std::vector<Case> cases = {
      {true, "fail", "fail"},
      {true, "warning", "fail"},
      {false, "warning", "warn"},
      {false, "Warning", "notChecked"},
      {false, "couldn't measure", "notChecked"},
      {false, "", "notChecked"},
  };
  for (const auto& c : cases) {
    DeliveryReport report;
    report.plain.files = {PlainFile{"Mix.wav", "Fails", {PlainItem{"What", "0:01.0", "Fix it", c.blocks, c.kind}}}};
    const std::string expected =
        "<h2>What to fix</h2><h3 class=\"mono\">Mix.wav</h3><p><b>Fails</b></p><ul><li><span "
        "class=\"pill " +
        std::string(c.status) + "\">" + c.kind +
        "</span> What <span class=\"muted\">Where: 0:01.0.</span> <b>Fix:</b> Fix it</li></ul>";
    EXPECT_NE(page_of(report).find(expected), std::string::npos) << c.kind << c.blocks;
  }
  // Without any files to fix, the heading goes too, not just the list under it.
  EXPECT_EQ(page_of(DeliveryReport{}).find("What to fix"), std::string::npos);
}

TEST(DeliveryReportHtml, PackageCellsFollowTheSpecAndTheConfidenceOfTheFirstVersionFound) {
  DeliveryReport report;
  // Asked for out of order and with one kind twice: the table still has one column for each kind,
  // Full mix before Instrumental.
  report.spec.versions = {VersionKind::Instrumental, VersionKind::FullMix, VersionKind::Instrumental};
  report.spec.require_stems = true;
  // The three tracks cover the cells. Low confidence reads "Probably", while medium and high both
  // read "Yes". Song C has its instrumental twice, low first and then high, and the first one
  // decides, so the cell stays "Probably". Song B has nothing, and since the spec asks for both
  // versions and for stems, all three of its cells are "Missing".
  report.tracks = {
      track_of("Song <A>",
               {found(VersionKind::FullMix, Confidence::High), found(VersionKind::Instrumental, Confidence::Low)}, 3),
      track_of("Song B", {}),
      track_of("Song C",
               {found(VersionKind::Instrumental, Confidence::Low), found(VersionKind::Instrumental, Confidence::High),
                found(VersionKind::FullMix, Confidence::Medium)},
               1),
  };
  // Stems that belong to no track have no row to stand in; they are counted in the sentence under
  // the table.
  report.loose_stems = {"x.wav", "y.wav"};
  // Comparing the whole section also shows that nothing else gets in, such as a third version
  // column for the kind named twice.
  EXPECT_EQ(section_of(page_of(report), "<h2>Package</h2>"),
            "<h2>Package</h2><table><thead><tr><th>Track</th><th>Full mix</th><th>Instrumental</th><th>Stems</th></tr>"
            "</thead><tbody>"
            "<tr><td>Song &lt;A&gt;</td><td><span class=\"pill pass\">Yes</span></td><td><span class=\"pill "
            "warn\">Probably</span></td><td>3</td></tr>"
            "<tr><td>Song B</td><td><span class=\"pill fail\">Missing</span></td><td><span class=\"pill "
            "fail\">Missing</span></td><td><span class=\"pill fail\">Missing</span></td></tr>"
            "<tr><td>Song C</td><td><span class=\"pill pass\">Yes</span></td><td><span class=\"pill "
            "warn\">Probably</span></td><td>1</td></tr>"
            "</tbody></table><p class=\"muted\">2 stems didn't match a track by name.</p>");
}

TEST(DeliveryReportHtml, WithoutVersionRulesThePackageShowsWhatWasFoundAndNothingIsMissing) {
  DeliveryReport report;
  // Song A's cutdown is found first, yet the Underscore column comes before it: columns follow the
  // order of the kinds, not of the tracks. A gap is a dash marked notChecked here, because a spec
  // that asks for no versions can't have one missing. The stems cells are plain dashes for the
  // same reason.
  report.tracks = {track_of("Song A", {found(VersionKind::Cut30, Confidence::Low)}),
                   track_of("Song B", {found(VersionKind::Underscore, Confidence::Medium)})};
  report.loose_stems = {"x.wav"};
  EXPECT_EQ(section_of(page_of(report), "<h2>Package</h2>"),
            "<h2>Package</h2><table><thead><tr><th>Track</th><th>Underscore</th><th>30 s cutdown</th><th>Stems</th>"
            "</tr></thead><tbody>"
            "<tr><td>Song A</td><td><span class=\"pill notChecked\">\u2013</span></td><td><span class=\"pill "
            "warn\">Probably</span></td><td>\u2013</td></tr>"
            "<tr><td>Song B</td><td><span class=\"pill pass\">Yes</span></td><td><span class=\"pill "
            "notChecked\">\u2013</span></td><td>\u2013</td></tr>"
            "</tbody></table><p class=\"muted\">1 stem didn't match a track by name.</p>");
}

// Either lack is enough to drop the section. The first report has a version asked for but no
// tracks to make rows of; the second has a track, even with two stems, but no version asked for or
// found, and stems alone don't make a table. The sentence about unmatched stems goes with the
// table, although both reports have one.
TEST(DeliveryReportHtml, LeavesThePackageOutWithoutTracksOrWithoutColumns) {
  DeliveryReport no_tracks;
  no_tracks.spec.versions = {VersionKind::FullMix};
  no_tracks.loose_stems = {"x.wav"};
  DeliveryReport no_versions;
  no_versions.tracks = {track_of("Song A", {}, 2)};
  no_versions.loose_stems = {"x.wav"};
  for (const auto* report : {&no_tracks, &no_versions}) {
    const std::string page = page_of(*report);
    EXPECT_EQ(page.find("Package"), std::string::npos);
    EXPECT_EQ(page.find("didn't match a track"), std::string::npos);
  }
}

TEST(ReportVersionColumns, AreTheKindsAskedForElseTheKindsFoundInKindOrder) {
  DeliveryReport report;
  EXPECT_TRUE(report_version_columns(report).empty());
  // Found in the order Alternate, Cut15, FullMix and expected back in the order of the kinds.
  // Confidence doesn't matter for a column: the alternate counts although it is a low match.
  report.tracks = {
      track_of("A", {found(VersionKind::Alternate, Confidence::Low)}),
      track_of("B", {found(VersionKind::Cut15, Confidence::High), found(VersionKind::FullMix, Confidence::High)})};
  EXPECT_EQ(report_version_columns(report),
            (std::vector<VersionKind>{VersionKind::FullMix, VersionKind::Cut15, VersionKind::Alternate}));
  // Once the spec asks for kinds, those replace the found ones altogether: the three kinds on the
  // tracks above get no column, and Clean, named twice, gets one.
  report.spec.versions = {VersionKind::Clean, VersionKind::ACappella, VersionKind::Clean};
  EXPECT_EQ(report_version_columns(report), (std::vector<VersionKind>{VersionKind::Clean, VersionKind::ACappella}));
}

TEST(DeliveryReportHtml, NullTestsTellTheResidualOrASilentMixAndTheirNotes) {
  struct Case {
    std::optional<double> residual;
    std::optional<bool> passed;
    double limit;
    std::vector<std::string> notes;
    std::string entry;
  };
  // The residual is shown with one decimal and the limit as a whole number, so -20 reads "-20.0
  // dB" and a limit of -49.6 reads "-50 dB". A missing residual means a silent mix, which can
  // neither pass nor fail, hence notChecked. Notes follow the sentence one after another, escaped.
  const std::vector<Case> cases = {
      {-62.4,
       true,
       -50,
       {},
       "<div class=\"f pass\"><b>Song &amp; A</b>: 2 stems against A&lt;1&gt;.wav: -62.4 dB "
       "left over (limit -50 dB).</div>"},
      {-20,
       false,
       -49.6,
       {"The bass is late.", "Or <b> & \"c\""},
       "<div class=\"f fail\"><b>Song &amp; A</b>: 2 stems against A&lt;1&gt;.wav: -20.0 dB left over (limit -50 "
       "dB). The bass is late. Or &lt;b&gt; &amp; &quot;c&quot;</div>"},
      {std::nullopt,
       std::nullopt,
       -60,
       {},
       "<div class=\"f notChecked\"><b>Song &amp; A</b>: 2 stems against A&lt;1&gt;.wav: silent mix (limit -60 "
       "dB).</div>"},
  };
  for (const auto& c : cases) {
    DeliveryReport report;
    TrackNull test{"Song & A", {}};
    test.result.mix = "A<1>.wav";
    test.result.stems = {"a.wav", "b.wav"};
    test.result.residual_db = c.residual;
    test.result.passed = c.passed;
    test.result.limit_db = c.limit;
    test.result.notes = c.notes;
    report.null_tests = {test};
    // The whole section is compared, so a case without notes also shows that nothing trails behind
    // the limit.
    EXPECT_EQ(section_of(page_of(report), "<h2>Null tests</h2>"), "<h2>Null tests</h2>" + c.entry);
  }
}

TEST(QcSheetRows, SortsTheSpansOfProblemsBySubjectBytesThenStart) {
  // The spans differ in their start alone, the one part of a span this test sorts by.
  const auto span_at = [](double start) { return Span{SpanKind::Clipping, start, start + 1, "full scale"}; };
  const std::vector<RuleResult> results = {
      result_of(RuleId::Clipping, Outcome::Fail, "b.wav", RuleSeverity::MustPass, {span_at(12.0), span_at(3.5)}),
      result_of(RuleId::Clipping, Outcome::Pass, "a.wav", RuleSeverity::MustPass, {span_at(1)}),  // passed: no row
      result_of(RuleId::TruePeak, Outcome::Warn, "a.wav", RuleSeverity::MustPass, {span_at(0.0)}),
      result_of(RuleId::Phase, Outcome::NotChecked, "a.wav", RuleSeverity::MustPass, {span_at(-0.0), span_at(9)}),
      result_of(RuleId::Clipping, Outcome::Fail, "B.wav", RuleSeverity::WarningOnly, {span_at(50)}),
      result_of(RuleId::Clipping, Outcome::Fail, "a", RuleSeverity::MustPass, {span_at(70)}),
  };
  // Subject and start are enough to tell the rows apart, and a plain list of pairs prints readably
  // when the test fails. "B.wav" leads because capital letters have lower byte values than small
  // ones, and "a" comes before "a.wav" because a shorter text sorts before a longer one that
  // begins with it. Warnings, unmeasured rules and warning-only failures get rows as well as
  // must-pass failures.
  std::vector<std::pair<std::string, double>> rows;
  for (const auto& [result, span] : qc_sheet_rows(results)) rows.emplace_back(result->subject, span->start_secs);
  EXPECT_EQ(
      rows,
      (std::vector<std::pair<std::string, double>>{
          {"B.wav", 50}, {"a", 70}, {"a.wav", -0.0}, {"a.wav", 0.0}, {"a.wav", 9}, {"b.wav", 3.5}, {"b.wav", 12}}));
  // Minus zero comes before zero, though the report lists it later.
  const auto sorted = qc_sheet_rows(results);
  // The comparison of the pairs can't see this, since -0.0 == 0.0 holds for doubles. The sign bit
  // and the rule tell which of the two rows really came first.
  EXPECT_TRUE(std::signbit(sorted[2].second->start_secs));
  EXPECT_EQ(sorted[2].first->rule, RuleId::Phase);
}

TEST(QcSheetRows, KeepsTheFirstFourHundredOfFiveHundredSpansAfterSorting) {
  std::vector<Span> spans;
  // Handed over latest first, so the order of the steps shows: cutting before sorting would keep
  // the starts from 249.5 down to 50, while sorting first keeps 0 to 199.5.
  for (int i = 499; i >= 0; --i) spans.push_back(Span{SpanKind::TruePeakOver, i * 0.5, i * 0.5 + 0.1, "0.1 dBTP"});
  const std::vector<RuleResult> results = {
      result_of(RuleId::TruePeak, Outcome::Fail, "Mix.wav", RuleSeverity::MustPass, spans)};
  const auto rows = qc_sheet_rows(results);
  ASSERT_EQ(rows.size(), 400u);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].second->start_secs, i * 0.5) << i;

  DeliveryReport report;
  report.results = results;
  const std::string sheet = section_of(page_of(report), "<h2>QC sheet: where the problems are</h2>");
  std::size_t count = 0;
  // Only a QC sheet row opens with this pair of tags inside the section: the header uses th cells,
  // and a row's second cell has no tr before it. Stepping on by one character is enough to get
  // past the last match.
  for (auto at = sheet.find("<tr><td class=\"mono\">"); at != std::string::npos;
       at = sheet.find("<tr><td class=\"mono\">", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 400u);
  // The last row kept is number 399, counted from zero: it starts at 399 * 0.5 = 199.5 seconds,
  // written 3:19.5, and ends a tenth later. The table's end right after it shows that no row
  // follows.
  EXPECT_NE(sheet.find("<td class=\"mono\">3:19.5</td><td class=\"mono\">3:19.6</td><td>True peak over the "
                       "ceiling</td><td>0.1 dBTP</td></tr></tbody></table>"),
            std::string::npos);
}

TEST(DeliveryReportHtml, AQcSheetCutAtItsLastRowSaysHowManyPlacesItLeftOut) {
  struct Case {
    int spans;
    std::string line;  // after the table; empty: none
  };
  // The three cases sit around the limit of 400 rows: exactly full says nothing, one over uses the
  // singular, and 500 leaves out 500 - 400 = 100. If the passing result were counted as well, the
  // first case would claim 400 more places.
  for (const auto& c : std::vector<Case>{{400, ""},
                                         {401, "<p class=\"muted\">\u2026and 1 more place not shown here.</p>"},
                                         {500, "<p class=\"muted\">\u2026and 100 more places not shown here.</p>"}}) {
    std::vector<Span> spans;
    for (int i = 0; i < c.spans; ++i) spans.push_back(Span{SpanKind::Clipping, i * 1.0, i + 0.5, "full scale"});
    DeliveryReport report;
    // A passing result's spans are never rows, nor counted among those left out.
    report.results = {result_of(RuleId::Clipping, Outcome::Fail, "Mix.wav", RuleSeverity::MustPass, spans),
                      result_of(RuleId::TruePeak, Outcome::Pass, "Mix.wav", RuleSeverity::MustPass, spans)};
    const std::string page = page_of(report);
    // The search for the table's end starts at the sheet's heading, because other tables may stand
    // earlier on the page.
    const auto table_end = page.find("</tbody></table>", page.find("<h2>QC sheet: where the problems are</h2>"));
    ASSERT_NE(table_end, std::string::npos) << c.spans;
    const auto after = page.substr(table_end + std::string("</tbody></table>").size());
    // The next heading is part of both comparisons, so a sentence that shouldn't be there is
    // noticed as well as a missing one.
    if (c.line.empty()) {
      EXPECT_TRUE(after.starts_with("<h2>Every rule</h2>")) << c.spans << after.substr(0, 80);
    } else {
      EXPECT_TRUE(after.starts_with(c.line + "<h2>Every rule</h2>")) << c.spans << after.substr(0, 80);
    }
  }
}

TEST(ResultsInReportOrder, ListFailuresThenWarningsThenUnmeasuredThenPasses) {
  // The subjects are the places in this list, so the expected text reads as a reordering. Both
  // failures lead, 3 before 5: a warning-only failure isn't moved behind a must-pass one, and
  // results of the same outcome keep the order they came in, as 1 and 6 do at the end.
  const std::vector<RuleResult> results = {
      result_of(RuleId::Readable, Outcome::Pass, "1"),
      result_of(RuleId::Limiting, Outcome::NotChecked, "2"),
      result_of(RuleId::Loudness, Outcome::Fail, "3", RuleSeverity::WarningOnly),
      result_of(RuleId::Versions, Outcome::Warn, "4"),
      result_of(RuleId::TruePeak, Outcome::Fail, "5"),
      result_of(RuleId::Format, Outcome::Pass, "6"),
  };
  std::string order;
  for (const RuleResult* result : results_in_report_order(results)) order += result->subject;
  EXPECT_EQ(order, "354216");
}

// Word and colour can part ways: the warning-only failure is listed among the failures and says
// "Fail", but has the warn pill. The two results built with a final false weren't measured and get
// a tag behind the reason, whose words depend on the rule: "A guess" for limiting, "From the name"
// for versions. The measured ones have no tag.
TEST(DeliveryReportHtml, EveryRuleShowsTheReportsOutcomeWordsAndTags) {
  DeliveryReport report;
  report.results = {
      result_of(RuleId::Readable, Outcome::Pass, "p.wav"),
      test::rule_result(
          {RuleId::Limiting, Outcome::NotChecked, "l.wav", std::nullopt, "no limiting", "?", "Too short.", false}),
      result_of(RuleId::Loudness, Outcome::Fail, "w.wav", RuleSeverity::WarningOnly),
      test::rule_result(
          {RuleId::Versions, Outcome::Warn, "Song", std::nullopt, "instrumental", "none", "Not found.", false}),
      result_of(RuleId::TruePeak, Outcome::Fail, "f.wav"),
  };
  const std::string rows = section_of(page_of(report), "<h2>Every rule</h2>");
  EXPECT_EQ(rows,
            "<h2>Every rule</h2><table><thead><tr><th>Result</th><th>Rule</th><th>File or track</th><th>Expected</th>"
            "<th>Measured</th><th>Why</th></tr></thead><tbody>"
            "<tr><td><span class=\"pill warn\">Fail (warning only)</span></td><td>Loudness<br><span "
            "class=\"muted\">warning only</span></td><td class=\"mono\">w.wav</td><td>e</td><td>f</td><td>w</td></tr>"
            "<tr><td><span class=\"pill fail\">Fail</span></td><td>True peak<br><span class=\"muted\">must "
            "pass</span></td><td class=\"mono\">f.wav</td><td>e</td><td>f</td><td>w</td></tr>"
            "<tr><td><span class=\"pill warn\">Check</span></td><td>Versions<br><span class=\"muted\">must "
            "pass</span></td><td class=\"mono\">Song</td><td>instrumental</td><td>none</td><td>Not found. <span "
            "class=\"tag\">From the name</span></td></tr>"
            "<tr><td><span class=\"pill notChecked\">Couldn't measure</span></td><td>Master limiting<br><span "
            "class=\"muted\">must pass</span></td><td class=\"mono\">l.wav</td><td>no limiting</td><td>?</td><td>Too "
            "short. <span class=\"tag\">A guess</span></td></tr>"
            "<tr><td><span class=\"pill pass\">Pass</span></td><td>Readable<br><span class=\"muted\">must "
            "pass</span></td><td class=\"mono\">p.wav</td><td>e</td><td>f</td><td>w</td></tr>"
            "</tbody></table>");
}

TEST(DeliveryReportHtml, AnEmptyReportHasTheSpecAndAnEmptyRuleTable) {
  DeliveryReport report;
  report.root = "/deliveries/Album Stems";
  const std::string page = page_of(report);
  EXPECT_NE(page.find("<title>Album Stems \u2014 Delivery report</title>"), std::string::npos);
  EXPECT_NE(page.find("<b>Nothing to check</b>"), std::string::npos);
  // The spec follows straight after the verdict's closing tag, so no empty section or stray
  // heading may come between them.
  EXPECT_NE(page.find("</div><h2>The spec</h2><p class=\"muted\">This spec has no rules.</p><h2>Every rule</h2>"),
            std::string::npos);
  // The rule table stays even with no rows, unlike the optional sections below. With the default
  // branding the closing note is the footer's one paragraph.
  EXPECT_NE(page.find("<th>Why</th></tr></thead><tbody></tbody></table><footer><p>" + std::string(kReportClosingNote) +
                      "</p></footer></main></body></html>"),
            std::string::npos);
  for (const std::string_view absent : {"What to fix", "Package", "Null tests", "QC sheet", "Where this spec"}) {
    EXPECT_EQ(page.find(absent), std::string::npos) << absent;
  }
}

TEST(DeliveryReportHtml, TheBrandingsTitleNamesThePageAfterTheFolder) {
  DeliveryReport report;
  report.root = "/deliveries/Album Stems";
  Branding branding;
  // The spaces and the line feed are trimmed, both in the page's title and in its heading.
  branding.title = "  Mastering QC\n";
  branding.name = "Studio";
  const std::string page = delivery_report_html(report, branding, "14 Nov 2023, 22:13");
  EXPECT_NE(page.find("<title>Album Stems \u2014 Mastering QC</title>"), std::string::npos);
  EXPECT_NE(page.find("<div class=\"brand__name\">Studio</div></div></header><h1>Mastering QC</h1><p "
                      "class=\"sub\">Album Stems against an untitled spec (revision 1) \u00b7 checked 14 Nov 2023, "
                      "22:13</p>"),
            std::string::npos);
  // This second paragraph in the footer comes with the branding set here; the empty report above,
  // with the default one, ends after the closing note.
  EXPECT_NE(page.find("</p><p>Prepared with Vorn Audio.</p></footer>"), std::string::npos);
}

TEST(ReportClosingNote, IsTheFixedSentenceOf265Characters) {
  // Counted in code points, not bytes, so a character that takes several bytes in UTF-8 counts
  // once. Rewording the note means changing this number too, while the page test above uses the
  // constant itself and follows along.
  EXPECT_EQ(code_point_count(kReportClosingNote), 265u);
  EXPECT_TRUE(kReportClosingNote.starts_with("Checked with Vorn Audio. The folder was only read: "));
  EXPECT_TRUE(kReportClosingNote.ends_with(" files. \"Couldn't measure\" is never a pass."));
}

}  // namespace
}  // namespace vorn::delivery
