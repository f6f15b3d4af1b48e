/*
 * Feeds hand-built file facts and rule sets to check_book_file and pins down the outcome, the
 * wording and the attached spans of what it records. The tests start from one passing chapter,
 * change the reading under test, and hand tables of cases to a shared helper that runs the check
 * and compares the single result. Readings sit on a limit, a tenth past it or a hair past it, so
 * both the comparison and the rounding of the printed text are covered. Missing readings matter as
 * much as bad ones: depending on the rule and on what is absent, the result is a failure, a "not
 * checked" with its reason, or no result at all. No audio is decoded here, and the cases share
 * only constants.
 */
#include "core/check/book_file_rules.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorn::delivery {
namespace {

// One chapter of a book, metered, with readings every retailer would take.
FileFacts chapter() {
  FileFacts file;
  file.rel_path = "Book/Chapter 01.wav";
  file.file_name = "Chapter 01.wav";
  file.format = DeliveryFormat::Wav;
  file.format_label = "WAV";
  file.duration_secs = 1200;
  // Sizes are judged in decimal megabytes of 1,000,000 bytes, so this one prints as "52 MB".
  file.size_bytes = 52'000'000;
  // The track name is what a result is expected to carry as its track; without a version guess the
  // track must be absent.
  file.version = VersionGuess{.track = "Chapter 01", .track_key = "chapter 01"};
  // Having a book at all is what marks the file as metered. Fields not set below keep their
  // defaults, among them the digital silence total, which the tests expect to read as "0.0 s".
  auto& book = file.book.emplace();
  book.rms_db = -20.0;
  book.peak_db = -4.2;
  book.noise_floor_db = -65.3;
  book.noise_floor_at_secs = 75.3;
  book.head_secs = 1.25;
  book.tail_secs = 3.5;
  book.longest_pause_secs = 2.4;
  // Over an hour on purpose in its effect: 3725.4 s is 62 minutes and 5.4 s and must print as
  // "62:05.4", so minutes run on past 60 and no hours appear.
  book.longest_pause_at_secs = 3725.4;
  return file;
}

// Each call builds a new chapter before changing it, so one case can't leak its readings into
// another. The callback runs before this returns, which is why callers may capture their own
// parameters by reference.
FileFacts chapter_where(const std::function<void(FileFacts&)>& change) {
  auto file = chapter();
  change(file);
  return file;
}

FileFacts book_where(const std::function<void(BookFacts&)>& change) {
  auto file = chapter();
  // Needs the book that chapter() fills in. A file without one has to come from chapter_where
  // instead.
  change(*file.book);
  return file;
}

// An absent rate still leaves the format as MP3. That stands for frames that couldn't be walked
// and gives "not checked", whereas a WAV file gives no bit rate result at all.
FileFacts mp3_at(std::optional<Mp3Rate> rate) {
  return chapter_where([&](FileFacts& f) {
    f.rel_path = "Book/Chapter 01.mp3";
    f.format = DeliveryFormat::Mp3;
    f.format_label = "MP3";
    f.mp3 = rate;
  });
}

// Keeps its duration, size and version: only rules that need the metered readings should come out
// as not checked.
const FileFacts kUnmetered = chapter_where([](FileFacts& f) { f.book.reset(); });
// Differs from the unmetered file in its error, which the reason must quote, and in its unknown
// length and track. The size stays, so a size cap can still be judged on a file that couldn't be
// read.
const FileFacts kUnreadable = chapter_where([](FileFacts& f) {
  f.book.reset();
  f.duration_secs.reset();
  f.version.reset();
  f.error = "The file ends in the middle of its header.";
});

std::vector<RuleResult> checked(const AudiobookRules& rules, const FileFacts& file) {
  // Pauses alone are given a severity here. The helper below expects that one to come back as a
  // warning and the other rules as must-pass, which shows that the recorder's setting reaches the
  // result. A new recorder for each call keeps results from piling up across cases.
  ResultRecorder recorder({{RuleId::Pauses, RuleSeverity::WarningOnly}});
  check_book_file(rules, file, recorder);
  return std::move(recorder).take_results();
}

// Rows fill these fields by position. The last three are all strings, so swapping them, or
// reordering the fields, still compiles and shows up only as failed comparisons.
struct Case {
  std::string name;
  AudiobookRules rules;
  FileFacts file;
  RuleId rule;
  Outcome outcome;
  // The limit in words, the short reading, then the full sentence of evidence. All three are
  // compared exactly, so a change of wording or of decimals in the checker has to be made in the
  // tables too.
  std::string expected;
  std::string found;
  std::string evidence;
};

// Suits only rule sets that yield one result for the file. Tests of several results, of none, or
// of the spans call checked() themselves.
void expect_one_result_each(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto results = checked(c.rules, c.file);
    // Stops here on a wrong count, because front() on an empty vector is undefined. The stop
    // leaves this helper, so later rows of the table don't run, but the calling test carries on
    // after it.
    ASSERT_EQ(results.size(), 1U);
    const auto& result = results.front();
    EXPECT_EQ(result.rule, c.rule);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.expected, c.expected);
    EXPECT_EQ(result.found, c.found);
    EXPECT_EQ(result.evidence, c.evidence);
    EXPECT_EQ(result.subject, c.file.rel_path);
    // The optional is spelled out because a plain string and nullopt have no common type for the
    // conditional.
    EXPECT_EQ(result.track, c.file.version ? std::optional<std::string>(c.file.version->track) : std::nullopt);
    // Expected for not-checked results as well, so this flag doesn't tell whether a reading was
    // obtained; the outcome does.
    EXPECT_TRUE(result.measured);
    // Severity follows from the rule and not from the outcome: a pause that is too long still has
    // the outcome Fail, only with a warning's weight.
    EXPECT_EQ(result.severity, c.rule == RuleId::Pauses ? RuleSeverity::WarningOnly : RuleSeverity::MustPass);
  }
}

constexpr auto kPass = Outcome::Pass;
constexpr auto kFail = Outcome::Fail;
constexpr auto kNotChecked = Outcome::NotChecked;
const std::string kUndecoded = "Couldn't measure: the audio couldn't be decoded.";
// The file's error goes in whole, with its own full stop, inside the brackets; the sentence then
// adds another after them.
const std::string kUnread = "Couldn't measure: the file couldn't be read (The file ends in the middle of its header.).";
const std::string kBlank = "Every sample is zero: the file is blank.";

// An absent level in a metered file means that it is blank, and that fails the rule. Only a file
// with no book at all is not checked.
FileFacts rms_at(std::optional<double> rms) {
  return book_where([&](BookFacts& b) { b.rms_db = rms; });
}

// The raw reading is compared, not the rounded one that is printed. So -23.0000005 fails a lower
// limit of -23 although its text says "-23.0 dB", and the words "too quiet" are what explain the
// failure.
TEST(BookFileRules, RmsIsJudgedAgainstItsWindowWithoutSlack) {
  const AudiobookRules window{.rms_min_db = -23, .rms_max_db = -18};
  // With one side unset the other is judged alone and the wording changes from "-23 to -18" to "at
  // most -18".
  const AudiobookRules ceiling{.rms_max_db = -18};
  // Whole limits print without a decimal and this one keeps its tenth, so rounding the limit for
  // display would be caught.
  const AudiobookRules floor_tenths{.rms_min_db = -23.4};
  expect_one_result_each({
      {"at the lower limit", window, rms_at(-23.0), RuleId::Rms, kPass, "-23 to -18 dB RMS", "-23.0 dB",
       "The whole file measures -23.0 dB RMS."},
      {"a tenth under", window, rms_at(-23.1), RuleId::Rms, kFail, "-23 to -18 dB RMS", "-23.1 dB",
       "The whole file measures -23.1 dB RMS: too quiet."},
      {"at the upper limit", window, rms_at(-18.0), RuleId::Rms, kPass, "-23 to -18 dB RMS", "-18.0 dB",
       "The whole file measures -18.0 dB RMS."},
      {"a tenth over", ceiling, rms_at(-17.9), RuleId::Rms, kFail, "at most -18 dB RMS", "-17.9 dB",
       "The whole file measures -17.9 dB RMS: too loud."},
      {"a limit in tenths compares and reads as set", floor_tenths, rms_at(-23.0), RuleId::Rms, kPass,
       "at least -23.4 dB RMS", "-23.0 dB", "The whole file measures -23.0 dB RMS."},
      {"under a limit in tenths", floor_tenths, rms_at(-23.5), RuleId::Rms, kFail, "at least -23.4 dB RMS", "-23.5 dB",
       "The whole file measures -23.5 dB RMS: too quiet."},
      {"a hair under the lower limit: no slack", window, rms_at(-23.0000005), RuleId::Rms, kFail, "-23 to -18 dB RMS",
       "-23.0 dB", "The whole file measures -23.0 dB RMS: too quiet."},
      {"blank", window, rms_at(std::nullopt), RuleId::Rms, kFail, "-23 to -18 dB RMS", "no sound", kBlank},
      {"not metered", ceiling, kUnmetered, RuleId::Rms, kNotChecked, "at most -18 dB RMS", "couldn't measure",
       kUndecoded},
      {"unreadable", ceiling, kUnreadable, RuleId::Rms, kNotChecked, "at most -18 dB RMS", "couldn't measure", kUnread},
  });
}

// Unlike RMS, these two limits forgive a tiny excess: -2.9999995 passes a limit of -3, being
// 0.0000005 over, while -2.9 fails. The noise floor does the same at -59.9999995 against -60.
TEST(BookFileRules, PeakAndNoiseFloorAllowOnlyAHairOverTheirLimits) {
  const AudiobookRules peak{.peak_max_db = -3};
  const AudiobookRules noise{.noise_floor_max_db = -60};
  const auto peak_at = [](std::optional<double> db) { return book_where([&](BookFacts& b) { b.peak_db = db; }); };
  // The last argument decides the reason when there is no floor: with 4.5 s of zeros the quiet
  // parts are called dead air, with 0 the file is called too short. The place is optional on its
  // own, and without it the bracketed time is dropped. A place of 119.96 s must read "2:00.0",
  // which needs rounding to tenths before minutes are split off, or it would come out as 1:60.0.
  const auto floor_at = [](std::optional<double> db, std::optional<double> at, double zeros) {
    return book_where([&](BookFacts& b) {
      b.noise_floor_db = db;
      b.noise_floor_at_secs = at;
      b.digital_silence_secs = zeros;
    });
  };
  expect_one_result_each({
      {"peak at the limit", peak, peak_at(-3.0), RuleId::PeakLevel, kPass, "at most -3 dBFS", "-3.0 dBFS",
       "The highest sample is -3.0 dBFS."},
      {"peak a tenth over", peak, peak_at(-2.9), RuleId::PeakLevel, kFail, "at most -3 dBFS", "-2.9 dBFS",
       "The highest sample is -2.9 dBFS, over the limit."},
      {"peak within the slack", peak, peak_at(-2.9999995), RuleId::PeakLevel, kPass, "at most -3 dBFS", "-3.0 dBFS",
       "The highest sample is -3.0 dBFS."},
      {"blank peak", peak, peak_at(std::nullopt), RuleId::PeakLevel, kFail, "at most -3 dBFS", "no sound", kBlank},
      {"peak not metered", peak, kUnreadable, RuleId::PeakLevel, kNotChecked, "at most -3 dBFS", "couldn't measure",
       kUnread},
      {"floor under", noise, floor_at(-65.3, 75.3, 0), RuleId::NoiseFloor, kPass, "at most -60 dB RMS", "-65.3 dB",
       "The noise floor measures -65.3 dB RMS (quietest half second at 1:15.3)."},
      {"floor within the slack", noise, floor_at(-59.9999995, std::nullopt, 0), RuleId::NoiseFloor, kPass,
       "at most -60 dB RMS", "-60.0 dB", "The noise floor measures -60.0 dB RMS."},
      {"floor over without a place", noise, floor_at(-59.9, std::nullopt, 0), RuleId::NoiseFloor, kFail,
       "at most -60 dB RMS", "-59.9 dB", "The noise floor measures -59.9 dB RMS: too much background noise."},
      {"floor over with a place", noise, floor_at(-52.0, 119.96, 0), RuleId::NoiseFloor, kFail, "at most -60 dB RMS",
       "-52.0 dB",
       "The noise floor measures -52.0 dB RMS (quietest half second at 2:00.0): too much background noise."},
      {"only dead air", noise, floor_at(std::nullopt, std::nullopt, 4.5), RuleId::NoiseFloor, kNotChecked,
       "at most -60 dB RMS", "couldn't measure",
       "Couldn't measure: every quiet stretch is digital silence, so there's no room tone to read the noise "
       "floor from."},
      {"too short", noise, floor_at(std::nullopt, std::nullopt, 0), RuleId::NoiseFloor, kNotChecked,
       "at most -60 dB RMS", "couldn't measure",
       "Couldn't measure: the file is too short to find a quiet half second."},
      {"floor not metered", noise, kUnmetered, RuleId::NoiseFloor, kNotChecked, "at most -60 dB RMS",
       "couldn't measure", kUndecoded},
  });
}

TEST(BookFileRules, DigitalSilenceFailsOnAnyZerosAndCarriesItsSpans) {
  const AudiobookRules no_zeros{.no_digital_silence = true};
  // A span is its kind, start, end and a short text, in that order.
  const Span zeros_at_90{SpanKind::DigitalSilence, 90.0, 91.5, "exact zeros"};
  const Span pause_at_40{SpanKind::LongPause, 40.0, 47.0, "7.0 s"};
  const Span zeros_at_600{SpanKind::DigitalSilence, 600.0, 600.8, "exact zeros"};
  // The total matches the two runs of zeros, 1.5 s and 0.8 s. The pause comes first in the list so
  // that "first at 1:30.0" is right only if spans of other kinds are skipped.
  const auto with_zeros = book_where([&](BookFacts& b) {
    b.digital_silence_secs = 2.3;
    b.spans = {pause_at_40, zeros_at_90, zeros_at_600};
  });
  // The total alone decides the outcome. With 0.3 s and no span the rule still fails, and only the
  // "first at" part of the sentence goes.
  const auto without_span = book_where([](BookFacts& b) { b.digital_silence_secs = 0.3; });
  expect_one_result_each({
      {"none", no_zeros, chapter(), RuleId::DigitalSilence, kPass, "no digital silence (real room tone)", "0.0 s",
       "No stretch of exact zeros (0.25 s or longer)."},
      {"two runs", no_zeros, with_zeros, RuleId::DigitalSilence, kFail, "no digital silence (real room tone)", "2.3 s",
       "2.3 s of exact zeros, first at 1:30.0: retailers want room tone, not dead air."},
      {"zeros without a span", no_zeros, without_span, RuleId::DigitalSilence, kFail,
       "no digital silence (real room tone)", "0.3 s", "0.3 s of exact zeros: retailers want room tone, not dead air."},
      {"not metered", no_zeros, kUnreadable, RuleId::DigitalSilence, kNotChecked, "no digital silence (real room tone)",
       "couldn't measure", kUnread},
  });
  // Both runs of zeros are carried in their order and the long pause is left out.
  EXPECT_EQ(checked(no_zeros, with_zeros).front().spans, (std::vector<Span>{zeros_at_90, zeros_at_600}));
  EXPECT_TRUE(checked(no_zeros, chapter()).front().spans.empty());
}

// Zeros fail a head or tail whatever its length, and their message takes the place of the one
// about length: 0.5 s with zeros against a minimum of 1 s mentions only the digital silence. Both
// limits are inclusive as far as the minimum goes, since exactly 1.0 s passes. Lengths print with
// two decimals, so 5.01 s is visibly over 5.
TEST(BookFileRules, RoomToneIsJudgedAtTheHeadAndTheTail) {
  // A range with neither side set still asks for the rule. Any length then passes, but zeros still
  // fail it.
  const auto head = [](std::optional<double> min, std::optional<double> max) {
    return AudiobookRules{.head_room_tone = SecsRange{.min = min, .max = max}};
  };
  const auto tail = [](std::optional<double> min, std::optional<double> max) {
    return AudiobookRules{.tail_room_tone = SecsRange{.min = min, .max = max}};
  };
  // An absent length means that no speech was found, which is not checked rather than failed:
  // there is no word to measure from.
  const auto head_of = [](std::optional<double> secs, bool digital) {
    return book_where([&](BookFacts& b) {
      b.head_secs = secs;
      b.head_digital = digital;
    });
  };
  const auto tail_of = [](std::optional<double> secs, bool digital) {
    return book_where([&](BookFacts& b) {
      b.tail_secs = secs;
      b.tail_digital = digital;
    });
  };
  const std::string one_to_five = "1 to 5 s of room tone at the head";
  expect_one_result_each({
      {"in range", head(1, 5), head_of(1.25, false), RuleId::RoomTone, kPass, one_to_five, "1.25 s (head)",
       "1.25 s before the first word."},
      {"too short", head(1, 5), head_of(0.85, false), RuleId::RoomTone, kFail, one_to_five, "0.85 s (head)",
       "0.85 s before the first word. Too short."},
      {"at the minimum", head(1, 5), head_of(1.0, false), RuleId::RoomTone, kPass, one_to_five, "1.00 s (head)",
       "1.00 s before the first word."},
      {"too long", head(1, 5), head_of(5.01, false), RuleId::RoomTone, kFail, one_to_five, "5.01 s (head)",
       "5.01 s before the first word. Too long."},
      {"zeros in a head of good length", head(1, 5), head_of(2.0, true), RuleId::RoomTone, kFail, one_to_five,
       "2.00 s (head)", "2.00 s before the first word. Part of it is digital silence, not room tone."},
      {"zeros win over too short", head(1, 5), head_of(0.5, true), RuleId::RoomTone, kFail, one_to_five,
       "0.50 s (head)", "0.50 s before the first word. Part of it is digital silence, not room tone."},
      {"any length", head(std::nullopt, std::nullopt), head_of(0.1, false), RuleId::RoomTone, kPass,
       "any of room tone at the head", "0.10 s (head)", "0.10 s before the first word."},
      {"any length with zeros", head(std::nullopt, std::nullopt), head_of(0.1, true), RuleId::RoomTone, kFail,
       "any of room tone at the head", "0.10 s (head)",
       "0.10 s before the first word. Part of it is digital silence, not room tone."},
      {"tail at most, in tenths", tail(std::nullopt, 2.5), tail_of(3.5, false), RuleId::RoomTone, kFail,
       "at most 2.5 s of room tone at the tail", "3.50 s (tail)", "3.50 s after the last word. Too long."},
      {"tail at least", tail(1, std::nullopt), tail_of(3.5, false), RuleId::RoomTone, kPass,
       "at least 1 s of room tone at the tail", "3.50 s (tail)", "3.50 s after the last word."},
      {"tail zeros", tail(1, std::nullopt), tail_of(3.5, true), RuleId::RoomTone, kFail,
       "at least 1 s of room tone at the tail", "3.50 s (tail)",
       "3.50 s after the last word. Part of it is digital silence, not room tone."},
      {"no speech", head(1, 5), head_of(std::nullopt, false), RuleId::RoomTone, kNotChecked, one_to_five,
       "couldn't measure",
       "Couldn't measure: no speech found in the file, so there's no first or last word to measure from."},
      {"not metered", head(1, 5), kUnmetered, RuleId::RoomTone, kNotChecked, one_to_five, "couldn't measure",
       kUndecoded},
  });
  // Head and tail are judged separately and give two results under the same rule, the head first.
  // The chapter's 1.25 s head meets the minimum of 1 s, while its 3.5 s tail is over the maximum
  // of 3 s.
  const AudiobookRules both{.head_room_tone = SecsRange{.min = 1}, .tail_room_tone = SecsRange{.max = 3}};
  const auto results = checked(both, chapter());
  // Must hold before the results are indexed below.
  ASSERT_EQ(results.size(), 2U);
  EXPECT_EQ(results[0].found, "1.25 s (head)");
  EXPECT_EQ(results[1].found, "3.50 s (tail)");
  EXPECT_EQ(results[1].outcome, kFail);
}

TEST(BookFileRules, PausesAreJudgedOnTheLongestAndCarryTheLongPauseSpans) {
  const AudiobookRules pauses{.max_pause_secs = 5};
  const Span pause_at_40{SpanKind::LongPause, 40.0, 47.0, "7.0 s"};
  const Span zeros_at_90{SpanKind::DigitalSilence, 90.0, 91.5, "exact zeros"};
  // The longest pause and its place are set by hand to match the span at 40 s, because the
  // sentence is built from these readings. The zeros are there to be filtered out.
  const auto long_pause = book_where([&](BookFacts& b) {
    b.longest_pause_secs = 7.0;
    b.longest_pause_at_secs = 40.0;
    b.spans = {pause_at_40, zeros_at_90};
  });
  expect_one_result_each({
      {"short pauses", pauses, chapter(), RuleId::Pauses, kPass, "pauses at most 5 s", "2.4 s",
       "The longest pause between words is 2.4 s at 62:05.4."},
      {"at the limit, no place", pauses, book_where([](BookFacts& b) {
         // Exactly at the limit passes. Clearing the place as well checks that the sentence ends
         // after the length, with no "at".
         b.longest_pause_secs = 5.0;
         b.longest_pause_at_secs.reset();
       }),
       RuleId::Pauses, kPass, "pauses at most 5 s", "5.0 s", "The longest pause between words is 5.0 s."},
      {"too long", pauses, long_pause, RuleId::Pauses, kFail, "pauses at most 5 s", "7.0 s",
       "The longest pause between words is 7.0 s at 0:40.0: check nothing's missing there."},
      {"limit in tenths", AudiobookRules{.max_pause_secs = 2.5}, chapter(), RuleId::Pauses, kPass,
       "pauses at most 2.5 s", "2.4 s", "The longest pause between words is 2.4 s at 62:05.4."},
      {"no speech", pauses, book_where([](BookFacts& b) { b.longest_pause_secs.reset(); }), RuleId::Pauses, kNotChecked,
       "pauses at most 5 s", "couldn't measure", "Couldn't measure: no speech found in the file."},
      {"not metered", pauses, kUnmetered, RuleId::Pauses, kNotChecked, "pauses at most 5 s", "couldn't measure",
       kUndecoded},
  });
  // The mirror of the digital silence rule: from the same kinds of span, this one keeps just the
  // long pauses.
  EXPECT_EQ(checked(pauses, long_pause).front().spans, std::vector<Span>{pause_at_40});
}

// A varying rate and a low one are separate complaints, and a file with both gets both sentences,
// one after the other. The minimum is held against the lowest frame: 112 to 256 kbps fails a
// minimum of 128 but passes one of 112.
TEST(BookFileRules, BitRateIsJudgedForMp3FilesFromTheirFrames) {
  const AudiobookRules cbr{.mp3_constant_bit_rate = true};
  const AudiobookRules cbr_192{.mp3_constant_bit_rate = true, .mp3_min_kbps = 192};
  const AudiobookRules min_128{.mp3_min_kbps = 128};
  // Filled by position: whether the rate is constant, a rate that the VBR texts don't show, the
  // lowest, the highest, an optional tag and the number of frame headers read. The tag doesn't
  // appear in the expected texts.
  const Mp3Rate cbr_64{true, 64, 64, 64, std::nullopt, 4500};
  const Mp3Rate cbr_192_info{true, 192, 192, 192, "Info", 2000};
  // The second value, 160, is above the minimum of 128 while the lowest, 112, is below it, so
  // judging by the wrong field would turn that case into a pass.
  const Mp3Rate vbr{false, 160, 112, 256, "Xing", 3100};
  expect_one_result_each({
      {"constant", cbr_192, mp3_at(cbr_192_info), RuleId::BitRate, kPass, "constant bit rate (CBR), 192 kbps or higher",
       "CBR 192 kbps", "Read from 2000 frame headers: CBR 192 kbps."},
      {"constant but low", cbr_192, mp3_at(cbr_64), RuleId::BitRate, kFail,
       "constant bit rate (CBR), 192 kbps or higher", "CBR 64 kbps",
       "Read from 4500 frame headers: CBR 64 kbps. Some or all of it is below the lowest rate allowed."},
      {"varying", cbr, mp3_at(vbr), RuleId::BitRate, kFail, "constant bit rate (CBR)", "VBR 112\u2013256 kbps",
       "Read from 3100 frame headers: VBR 112\u2013256 kbps. The bit rate varies; retailers ask for a constant one."},
      {"varying and low", cbr_192, mp3_at(vbr), RuleId::BitRate, kFail, "constant bit rate (CBR), 192 kbps or higher",
       "VBR 112\u2013256 kbps",
       "Read from 3100 frame headers: VBR 112\u2013256 kbps. The bit rate varies; retailers ask for a constant one. "
       "Some or all of it is below the lowest rate allowed."},
      {"varying is fine without the CBR rule", AudiobookRules{.mp3_min_kbps = 112}, mp3_at(vbr), RuleId::BitRate, kPass,
       "112 kbps or higher", "VBR 112\u2013256 kbps", "Read from 3100 frame headers: VBR 112\u2013256 kbps."},
      {"lowest frame under the minimum", min_128, mp3_at(vbr), RuleId::BitRate, kFail, "128 kbps or higher",
       "VBR 112\u2013256 kbps",
       "Read from 3100 frame headers: VBR 112\u2013256 kbps. Some or all of it is below the lowest rate allowed."},
      {"frames not walked", cbr, mp3_at(std::nullopt), RuleId::BitRate, kNotChecked, "constant bit rate (CBR)",
       "couldn't measure", "Couldn't measure: Vorn couldn't walk this MP3's frames (damaged, or not MPEG Layer III)."},
  });
  // The rule is skipped without a result for other formats; a "not checked" here would wrongly
  // suggest that something couldn't be read.
  EXPECT_TRUE(checked(cbr_192, chapter()).empty()) << "a WAV file has no MP3 bit rate";
}

TEST(BookFileRules, LengthAndSizeAreJudgedForEveryFileEvenUnmetered) {
  // Limits are set in seconds but worded in minutes: 7200 becomes "120 min" and 1230 becomes "20.5
  // min". A whole value prints without a decimal, any other with one, so 7200.1 s is found as
  // "120.0 min" and only the evidence, "120:00.1", shows the tenth that fails it. An excess of
  // 0.0000005 s is forgiven.
  const AudiobookRules two_hours{.max_file_secs = 7200};
  // One byte over 170,000,000 fails, though it prints as "170.0 MB"; the decimal is the only sign
  // in the text that the size isn't exactly at the cap.
  const AudiobookRules size_cap{.max_file_mb = 170};
  const auto lasting = [](std::optional<double> secs) {
    return chapter_where([&](FileFacts& f) { f.duration_secs = secs; });
  };
  const auto sized = [](std::optional<std::uint64_t> bytes) {
    return chapter_where([&](FileFacts& f) {
      f.size_bytes = bytes;
      // Dropping the metered readings shows that the size rule doesn't depend on them.
      f.book.reset();
    });
  };
  expect_one_result_each({
      {"exactly two hours", two_hours, lasting(7200), RuleId::FileLength, kPass, "at most 120 min", "120 min",
       "The file is 120:00.0 long."},
      {"within the slack", two_hours, lasting(7200.0000005), RuleId::FileLength, kPass, "at most 120 min", "120.0 min",
       "The file is 120:00.0 long."},
      {"a tenth over", two_hours, lasting(7200.1), RuleId::FileLength, kFail, "at most 120 min", "120.0 min",
       "The file is 120:00.1 long: split it into shorter parts."},
      {"limit in tenths of a minute", AudiobookRules{.max_file_secs = 1230}, lasting(1200), RuleId::FileLength, kPass,
       "at most 20.5 min", "20 min", "The file is 20:00.0 long."},
      {"length unknown", two_hours, kUnreadable, RuleId::FileLength, kNotChecked, "at most 120 min", "couldn't measure",
       "Couldn't measure: the file's length is unknown."},
      {"at the cap", size_cap, sized(170'000'000), RuleId::FileSize, kPass, "at most 170 MB", "170 MB",
       "The file is 170 MB."},
      {"one byte over", size_cap, sized(170'000'001), RuleId::FileSize, kFail, "at most 170 MB", "170.0 MB",
       "The file is 170.0 MB: over the cap."},
      {"well under", AudiobookRules{.max_file_mb = 99.5}, sized(52'340'000), RuleId::FileSize, kPass, "at most 99.5 MB",
       "52.3 MB", "The file is 52.3 MB."},
      {"size unread", size_cap, sized(std::nullopt), RuleId::FileSize, kNotChecked, "at most 170 MB",
       "couldn't measure", "Couldn't measure: the file's size couldn't be read."},
      {"unreadable but sized", size_cap, kUnreadable, RuleId::FileSize, kPass, "at most 170 MB", "52 MB",
       "The file is 52 MB."},
  });
}

TEST(BookFileRules, EveryRuleAskedGivesOneResultInRuleOrder) {
  // With no rule set nothing is recorded, even for an MP3 whose rate is known.
  EXPECT_TRUE(checked(AudiobookRules{}, mp3_at(Mp3Rate{true, 128, 128, 128, std::nullopt, 10})).empty());
  // Twelve settings give ten results: the cap on the whole book and the consistency rule add none
  // when a single file is checked. The chapter meets the rest, for example -20 dB RMS against a
  // minimum of -23 and 128 kbps throughout for the constant rate.
  const AudiobookRules every{.rms_min_db = -23,
                             .peak_max_db = -3,
                             .noise_floor_max_db = -60,
                             .no_digital_silence = true,
                             .head_room_tone = SecsRange{.min = 1},
                             .tail_room_tone = SecsRange{.min = 1},
                             .max_pause_secs = 5,
                             .mp3_constant_bit_rate = true,
                             .max_file_secs = 7200,
                             .max_file_mb = 170,
                             .max_book_mb = 2000,
                             .consistent = true};
  std::vector<RuleId> rules;
  // The call itself is the range, so the returned vector lives until the loop ends.
  for (const auto& result : checked(every, mp3_at(Mp3Rate{true, 128, 128, 128, std::nullopt, 10}))) {
    rules.push_back(result.rule);
    EXPECT_EQ(result.outcome, kPass) << display_name(result.rule) << ": " << result.evidence;
  }
  // Compares the order as well as the set. Room tone stands twice, for the head and the tail, so a
  // new or moved rule in the checker has to be placed in this list too.
  EXPECT_EQ(rules, (std::vector<RuleId>{RuleId::Rms, RuleId::PeakLevel, RuleId::NoiseFloor, RuleId::DigitalSilence,
                                        RuleId::RoomTone, RuleId::RoomTone, RuleId::Pauses, RuleId::BitRate,
                                        RuleId::FileLength, RuleId::FileSize}));
}

}  // namespace
}  // namespace vorn::delivery
