/*
 * Builds delivery reports and batch summaries in memory, renders them to PDF bytes and reads those
 * bytes back as text, word positions, pixels and page counts. The tests share no state: each fills
 * its own report, renders it and compares what was drawn. Where a test sets results by hand, it
 * tallies them with count_outcomes before rendering, because the number boxes and the verdict
 * depend on the counts. The in_order helper checks the sequence of sections, and word_named finds
 * a word whose place on the page the layout tests measure.
 */
#include "core/documents/report_pdf.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/base/base64.hpp"
#include "core/batch/batch_summary.hpp"
#include "core/documents/report_sections.hpp"
#include "core/verdict/verdict.hpp"
#include "tests/support/delivery_reports.hpp"
#include "tests/support/logos.hpp"
#include "tests/support/pdf_text.hpp"
#include "tests/support/pdf_tools.hpp"

namespace vorn::delivery {
namespace {

using lexicon::Confidence;
using reports::Branding;

using test::result_of;
using test::track_of;

// Finds each text after the one before it, and says which one it missed.
::testing::AssertionResult in_order(const std::string& text, const std::vector<std::string>& parts) {
  // The search resumes behind the last match, so a short part such as "2" or "1" has to be found
  // after its own label and can't be satisfied by an earlier number.
  std::size_t at = 0;
  for (const auto& part : parts) {
    const auto found = text.find(test::collapsed_space(part), at);
    if (found == std::string::npos) {
      return ::testing::AssertionFailure() << "missing, or out of order: \"" << part << "\" in\n" << text;
    }
    at = found + part.size();
  }
  return ::testing::AssertionSuccess();
}

// The first word on `page` (any page when 0) whose text is `text`.
std::optional<test::PdfWord> word_named(const std::vector<test::PdfWord>& words, std::string_view text,
                                        std::size_t page = 0) {
  // Pages count from 1, which leaves 0 free to mean any page. With several matches, the first in
  // the order of the list wins.
  const auto found = std::find_if(words.begin(), words.end(), [&](const test::PdfWord& word) {
    return word.text == text && (page == 0 || word.page == page);
  });
  if (found == words.end()) return std::nullopt;
  return *found;
}

TEST(DeliveryReportPdf, AMixedReportIsAValidPdfWithEverySectionInOrder) {
  const DeliveryReport report = test::mixed_report();
  const std::string pdf = delivery_report_pdf(report, Branding{}, "14 Nov 2023, 22:13");
  // Stops the test here if the file isn't valid, since text read from a damaged PDF would only add
  // misleading failures.
  ASSERT_TRUE(test::qpdf_accepts(pdf));
  const std::string footer = "Delivery report: Album \u00b7 prepared with Vorn Audio";
  const std::string drawn = test::pdf_drawn_text(pdf);
  // The last thing drawn is the last page's footer, so its number must equal the page count.
  EXPECT_TRUE(drawn.ends_with(footer + " \u00b7 page " + std::to_string(test::pdf_page_count(pdf))));
  // A footer is drawn at each page end and could fall in the middle of a sentence that runs over
  // the break. Removing the footers lets such a sentence match whole.
  const std::string text = test::without_footers(drawn, footer);

  // The boxes are listed as a label and then its number, so the order check ties each figure to
  // its label. The three warnings include warning-only failures, which the verdict's "2 problems"
  // leaves out.
  std::vector<std::string> expected = {
      "Delivery report",
      "Album against Mix, final (revision 3) \u00b7 checked 14 Nov 2023, 22:13",
      "Not ready to send: 2 problems to fix in 1 file or track.",
      "Files",
      "2",
      "Passed",
      "1",
      "Failed",
      "2",
      "Warnings",
      "3",
      "Couldn't measure",
      "1",
      // The PDF puts the report's notes before what to fix.
      "1 item couldn't be read and were left out.",
      "What to fix",
      "Mixes/Song A.wav: Fails: 2 things to fix",
      "True peak: The \"true\" peak goes over the ceiling. Where: 0:03.5. Fix: Lower the limiter's ceiling",
      "The spec",
      "\u2022 Warning only (doesn't fail the delivery): Loudness",
      "Where this spec came from: Supplied by the customer \u00b7 Acme",
      "Package",
      "Track Full mix Stems",
      "Song A Yes \u2013",
      "Null tests",
      "Song A: 2 stems against Song A.wav: -62.4 dB left over (limit -50 dB).",
      "QC sheet: where the problems are",
      "File From To Problem Worst",
      "Mixes/Song A.wav 0:03.5 0:03.6 True peak over the ceiling 0.3 dBTP",
      "Every rule",
  };
  // Adds one sentence for each result, in the order the report itself uses and not the order of
  // the vector. A result that was dropped or misplaced breaks the sequence.
  for (const RuleResult* result : results_in_report_order(report.results)) {
    expected.push_back(std::string(report_outcome_word(*result)) + " \u00b7 " +
                       std::string(display_name(result->rule)) + " (" + std::string(display_name(result->severity)) +
                       ") \u00b7 " + result->subject + ": expected " + result->expected + "; measured " +
                       result->found + ".");
  }
  expected.push_back(std::string(kReportClosingNote));
  EXPECT_TRUE(in_order(text, expected));

  // The loop above takes its words from the same functions as the report and would follow them if
  // they changed. These literal lines pin the wording itself, along with names that hold a comma
  // or look like a spreadsheet formula, and the tags for results that are a guess or come from the
  // name.
  for (const std::string_view line : {
           "Fail (warning only) \u00b7 Loudness (warning only) \u00b7 a,b.wav",
           "=HYPERLINK(\"x\"): expected no master limiting; measured couldn't measure. Too short to judge. (a guess)",
           "No instrumental was found. (from the name)",
           // A measured result carries no tag.
           "The file reads to its end. ",
       }) {
    EXPECT_NE(text.find(test::collapsed_space(line)), std::string::npos) << line;
  }
  EXPECT_EQ(text.find("(from the name) Pass"), std::string::npos);
  EXPECT_EQ(text.find("Prepared with Vorn Audio."), std::string::npos);  // an unbranded report has no credit
  EXPECT_EQ(test::pdf_info_title(pdf), "Album: Delivery report");
}

TEST(DeliveryReportPdf, TheFootersNameTheReportFirstAndTheDocumentTitleTheFolderFirst) {
  struct Case {
    std::string title;
    std::string footer;
    std::string document;
  };
  // An empty title falls back to "Delivery report", and the spaces around "  QC  " are trimmed.
  // The footer puts the title before the folder, the document title the folder before the title.
  for (const auto& c : std::vector<Case>{
           {"", "Delivery report: Album Stems \u00b7 prepared with Vorn Audio \u00b7 page 1",
            "Album Stems: Delivery report"},
           {"  QC  ", "QC: Album Stems \u00b7 prepared with Vorn Audio \u00b7 page 1", "Album Stems: QC"},
       }) {
    DeliveryReport report;
    // The trailing slash must not leave the folder's name empty: the expected name is still "Album
    // Stems".
    report.root = "/deliveries/Album Stems/";
    Branding branding;
    branding.title = c.title;
    const std::string pdf = delivery_report_pdf(report, branding, "");
    EXPECT_TRUE(test::pdf_drawn_text(pdf).ends_with(c.footer)) << c.title;
    EXPECT_EQ(test::pdf_info_title(pdf), c.document);
  }
}

TEST(DeliveryReportPdf, AnEmptyReportSaysNothingToCheckAndHasTheEveryRuleHeadingAlone) {
  DeliveryReport report;
  report.root = "/deliveries/Album";
  const std::string pdf = delivery_report_pdf(report, Branding{}, "");
  ASSERT_TRUE(test::qpdf_accepts(pdf));
  const std::string text = test::pdf_drawn_text(pdf);
  // The last part is one unbroken run of text. With "Every rule" directly followed by the closing
  // note, nothing can have been printed under that heading.
  EXPECT_TRUE(in_order(text, {"Nothing to check", "Files 0 Passed 0 Failed 0 Warnings 0 Couldn't measure 0",
                              "The spec This spec has no rules. Every rule " + std::string(kReportClosingNote)}));
  // Sections with nothing to say are left out along with their headings.
  for (const std::string_view absent : {"What to fix", "Package", "Null tests", "QC sheet"}) {
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  }
}

TEST(DeliveryReportPdf, TheWarningsBoxCountsWarningOnlyFailuresThatTheVerdictLeavesOut) {
  DeliveryReport report;
  report.root = "/deliveries/Album";
  // The rule is warning-only in the spec and in the results below, so both say the same about its
  // severity.
  report.spec.severity = {{RuleId::Loudness, RuleSeverity::WarningOnly}};
  report.results = {result_of(RuleId::Loudness, Outcome::Fail, "a.wav", RuleSeverity::WarningOnly),
                    result_of(RuleId::Loudness, Outcome::Fail, "b.wav", RuleSeverity::WarningOnly),
                    result_of(RuleId::Clipping, Outcome::Pass, "a.wav")};
  report.counts = count_outcomes(report.results);
  // Checks the premise first: both failures have to be tallied as warning-only, or the figures
  // below would prove nothing. They then show as Failed 0 and Warnings 2, and the verdict still
  // says the spec is met.
  ASSERT_EQ(report.counts.fail_warning_only, 2u);
  const std::string text = test::pdf_drawn_text(delivery_report_pdf(report, Branding{}, ""));
  EXPECT_TRUE(in_order(text, {"Meets the spec", "Files 0 Passed 1 Failed 0 Warnings 2 Couldn't measure 0"}));
  EXPECT_NE(text.find("Fail (warning only) \u00b7 Loudness (warning only) \u00b7 a.wav"), std::string::npos);
}

// The table starts at the left margin, 48 points in, and the track column takes 130. The other 369
// points are split evenly: with one version and the stems, two columns of 184.5 start at 130 and
// 314.5; with three versions and the stems, four columns of 92.25 start at 130, 222.25, 314.5 and
// 406.75.
TEST(DeliveryReportPdf, PackageColumnsShareWhatTheTrackColumnLeaves) {
  struct Case {
    std::vector<VersionKind> versions;
    std::vector<double> column_x;  // each version column's, then the stems column's left edge on the page
  };
  for (const auto& c : std::vector<Case>{
           {{VersionKind::FullMix}, {48 + 130, 48 + 314.5}},
           {{VersionKind::Cut30, VersionKind::FullMix, VersionKind::Instrumental},
            {48 + 130, 48 + 222.25, 48 + 314.5, 48 + 406.75}},
       }) {
    DeliveryReport report;
    report.root = "/deliveries/Album";
    report.spec.versions = c.versions;
    report.tracks = {track_of("Song", {{VersionKind::FullMix, {}, Confidence::High}}, 2)};
    const auto words = test::pdf_words(delivery_report_pdf(report, Branding{}, ""));
    const auto track = word_named(words, "Track");
    ASSERT_TRUE(track);
    EXPECT_NEAR(track->x_min, 48, 0.5);
    // The header row, left to right: each column's label starts at its left edge.
    std::vector<double> starts;
    for (const auto& word : words) {
      // Words belong to the header row when their lower edges agree with that of "Track" within
      // half a point and they stand to its right.
      if (word.page == track->page && std::abs(word.y_max - track->y_max) < 0.5 && word.x_min > track->x_max) {
        // A label can have several words, as "Full mix" does. A word within 40 points of the last
        // column start is taken as part of the same label; the narrowest column here is 92.25
        // points, so a new column is always further off.
        if (starts.empty() || word.x_min - starts.back() > 40) starts.push_back(word.x_min);
      }
    }
    // Has to hold before the loop, which uses the index of one vector in the other.
    ASSERT_EQ(starts.size(), c.column_x.size());
    for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_NEAR(starts[i], c.column_x[i], 0.5) << i;
  }
}

// High and medium confidence both print "Yes", and low prints "Probably". A version that was asked
// for and not found prints "Missing". Stems print their number when found, "Missing" when asked
// for and absent, and a dash when nobody asked.
TEST(DeliveryReportPdf, PackageCellsSayWhatWasFoundAndWhatIsMissing) {
  struct Case {
    std::string name;
    std::vector<VersionKind> asked;
    bool stems_asked;
    TrackVersions track;
    std::string row;
  };
  for (const auto& c : std::vector<Case>{
           {"asked and found",
            {VersionKind::FullMix, VersionKind::Instrumental},
            true,
            track_of("Song",
                     {{VersionKind::FullMix, {}, Confidence::Medium}, {VersionKind::Instrumental, {}, Confidence::Low}},
                     3),
            "Song Yes Probably 3"},
           {"asked and missing",
            {VersionKind::FullMix, VersionKind::Instrumental},
            true,
            track_of("Song", {{VersionKind::FullMix, {}, Confidence::High}}),
            "Song Yes Missing Missing"},
           {"nothing asked: only what was found, never missing",
            {},
            false,
            track_of("Song", {{VersionKind::Instrumental, {}, Confidence::Low}}),
            "Song Probably \u2013"},
       }) {
    DeliveryReport report;
    report.root = "/deliveries/Album";
    report.spec.versions = c.asked;
    report.spec.require_stems = c.stems_asked;
    report.tracks = {c.track};
    const std::string text = test::pdf_drawn_text(delivery_report_pdf(report, Branding{}, ""));
    // "Stems" is the last header cell and "Every rule" the next heading, so the match covers the
    // whole row and shows that it is the only one.
    EXPECT_NE(text.find("Stems " + c.row + " Every rule"), std::string::npos) << c.name << "\n" << text;
  }
}

TEST(DeliveryReportPdf, NullTestsTellTheResidualOrASilentMixAndTheirNotes) {
  DeliveryReport report;
  report.root = "/deliveries/Album";
  // No residual is set, so the line says "silent mix" where a measured null test gives the
  // decibels left over.
  audio::NullResult silent;
  silent.mix = "Song B.wav";
  silent.stems = {"a.wav", "b.wav", "c.wav"};
  // The limit is printed in whole decibels: -49.6 is rounded to -50, not cut to -49.
  silent.limit_db = -49.6;
  silent.notes = {"The mix is silent.", "Check the export."};
  report.null_tests = {TrackNull{"Song B", silent}};
  const std::string text = test::pdf_drawn_text(delivery_report_pdf(report, Branding{}, ""));
  // The notes follow the limit in their own order, separated by spaces, and the next heading comes
  // straight after them.
  EXPECT_NE(text.find("Null tests Song B: 3 stems against Song B.wav: silent mix (limit -50 dB). The mix is silent. "
                      "Check the export. Every rule"),
            std::string::npos)
      << text;
}

TEST(DeliveryReportPdf, AHeadingThatWouldStartBelow734MovesToTheTopOfTheNextPage) {
  // Notes push "The spec" down the first page line by line until it has to move.
  bool moved = false;
  // The range is wide enough to take the heading from fitting on the first page to having to move.
  // Each note adds one line, so every step pushes it down a little.
  for (int notes = 38; notes <= 52; ++notes) {
    DeliveryReport report;
    report.root = "/deliveries/Album";
    for (int i = 0; i < notes; ++i) report.notes.push_back("Note");
    const auto words = test::pdf_words(delivery_report_pdf(report, Branding{}, ""));
    // "The spec", not the "spec" of the subtitle.
    std::optional<test::PdfWord> heading;
    // Starts at 1 because each step looks at the word before, and stops at the first match.
    for (std::size_t i = 1; i < words.size() && !heading; ++i) {
      if (words[i - 1].text == "The" && words[i].text == "spec") heading = words[i];
    }
    ASSERT_TRUE(heading);
    // Searches from the end, so the last note is found even when the notes themselves run on to a
    // second page.
    const auto last_note = std::find_if(words.rbegin(), words.rend(), [](const auto& w) { return w.text == "Note"; });
    ASSERT_NE(last_note, words.rend());
    // A 12.5 pt heading's box reaches about 2.6 pt below its baseline; a 9 pt note's about 1.9 pt.
    const double heading_baseline = heading->y_max - 2.6;
    const double note_baseline = last_note->y_max - 1.9;
    if (heading->page == last_note->page) {
      // Positions grow down the page, and a heading's baseline lies 22 points below where the
      // heading starts. One that stayed with the notes must therefore have started at 734 or
      // higher up, give or take a point of measuring error.
      EXPECT_LE(heading_baseline - 22, 734 + 1) << notes;
    } else {
      moved = true;
      EXPECT_EQ(heading->page, last_note->page + 1) << notes;
      // The other half of the rule: a heading may move only when the notes already reached down to
      // about 734, so it doesn't leave a page with room to spare.
      EXPECT_GT(note_baseline, 734 - 1) << notes;
      // At the top of a page the heading starts at the 48 point margin, which puts its baseline at
      // 48 + 22 = 70.
      EXPECT_NEAR(heading_baseline, 70, 1) << notes;
    }
  }
  // Without this, a layout in which the heading stayed on the notes' page for every count would
  // pass through the first branch alone and leave the move untested.
  EXPECT_TRUE(moved);
}

TEST(DeliveryReportPdf, TheVerdictsBarIsCritWithFailuresFaintWhenARuleWasntMeasuredAndPassOtherwise) {
  struct Case {
    std::string name;
    std::vector<RuleResult> results;
    test::PdfPixel bar;
  };
  // The colours are red for a failure, green when the spec is met and grey when a rule couldn't be
  // measured. A warning-only failure stays green, like a plain warning, while a single unmeasured
  // rule is enough to turn a passing report grey.
  for (const auto& c : std::vector<Case>{
           {"a failure", {result_of(RuleId::Clipping, Outcome::Fail, "a.wav")}, {198, 40, 40}},
           {"warnings only",
            {result_of(RuleId::Clipping, Outcome::Warn, "a.wav"),
             result_of(RuleId::Loudness, Outcome::Fail, "a.wav", RuleSeverity::WarningOnly)},
            {27, 127, 59}},
           {"passes", {result_of(RuleId::Clipping, Outcome::Pass, "a.wav")}, {27, 127, 59}},
           {"a rule that couldn't be measured",
            {result_of(RuleId::Clipping, Outcome::Pass, "a.wav"),
             result_of(RuleId::NullTest, Outcome::NotChecked, "Song")},
            {138, 143, 153}},
       }) {
    DeliveryReport report;
    report.root = "/deliveries/Album";
    report.results = c.results;
    report.counts = count_outcomes(report.results);
    const std::string pdf = delivery_report_pdf(report, Branding{}, "");
    // The verdict's first word is enough to find the height of the call-out on the page, and it
    // comes from the same text that the report prints.
    const std::string first_word = check_verdict_text(report).substr(0, check_verdict_text(report).find(' '));
    const auto verdict = word_named(test::pdf_words(pdf), first_word);
    ASSERT_TRUE(verdict) << c.name;
    // The bar is the call-out's first 2.5 points, level with its text.
    EXPECT_EQ(test::pdf_pixel_at(pdf, 1, 48 + 1.25, (verdict->y_min + verdict->y_max) / 2), c.bar) << c.name;
  }
}

TEST(DeliveryReportPdf, ALongQcSheetRunsOverPagesWithAFooterOnEach) {
  std::vector<Span> spans;
  // Row i starts at i seconds and lasts half a second, so the time printed in a row tells which
  // row it is.
  for (int i = 0; i < 500; ++i) spans.push_back(Span{SpanKind::Clipping, i * 1.0, i + 0.5, "full scale"});
  DeliveryReport report;
  report.root = "/deliveries/Album Stems";
  report.results = {result_of(RuleId::Clipping, Outcome::Fail, "Mix.wav", RuleSeverity::MustPass, spans)};
  report.counts = count_outcomes(report.results);
  Branding branding;
  branding.name = "Studio";
  branding.title = "QC";
  branding.footer = "Thanks.";
  const std::string pdf = delivery_report_pdf(report, branding, "");
  ASSERT_TRUE(test::qpdf_accepts(pdf));
  const std::size_t pages = test::pdf_page_count(pdf);
  // At least three pages are needed for the footer check to cover a page that is neither the first
  // nor the last.
  EXPECT_GT(pages, 2u);
  const std::string text = test::pdf_drawn_text(pdf);
  for (std::size_t page = 1; page <= pages; ++page) {
    const std::string footer =
        "Studio \u00b7 QC: Album Stems \u00b7 prepared with Vorn Audio \u00b7 page " + std::to_string(page);
    EXPECT_NE(text.find(footer), std::string::npos) << footer;
  }
  // The header gives the brand's name, the title and then the folder. The spec has no name here,
  // so the cut-off point after "against" keeps the rest of the subtitle out of the check.
  EXPECT_TRUE(text.starts_with("Studio QC Album Stems against")) << text.substr(0, 60);
  // The 400th row is the last one, and the sheet says what it left out.
  EXPECT_TRUE(in_order(
      text, {"Mix.wav 6:39.0 6:39.5 Clipping full scale", "\u2026and 100 more places not shown here.", "Every rule"}));
  // 400 seconds is 6:40.0, the start of the first span beyond the limit, so its time must not
  // appear anywhere.
  EXPECT_EQ(text.find("6:40.0"), std::string::npos);
  // With the page footers removed, the document has to end with the brand's own footer, the
  // closing note and the credit, in that order. The credit appears here because the report is
  // branded.
  EXPECT_TRUE(test::without_footers(text, "Studio \u00b7 QC: Album Stems \u00b7 prepared with Vorn Audio")
                  .ends_with("Thanks. " + std::string(kReportClosingNote) + " Prepared with Vorn Audio."));
}

TEST(DeliveryReportPdf, CallOutsLongerThanAPageAndLogosAreKeptAsPictures) {
  DeliveryReport report = test::mixed_report();
  std::string fix = "Lower the limiter's ceiling.";
  // The numbered sentences make a single call-out taller than a page, and their numbers show which
  // part of it was drawn.
  for (int i = 1; i <= 260; ++i) fix += " Then listen again to passage " + std::to_string(i) + " of the master.";
  // Relies on the mixed report having at least one file with something to fix, as front() on an
  // empty vector is undefined.
  report.plain.files.front().items.front().fix = fix;
  Branding branding;
  branding.name = "Northside Music";
  branding.contact = "deliveries@northside.example";
  branding.accent = "#1F6FEB";
  const std::string pdf = delivery_report_pdf(report, branding, "14 Nov 2023, 22:13");
  ASSERT_TRUE(test::qpdf_accepts(pdf));
  const std::string text = test::pdf_drawn_text(pdf);
  // The first and the last sentence must both be there: a call-out that can't fit on one page has
  // to continue on the next and not be cut off.
  EXPECT_NE(text.find("passage 1 of the master"), std::string::npos);
  EXPECT_NE(text.find("passage 260 of the master"), std::string::npos);
  EXPECT_GT(test::pdf_page_count(pdf), 2u);
  // The pictures are for looking at; no check here depends on them.
  test::keep_pdf_pictures(pdf, "delivery-report-long-call-out");
}

TEST(DeliveryReportPdf, ThePngAndJpegLogosOfTheHeaderAreKeptAsPictures) {
  struct Case {
    std::string name;
    std::string mime;
    std::string bytes;
  };
  for (const auto& c : std::vector<Case>{
           {"png", "image/png", test::png_logo(320, 88, true)},
           {"jpeg", "image/jpeg", test::jpeg_logo(120, 120)},
       }) {
    // An empty string means the support code couldn't make the image. That counts as a failure,
    // but the loop goes on so that the other format is still tested.
    if (c.bytes.empty()) {
      ADD_FAILURE() << "no " << c.name << " logo could be made";
      continue;
    }
    Branding branding;
    branding.name = "Northside Music";
    branding.contact = "deliveries@northside.example";
    branding.intro = "The catalogue of Northside Music, checked before it goes to the library.";
    branding.accent = "#1F6FEB";
    branding.footer = "Questions about this report? Reply to the delivery email.";
    branding.credit_vorn = true;
    // The logo is carried as base64 text with its MIME type, not as raw bytes.
    branding.logo = reports::Logo{c.mime, base64_encode(c.bytes), "logo." + c.name};
    const std::string pdf = delivery_report_pdf(test::mixed_report(), branding, "14 Nov 2023, 22:13");
    ASSERT_TRUE(test::qpdf_accepts(pdf)) << c.name;
    const std::string text = test::pdf_drawn_text(pdf);
    EXPECT_TRUE(text.starts_with("Northside Music deliveries@northside.example Delivery report")) << text.substr(0, 80);
    EXPECT_NE(text.find("Prepared with Vorn Audio."), std::string::npos);
    // The text would read the same without the logo, so the images in the file are counted as
    // well.
    EXPECT_GE(test::pdf_image_count(pdf), 1u) << c.name << ": the logo isn't drawn";
    test::keep_pdf_pictures(pdf, "delivery-report-" + c.name + "-logo");
  }
}

// Needs the PDF writer's Unicode font: the names are in no Western code page.
TEST(ReportPdfsWithUnicodeNames, JapaneseAndGreekFileNamesPrintAsThemselves) {
  const std::string japanese = "録音/夜の曲.wav";
  const std::string greek = "Ωδή στη θάλασσα.wav";
  DeliveryReport report;
  // The folder's name is Greek too, which takes the footer through the same font as the file
  // names.
  report.root = "/deliveries/Άλμπουμ";
  report.results = {result_of(RuleId::Clipping, Outcome::Fail, japanese, RuleSeverity::MustPass,
                              {Span{SpanKind::Clipping, 75.3, 75.4, "0.0 dBFS"}}),
                    result_of(RuleId::Readable, Outcome::Pass, greek)};
  report.counts = count_outcomes(report.results);
  const std::string pdf = delivery_report_pdf(report, Branding{}, "");
  ASSERT_TRUE(test::qpdf_accepts(pdf));
  const std::string text = test::pdf_drawn_text(pdf);
  // In the QC sheet's table and in the rules' call-outs alike.
  EXPECT_NE(text.find(japanese + " 1:15.3 1:15.4 Clipping 0.0 dBFS"), std::string::npos) << text;
  // The match ends at the first letter of the expected text, which result_of supplies, so its full
  // wording isn't tied down here.
  EXPECT_NE(text.find("Fail \u00b7 Clipping (must pass) \u00b7 " + japanese + ": expected e"), std::string::npos);
  EXPECT_NE(text.find("Pass \u00b7 Readable (must pass) \u00b7 " + greek + ": expected e"), std::string::npos);
  EXPECT_NE(text.find("Delivery report: Άλμπουμ \u00b7 prepared with Vorn Audio \u00b7 page 1"), std::string::npos);

  // The batch summary is a document of its own, so its heading and its table get the same check as
  // the report.
  BatchResult batch;
  batch.spec_name = "Λίστα";
  batch.spec_revision = 1;
  // The item's counts are left at their defaults, which gives the four zeros in the expected row
  // before the 2 files.
  BatchItem item;
  item.name = "夜の曲";
  item.outcome = BatchVerdict::Passed;
  item.files = 2;
  batch.items = {item};
  batch.passed = 1;
  const std::string summary = batch_summary_document(batch, Branding{}, "3 Mar 2025, 14:05");
  ASSERT_TRUE(test::qpdf_accepts(summary));
  const std::string summary_text = test::pdf_drawn_text(summary);
  EXPECT_NE(summary_text.find("Against Λίστα (revision 1)"), std::string::npos) << summary_text;
  EXPECT_NE(summary_text.find("夜の曲 Meets the spec 0 0 0 0 2"), std::string::npos) << summary_text;
}

}  // namespace
}  // namespace vorn::delivery
