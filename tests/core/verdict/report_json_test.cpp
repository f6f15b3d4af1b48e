/*
 * Pins the JSON form of a delivery report: small parts are compared with their exact text and read
 * back by both readers, and a whole report makes the round trip. Many of the other tests start
 * from test::mixed_report, write it, alter the parsed tree and read it again, expecting either one
 * exact refusal sentence or the original report with a matching change. They depend on what that
 * shared report holds at given positions, so changing it can break several at once. Array forms
 * and enumeration names are tested towards the end.
 */
#include "core/verdict/report_json.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/json.hpp"
#include "core/verdict/words.hpp"
#include "tests/support/delivery_reports.hpp"

namespace vorn::delivery {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Written as `text` exactly, and read back equal from that text both as a parsed value and straight from the text.
template <class T>
void expect_form(const T& value, const std::string& text) {
  // The parsed tree holds its keys sorted while the text keeps them as written, so the two reads
  // can meet the fields in different orders and must still agree. The comparisons need a value
  // that equals itself, so one holding a NaN can't go through here.
  const auto written = json::write_compact(value);
  ASSERT_TRUE(written.has_value()) << written.error().text();
  EXPECT_EQ(*written, text);
  const auto tree = json::read_tree<T>(nlohmann::json::parse(text));
  ASSERT_TRUE(tree.has_value()) << tree.error().text() << "\n" << text;
  EXPECT_EQ(*tree, value) << text;
  const auto direct = json::read_text<T>(text);
  ASSERT_TRUE(direct.has_value()) << direct.error().text() << "\n" << text;
  EXPECT_EQ(*direct, value) << text;
}

nlohmann::json report_tree(const DeliveryReport& report) {
  // A failed write falls back to the text null, so parsing still succeeds and the failure shows up
  // as a failed expectation instead of a parse exception.
  const auto text = json::write_compact(report);
  EXPECT_TRUE(text.has_value());
  return nlohmann::json::parse(text.value_or("null"));
}

std::string refusal(const nlohmann::json& tree) {
  // "(read)" stands for success, so a table of expected refusals fails visibly when a bad report
  // is accepted.
  const auto read = json::read_tree<DeliveryReport>(tree);
  return read ? "(read)" : read.error().text();
}

TEST(ReportJson, EachPartIsWrittenWithEveryKeyInItsOrder) {
  // The expected text is given in full, so a renamed, moved or left-out key fails. Whole seconds
  // keep their decimal: 3.0 isn't shortened to 3.
  expect_form(Span{SpanKind::TruePeakOver, 3.0, 3.25, "-0.4 dBTP"},
              R"({"kind":"truePeakOver","startSecs":3.0,"endSecs":3.25,"worst":"-0.4 dBTP"})");
  // Optional facts that weren't set are written as null, while flags and counts left alone show
  // their defaults, false and 0.
  expect_form(
      QualityFacts{.sample_peak_dbfs = -1.5, .clipped_runs = 2, .dc_offset_pct = 0.01, .short_term_max_lufs = -8.1},
      R"({"samplePeakDbfs":-1.5,"silent":false,"blank":false,"clippedRuns":2,"floatOvers":0,)"
      R"("dcOffsetPct":0.01,"dualMono":null,"correlation":null,"minWindowCorrelation":null,)"
      R"("shortTermMaxLufs":-8.1,"momentaryMaxLufs":null,"loudnessRangeLu":null,"looksLimited":null,)"
      R"("plrDb":null,"firstSoundSecs":null})");
  // The span starts at the integer 0, but its field is a floating-point number, so the text has
  // 0.0.
  expect_form(BookFacts{.rms_db = -20.5,
                        .peak_db = -3.0,
                        .digital_silence_secs = 1.5,
                        .head_digital = true,
                        .speech_threshold_db = -50.0,
                        .spans = {Span{SpanKind::DigitalSilence, 0, 1.5, "1.5 s of exact zeros"}}},
              R"({"rmsDb":-20.5,"peakDb":-3.0,"noiseFloorDb":null,"noiseFloorAtSecs":null,"digitalSilenceSecs":1.5,)"
              R"("headSecs":null,"tailSecs":null,"headDigital":true,"tailDigital":false,"longestPauseSecs":null,)"
              R"("longestPauseAtSecs":null,"speechThresholdDb":-50.0,"spans":[{"kind":"digitalSilence",)"
              R"("startSecs":0.0,"endSecs":1.5,"worst":"1.5 s of exact zeros"}]})");
  expect_form(Mp3Rate{true, 192, 192, 192, std::nullopt, 1000},
              R"({"constant":true,"kbps":192,"minKbps":192,"maxKbps":192,"tag":null,"frames":1000})");
  expect_form(VersionGuess{{VersionKind::Instrumental, VersionKind::Cut30},
                           lexicon::Confidence::High,
                           "the name says instrumental",
                           "Song A",
                           "song a"},
              R"({"kinds":["instrumental","cut30"],"confidence":"high","reason":"the name says instrumental",)"
              R"("track":"Song A","trackKey":"song a"})");
  expect_form(TrackVersions{"Song A",
                            "song a",
                            {FoundVersion{VersionKind::FullMix, {"Song A.wav"}, lexicon::Confidence::High}},
                            {VersionKind::Clean},
                            {"Stems/Song A Bass.wav"}},
              R"({"track":"Song A","trackKey":"song a","found":[{"kind":"fullMix","files":["Song A.wav"],)"
              R"("confidence":"high"}],"missing":["clean"],"stems":["Stems/Song A Bass.wav"]})");
  // The absent track comes out as null, but the empty spans list comes out as [], and the two
  // aren't interchangeable when read back: a null list is refused further down.
  expect_form(RuleResult{RuleId::Stems,
                         Outcome::Warn,
                         "x.wav",
                         std::nullopt,
                         "e",
                         "f",
                         "Why.",
                         true,
                         RuleSeverity::WarningOnly,
                         "Fix it.",
                         {}},
              R"({"rule":"stems","outcome":"warn","subject":"x.wav","track":null,"expected":"e","found":"f",)"
              R"("evidence":"Why.","measured":true,"severity":"warningOnly","fix":"Fix it.","spans":[]})");
  expect_form(PlainSummary{"Ready to send, with 1 warning worth a look.",
                           {PlainFile{"x.wav",
                                      "Passes, with 1 warning",
                                      {PlainItem{"Stems: Why.", "the whole file", "Fix it.", false, "warning"}}}}},
              R"({"headline":"Ready to send, with 1 warning worth a look.","files":[{"subject":"x.wav",)"
              R"("verdict":"Passes, with 1 warning","items":[{"what":"Stems: Why.","where":"the whole file",)"
              R"("fix":"Fix it.","blocks":false,"kind":"warning"}]}]})");
  // Five different numbers, so two swapped fields can't go unnoticed.
  expect_form(Counts{12, 2, 1, 3, 4}, R"({"pass":12,"fail":2,"warn":1,"notChecked":3,"failWarningOnly":4})");
}

TEST(ReportJson, AFileLeavesOutOnlyTheFactsThatWerentGathered) {
  FileFacts caf;
  caf.rel_path = "Extras/Loop.caf";
  caf.file_name = "Loop.caf";
  caf.format_label = "CAF";
  caf.error = "Unreadable.";
  // Size, audiobook and MP3 facts vanish with their keys when absent; the other unset facts, such
  // as lufs, stay as null. The next file has all three, and they stand between version and error.
  expect_form(caf, R"({"relPath":"Extras/Loop.caf","fileName":"Loop.caf","format":null,"formatLabel":"CAF",)"
                   R"("sampleRate":null,"bitDepth":null,"float":false,"channels":null,"durationSecs":null,)"
                   R"("frames":null,"timeReference":null,"lufs":null,"truePeakDbtp":null,"quality":null,"spans":[],)"
                   R"("isStem":false,"version":null,"error":"Unreadable."})");

  FileFacts book;
  book.rel_path = "Book/01.mp3";
  book.file_name = "01.mp3";
  book.format = DeliveryFormat::Mp3;
  book.format_label = "MP3";
  book.sample_rate = 44100;
  book.channels = 1;
  book.duration_secs = 60.0;
  // 60 s at 44100 frames a second.
  book.frames = 2646000;
  // Zero is a value of its own and is written as 0, where the file above, with none set, has null.
  book.time_reference = 0;
  book.is_stem = true;
  book.size_bytes = 1234;
  // Giving one fact makes the whole book object present; the facts left unset inside it are
  // written as null, false or an empty list.
  book.book = BookFacts{.digital_silence_secs = 0.0};
  book.mp3 = Mp3Rate{false, 128, 96, 320, "Xing", 2297};
  expect_form(book, R"({"relPath":"Book/01.mp3","fileName":"01.mp3","format":"mp3","formatLabel":"MP3",)"
                    R"("sampleRate":44100,"bitDepth":null,"float":false,"channels":1,"durationSecs":60.0,)"
                    R"("frames":2646000,"timeReference":0,"lufs":null,"truePeakDbtp":null,"quality":null,"spans":[],)"
                    R"("isStem":true,"version":null,"sizeBytes":1234,"book":{"rmsDb":null,"peakDb":null,)"
                    R"("noiseFloorDb":null,"noiseFloorAtSecs":null,"digitalSilenceSecs":0.0,"headSecs":null,)"
                    R"("tailSecs":null,"headDigital":false,"tailDigital":false,"longestPauseSecs":null,)"
                    R"("longestPauseAtSecs":null,"speechThresholdDb":null,"spans":[]},"mp3":{"constant":false,)"
                    R"("kbps":128,"minKbps":96,"maxKbps":320,"tag":"Xing","frames":2297},"error":null})");
}

TEST(ReportJson, AReportWithNothingFoundStillWritesEveryKey) {
  DeliveryReport report;
  report.root = "/deliveries/Empty";
  report.notes = {"This spec has no rules yet, so there was nothing to check."};
  // The default spec's text comes from the writer itself, so this test fixes the report's own keys
  // without repeating the spec's.
  const auto spec = json::write_compact(report.spec);
  ASSERT_TRUE(spec.has_value());
  // A report with no results has passed set to true, and its empty plain summary is still written
  // as an object with both keys.
  expect_form(report, R"({"root":"/deliveries/Empty","spec":)" + *spec +
                          R"(,"files":[],"tracks":[],"looseStems":[],"results":[],"nullTests":[],)"
                          R"("counts":{"pass":0,"fail":0,"warn":0,"notChecked":0,"failWarningOnly":0},"passed":true,)"
                          R"("notes":["This spec has no rules yet, so there was nothing to check."],)"
                          R"("plain":{"headline":"","files":[]}})");
}

TEST(ReportJson, AWholeReportReadsBackEqual) {
  // The round trip reveals a lost field only where the report's value differs from what the reader
  // would put there, so a new field needs a telling value in mixed_report.
  const DeliveryReport report = test::mixed_report();
  const auto text = json::write_compact(report);
  ASSERT_TRUE(text.has_value());
  const auto tree = json::read_tree<DeliveryReport>(nlohmann::json::parse(*text));
  ASSERT_TRUE(tree.has_value()) << tree.error().text();
  EXPECT_EQ(*tree, report);
  const auto direct = json::read_text<DeliveryReport>(*text);
  ASSERT_TRUE(direct.has_value()) << direct.error().text();
  EXPECT_EQ(*direct, report);
}

TEST(ReportJson, ANumberThatIsntFiniteIsWrittenAsNullAndReadsBackAbsent) {
  DeliveryReport report = test::mixed_report();
  // NaN isn't equal to itself, so the report can't be compared as a whole here. The written null
  // is looked at first, then the fields one by one after reading.
  report.files[1].lufs = kNaN;
  report.files[1].duration_secs = std::numeric_limits<double>::infinity();
  // The second file must carry quality facts in mixed_report, as the optional is used directly
  // here and again below.
  report.files[1].quality->correlation = kNaN;
  const auto tree = report_tree(report);
  EXPECT_TRUE(tree["files"][1]["lufs"].is_null());
  EXPECT_TRUE(tree["files"][1]["durationSecs"].is_null());
  const auto read = json::read_tree<DeliveryReport>(tree);
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_FALSE(read->files[1].lufs.has_value());
  EXPECT_FALSE(read->files[1].duration_secs.has_value());
  EXPECT_FALSE(read->files[1].quality->correlation.has_value());

  // A required number that wasn't finite can't come back.
  report.files[1].quality->dc_offset_pct = kNaN;
  // dcOffsetPct isn't optional, so the null is refused on reading, although writing the report
  // succeeded. The sentence names the type expected, not the field.
  EXPECT_EQ(refusal(report_tree(report)), "invalid type: null, expected f64");
}

TEST(ReportJson, ARootThatIsntTextFailsTheWriting) {
  DeliveryReport report;
  // The bytes 0xff and 0xfe occur nowhere in valid UTF-8. The writing has to fail as a whole
  // instead of giving a text with replaced or dropped characters.
  report.root = std::string("/deliveries/\xff\xfe");
  const auto written = json::write_compact(report);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().text(), "path contains invalid UTF-8 characters");
}

// One change to a report the page sent back, at a JSON pointer: a new value, or the key taken out.
struct Change {
  // Numbers in it count from 0, so /files/1/lufs is in the second file.
  std::string pointer;
  std::optional<nlohmann::json> value;  // none: the key is taken out
  // The refusal expected; left empty in the table of changes that are accepted.
  std::string message;
};

// Works on its own copy of the tree, so the cases can share one base without disturbing each
// other.
nlohmann::json changed(nlohmann::json tree, const Change& change) {
  const nlohmann::json::json_pointer at(change.pointer);
  if (change.value) {
    // Creates the last key when it isn't there, which is how a case can add audiobook or MP3
    // facts, or a key the report doesn't know.
    tree[at] = *change.value;
  } else {
    // A key is erased from the object that holds it: for /files/1/fileName, fileName is taken out
    // of /files/1. The pointer must therefore end in an object's key, not an array index.
    tree[at.parent_pointer()].erase(at.back());
  }
  return tree;
}

TEST(ReportJson, AReportFromThePageThatIsBadlyShapedIsRefusedWithOneSentence) {
  using J = nlohmann::json;
  // A floating-point number is refused for an integer even when whole: 1.0 for a count, 48000.0
  // for a rate. Ranges end with the type: 4294967296 is 2^32, one past the largest u32, and 70000
  // is past the u16 limit of 65535. An array may stand for an object, but a rule result needs at
  // least 8 elements and takes at most 11, so 7 and 12 are both refused. An empty quality object
  // is said to lack silent, since samplePeakDbfs ahead of it may be absent.
  const std::vector<Change> changes = {
      {"/notes", std::nullopt, "missing field `notes`"},
      {"/root", std::nullopt, "missing field `root`"},
      {"/root", 5, "invalid type: integer `5`, expected path string"},
      {"/plain", nullptr, "invalid type: null, expected struct PlainSummary"},
      {"/passed", "true", "invalid type: string \"true\", expected a boolean"},
      {"/counts/pass", -1, "invalid value: integer `-1`, expected usize"},
      {"/counts/pass", 1.0, "invalid type: floating point `1.0`, expected usize"},
      {"/counts/notChecked", std::nullopt, "missing field `notChecked`"},
      {"/counts", J::array({1, 2, 3}), "invalid length 3, expected struct Counts with 5 elements"},
      {"/files", "x", "invalid type: string \"x\", expected a sequence"},
      {"/files/0", nullptr, "invalid type: null, expected struct FileFacts"},
      {"/files/0", "a.wav", "invalid type: string \"a.wav\", expected struct FileFacts"},
      {"/files/1/fileName", std::nullopt, "missing field `fileName`"},
      {"/files/1/isStem", std::nullopt, "missing field `isStem`"},
      {"/files/1/sampleRate", 48000.0, "invalid type: floating point `48000.0`, expected u32"},
      {"/files/1/sampleRate", 4294967296ULL, "invalid value: integer `4294967296`, expected u32"},
      {"/files/1/bitDepth", 70000, "invalid value: integer `70000`, expected u16"},
      {"/files/1/spans", nullptr, "invalid type: null, expected a sequence"},
      {"/files/1/format", "WAV", "unknown variant `WAV`, expected one of `wav`, `aiff`, `flac`, `mp3`, `m4a`, `ogg`"},
      {"/files/1/quality/dcOffsetPct", std::nullopt, "missing field `dcOffsetPct`"},
      {"/files/1/quality/dcOffsetPct", nullptr, "invalid type: null, expected f64"},
      {"/files/1/quality", J::object(), "missing field `silent`"},
      {"/files/1/version/confidence", "High", "unknown variant `High`, expected one of `low`, `medium`, `high`"},
      {"/files/1/mp3", J::parse(R"({"constant":true,"kbps":-128,"minKbps":0,"maxKbps":0,"frames":1})"),
       "invalid value: integer `-128`, expected u32"},
      {"/files/1/book", J::parse(R"({"digitalSilenceSecs":0,"headDigital":false,"tailDigital":false})"),
       "missing field `spans`"},
      {"/tracks/0/stems", std::nullopt, "missing field `stems`"},
      {"/tracks/0/found/0/confidence", "certain", "unknown variant `certain`, expected one of `low`, `medium`, `high`"},
      {"/results/0/measured", std::nullopt, "missing field `measured`"},
      {"/results/1/fix", nullptr, "invalid type: null, expected a string"},
      {"/results/1/severity", nullptr, "invalid type: null, expected string or map"},
      {"/results/1/outcome", "skipped",
       "unknown variant `skipped`, expected one of `pass`, `fail`, `warn`, `notChecked`"},
      {"/results/0", J::parse(R"(["readable","pass","a.wav",null,"e","f","w"])"),
       "invalid length 7, expected struct RuleResult with 11 elements"},
      {"/results/0", J::parse(R"(["readable","pass","a.wav",null,"e","f","w",true,"mustPass","",[],1])"),
       "invalid length 12, expected fewer elements in array"},
      {"/results/2/spans/0/kind", "Clipping",
       "unknown variant `Clipping`, expected one of `clipping`, `truePeakOver`, `shortTermOver`, `outOfPhase`, "
       "`digitalSilence`, `longPause`"},
      {"/results/2/spans/0/kind", "shortTermLoudness",
       "unknown variant `shortTermLoudness`, expected one of `clipping`, `truePeakOver`, `shortTermOver`, "
       "`outOfPhase`, `digitalSilence`, `longPause`"},
      {"/results/2/spans/0/startSecs", nullptr, "invalid type: null, expected f64"},
      {"/results/2/spans/0", J::parse(R"(["clipping",1,2,"full scale",0])"),
       "invalid length 5, expected fewer elements in array"},
      {"/nullTests/0/result/sampleRate", 48000.0, "invalid type: floating point `48000.0`, expected u32"},
      {"/nullTests/0/track", std::nullopt, "missing field `track`"},
      {"/plain/files/0/items/0/blocks", nullptr, "invalid type: null, expected a boolean"},
      {"/plain/files/0/items/0/kind", std::nullopt, "missing field `kind`"},
      {"/plain/files/0", J::array({"a", "b"}), "invalid length 2, expected struct PlainFile with 3 elements"},
  };
  const auto base = report_tree(test::mixed_report());
  // If the unchanged report were refused, the refusals below would say nothing about the changes.
  ASSERT_EQ(refusal(base), "(read)");
  for (const auto& change : changes) {
    EXPECT_EQ(refusal(changed(base, change)), change.message) << change.pointer;
  }
  EXPECT_EQ(refusal(nlohmann::json("report")), "invalid type: string \"report\", expected struct DeliveryReport");
  auto neither = base;
  // With two required keys gone, the one named is the first in the report's field order, root, and
  // not the first one erased.
  neither.erase("spec");
  neither.erase("root");
  EXPECT_EQ(refusal(neither), "missing field `root`");
}

TEST(ReportJson, WhatThePageMayLeaveOutOrWriteOtherwiseReadsAsTheCheckMeantIt) {
  using J = nlohmann::json;
  struct Case {
    Change change;
    std::function<void(DeliveryReport&)> expected;  // applied to the report as the check made it
  };
  // Keys that may be absent take a default or become empty, and unknown keys are skipped at the
  // top, in a file and in a span. An integer may stand for a floating-point number: -14 reads as
  // -14.0. An enumeration may come as an object with its name as the key and null as the value.
  // Arrays fill fields by position, so [1,2,2,1] gives pass 1, fail 2, warn 2 and not checked 1,
  // and leaves the fifth count at 0. An empty lambda means the report must come back unchanged.
  const std::vector<Case> cases = {
      {{"/plain", std::nullopt, ""}, [](DeliveryReport& r) { r.plain = {}; }},
      {{"/counts/failWarningOnly", std::nullopt, ""}, [](DeliveryReport& r) { r.counts.fail_warning_only = 0; }},
      {{"/counts", J::array({1, 2, 2, 1}), ""},
       [](DeliveryReport& r) {
         r.counts = {1, 2, 2, 1, 0};
       }},
      {{"/root", "", ""}, [](DeliveryReport& r) { r.root.clear(); }},
      {{"/version", 2, ""}, [](DeliveryReport&) {}},
      {{"/files/1/comment", "hi", ""}, [](DeliveryReport&) {}},
      {{"/files/1/lufs", -14, ""}, [](DeliveryReport& r) { r.files[1].lufs = -14.0; }},
      {{"/files/1/format", nullptr, ""}, [](DeliveryReport& r) { r.files[1].format.reset(); }},
      {{"/files/1/format", std::nullopt, ""}, [](DeliveryReport& r) { r.files[1].format.reset(); }},
      {{"/files/1/format", J::parse(R"({"flac":null})"), ""},
       [](DeliveryReport& r) { r.files[1].format = DeliveryFormat::Flac; }},
      {{"/files/1/spans", std::nullopt, ""}, [](DeliveryReport& r) { r.files[1].spans.clear(); }},
      {{"/files/1/quality", nullptr, ""}, [](DeliveryReport& r) { r.files[1].quality.reset(); }},
      {{"/files/1/version", std::nullopt, ""}, [](DeliveryReport& r) { r.files[1].version.reset(); }},
      {{"/files/1/quality", J::parse(R"([-1.5,true,false,0,0,0.0,null,null,null,null,null,null,null,null,null])"), ""},
       [](DeliveryReport& r) { r.files[1].quality = QualityFacts{.sample_peak_dbfs = -1.5, .silent = true}; }},
      {{"/results/0/severity", std::nullopt, ""}, [](DeliveryReport&) {}},
      {{"/results/1/track", std::nullopt, ""}, [](DeliveryReport&) {}},
      {{"/results/0", J::parse(R"(["readable","pass","a.wav",null,"e","f","w",false])"), ""},
       [](DeliveryReport& r) {
         // The eight elements end at measured; severity, fix and spans then take their defaults:
         // MustPass, an empty text and an empty list.
         r.results[0] = RuleResult{RuleId::Readable,
                                   Outcome::Pass,
                                   "a.wav",
                                   std::nullopt,
                                   "e",
                                   "f",
                                   "w",
                                   false,
                                   RuleSeverity::MustPass,
                                   "",
                                   {}};
       }},
      {{"/results/2/spans/0/startSecs", 3, ""}, [](DeliveryReport& r) { r.results[2].spans[0].start_secs = 3.0; }},
      {{"/results/2/spans/0/extra", true, ""}, [](DeliveryReport&) {}},
  };
  const DeliveryReport report = test::mixed_report();
  const auto base = report_tree(report);
  for (const auto& c : cases) {
    // Comparing the full report, and not just the changed field, also catches a change that
    // disturbs something else.
    DeliveryReport expected = report;
    c.expected(expected);
    const auto read = json::read_tree<DeliveryReport>(changed(base, c.change));
    ASSERT_TRUE(read.has_value()) << c.change.pointer << ": " << read.error().text();
    EXPECT_EQ(*read, expected) << c.change.pointer;
  }
}

TEST(ReportJson, TheArrayFormsEndEarlyOnlyWhereAFieldHasADefault) {
  const DeliveryReport report = test::mixed_report();
  const auto object = report_tree(report);
  nlohmann::json whole = nlohmann::json::array();
  // The tree sorts its keys, so the order of the array form has to be spelled out here. It is the
  // order in which the report is written.
  for (const char* key : {"root", "spec", "files", "tracks", "looseStems", "results", "nullTests", "counts", "passed",
                          "notes", "plain"}) {
    whole.push_back(object[key]);
  }
  // Copies the first n elements; n must not be greater than the array's size.
  const auto first = [](const nlohmann::json& array, std::size_t n) {
    return nlohmann::json(std::vector<nlohmann::json>(array.begin(), array.begin() + static_cast<std::ptrdiff_t>(n)));
  };
  // A refused read falls back to an empty report, which differs from the mixed one, so the
  // comparison fails without reaching into an absent value.
  EXPECT_EQ(json::read_tree<DeliveryReport>(whole).value_or(DeliveryReport{}), report);
  auto without_plain = report;
  without_plain.plain = {};
  // Ten elements stop just before plain, which takes its default. Nine also lack notes, which has
  // none, so the next read is refused.
  EXPECT_EQ(json::read_tree<DeliveryReport>(first(whole, 10)).value_or(DeliveryReport{}), without_plain);
  EXPECT_EQ(refusal(first(whole, 9)), "invalid length 9, expected struct DeliveryReport with 11 elements");
  auto longer = whole;
  longer.push_back(1);
  EXPECT_EQ(refusal(longer), "invalid length 12, expected fewer elements in array");

  // A file: frames, time reference, quality, spans, size, audiobook and MP3 facts may be missing at the end.
  nlohmann::json file = nlohmann::json::array();
  // Parsed keeping the written order of the keys.
  const auto in_order = nlohmann::ordered_json::parse(json::write_compact(report).value_or("null"));
  // Each value goes from the ordered kind of JSON to the plain kind through its text, while the
  // array keeps the fields in the order they were written.
  for (const auto& [key, value] : in_order["files"][1].items()) {
    file.push_back(nlohmann::json::parse(value.dump()));
  }
  // Guards the fixed position used below: with 18 elements, error is the last one, at index 17.
  ASSERT_EQ(file.size(), 18u);  // no size, audiobook or MP3 facts were written
  // Puts an array form in the second file's place within an otherwise good report, so a refusal
  // can come from that entry alone.
  const auto file_refusal = [&](const nlohmann::json& entry) {
    auto tree = object;
    tree["files"][1] = entry;
    return refusal(tree);
  };
  auto full = file;
  // Absent facts lose their keys in an object, but in an array their places have to be held. Three
  // nulls go in just before error, which makes 18 + 3 = 21 elements.
  full.insert(full.begin() + 17, {nullptr, nullptr, nullptr});
  EXPECT_EQ(file_refusal(full), "(read)");
  struct Cut {
    std::size_t length;
    std::string message;
  };
  // The length in the message is where reading stopped, not always the array's own. With 9
  // elements, frames and the time reference at indexes 9 and 10 take defaults, but lufs at 11 has
  // none, so it says 11. With 13, quality and spans are passed over and isStem stops it at 15.
  // With 17, the size, audiobook and MP3 facts are passed over and error stops it at 20. With 3,
  // formatLabel comes next and stops it at once.
  for (const auto& cut : std::vector<Cut>{
           {20, "invalid length 20, expected struct FileFacts with 21 elements"},
           {9, "invalid length 11, expected struct FileFacts with 21 elements"},
           {13, "invalid length 15, expected struct FileFacts with 21 elements"},
           {17, "invalid length 20, expected struct FileFacts with 21 elements"},
           {3, "invalid length 3, expected struct FileFacts with 21 elements"},
       }) {
    EXPECT_EQ(file_refusal(first(full, cut.length)), cut.message) << cut.length;
  }
  auto extra = full;
  extra.push_back(nullptr);
  EXPECT_EQ(file_refusal(extra), "invalid length 22, expected fewer elements in array");
}

// Each enumeration's names, read back to their values in order; any other spelling is refused listing them all.
template <class E>
void expect_names(const std::vector<std::string>& names) {
  // The index is cast straight to the enumeration, so names must follow the order of its values,
  // counting from 0 without gaps.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto value = static_cast<E>(i);
    EXPECT_EQ(json::write_compact(value).value_or(""), "\"" + names[i] + "\"");
    // The fallback is one past the last listed value, so a failed read can't be taken for a right
    // one.
    EXPECT_EQ(json::read_text<E>("\"" + names[i] + "\"").value_or(static_cast<E>(names.size())), value) << names[i];
  }
  std::string listed;
  // The refusal lists the names the reader knows. An enumerator missing from names is therefore
  // caught by this text, although the loop above doesn't visit it.
  for (const auto& name : names) listed += (listed.empty() ? "`" : ", `") + name + "`";
  const std::string first = names.front();
  std::string capital = first;
  capital[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capital[0])));
  // None of these may be a real name in an enumeration tested here. A capital, a trailing space,
  // snake case and a made-up word must each be refused, with the wrong spelling quoted back
  // unchanged.
  for (const std::string& wrong : {capital, first + " ", std::string("not_checked"), std::string("skipped")}) {
    const auto read = json::read_tree<E>(nlohmann::json(wrong));
    ASSERT_FALSE(read.has_value()) << wrong;
    EXPECT_EQ(read.error().text(), "unknown variant `" + wrong + "`, expected one of " + listed);
  }
  // A number isn't taken as an enumerator's position, though 1 would be in range for the
  // enumerations tested below.
  const auto number = json::read_tree<E>(nlohmann::json(1));
  ASSERT_FALSE(number.has_value());
  EXPECT_EQ(number.error().text(), "invalid type: integer `1`, expected string or map");
}

TEST(CheckVocabularies, EachEnumerationHasItsNamesInItsOrder) {
  expect_names<Outcome>({"pass", "fail", "warn", "notChecked"});
  expect_names<SpanKind>({"clipping", "truePeakOver", "shortTermOver", "outOfPhase", "digitalSilence", "longPause"});
  expect_names<IntakeFileState>({"asChecked", "changedSinceCheck", "notInReceipt", "missing"});
  expect_names<IntakeOutcome>({"accepted", "checkByHand", "replyDrafted", "noReceipt"});
}

TEST(CheckVocabularies, ARuleAndASpanKindAreReadEachByItsOwnNames) {
  // Both enumerations have a digitalSilence, and the type asked for decides which is meant. Each
  // fallback is a different enumerator, so a failed read shows.
  EXPECT_EQ(json::read_text<RuleId>(R"("digitalSilence")").value_or(RuleId::Readable), RuleId::DigitalSilence);
  EXPECT_EQ(json::read_text<SpanKind>(R"("digitalSilence")").value_or(SpanKind::Clipping), SpanKind::DigitalSilence);
  // shortTermOver is a span kind and is refused as a rule; shortTermLoudness is refused as a span
  // kind. Names that look alike don't cross over.
  EXPECT_FALSE(json::read_text<RuleId>(R"("shortTermOver")").has_value());
  EXPECT_FALSE(json::read_text<SpanKind>(R"("shortTermLoudness")").has_value());
  // These words are separate from the JSON names: the value written as "accepted" in a report's
  // text is "Accepted on the receipt" here.
  EXPECT_EQ(intake_outcome_word(IntakeOutcome::Accepted), "Accepted on the receipt");
  EXPECT_EQ(intake_outcome_word(IntakeOutcome::CheckByHand), "Check by hand");
  EXPECT_EQ(intake_outcome_word(IntakeOutcome::ReplyDrafted), "Reply drafted");
  EXPECT_EQ(intake_outcome_word(IntakeOutcome::NoReceipt), "No receipt");
}

TEST(CheckVocabularies, CountsSkipAKeyTheyDontKnow) {
  // The unknown key's 9 must not end up in another count, and failWarningOnly, which isn't given,
  // stays at 0.
  const auto counts =
      json::read_tree<Counts>(nlohmann::json::parse(R"({"pass":3,"fail":1,"warn":0,"notChecked":2,"skipped":9})"));
  ASSERT_TRUE(counts.has_value()) << counts.error().text();
  EXPECT_EQ(*counts, (Counts{3, 1, 0, 2, 0}));
}

}  // namespace
}  // namespace vorn::delivery
