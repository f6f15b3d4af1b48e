/*
 * Runs check_audiobook_package on file facts built in memory and compares the results it records,
 * wording included. Plain paths become FileFacts, a case may alter one or two of them, and the
 * list goes with a set of rules through a fresh recorder, so no state passes from one case to the
 * next. Table-driven tests then keep the results of a single rule and match them, in order,
 * against the wanted ones. The last test switches the book rules on together and looks at what the
 * tables leave out: the order across rules and the severity each result carries.
 */
#include "core/check/book_package.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace vorn::delivery {
namespace {

// A chapter file as the check would have measured it: a constant-rate mono MP3 at 44.1 kHz.
FileFacts book_file(std::string rel_path) {
  FileFacts file;
  // Must run before rel_path is moved from below. A path without a slash works too: rfind gives
  // npos, adding 1 wraps it to 0, and substr(0) keeps the whole name, which is the case for the
  // plain names in the tables.
  file.file_name = rel_path.substr(rel_path.rfind('/') + 1);
  file.rel_path = std::move(rel_path);
  file.format = DeliveryFormat::Mp3;
  file.format_label = "MP3";
  file.sample_rate = 44100;
  file.channels = 1;
  file.duration_secs = 600;
  // Agrees with the other facts: 192,000 bits a second for 600 seconds is 115,200,000 bits, or
  // 14,400,000 bytes. A case that changes the length or the rate leaves this number as it is, so
  // only cases that set the size themselves should lean on it.
  file.size_bytes = 14'400'000;
  file.mp3 = Mp3Rate{.constant = true, .kbps = 192, .min_kbps = 192, .max_kbps = 192};
  // Every file starts with the same level, so a book made only of unchanged files has no spread
  // between its chapters.
  file.book = BookFacts{.rms_db = -20.0};
  return file;
}

// Keeps the order of the paths and doesn't sort them. Per-file results are expected in this same
// order, so moving a path within a case can also move its wanted result.
std::vector<FileFacts> book_of(const std::vector<std::string>& paths) {
  std::vector<FileFacts> files;
  for (const auto& path : paths) files.push_back(book_file(path));
  return files;
}

// Takes the file by value, so the caller's copy stays as it was and one base file can serve
// several variants. The change runs before this returns, which is why the lambdas passed in may
// capture their locals by reference.
FileFacts changed(FileFacts file, const std::function<void(FileFacts&)>& change) {
  change(file);
  return file;
}

// One complete run of the check. With the default empty severities the results come out as
// MustPass, which the last test relies on for the rules it doesn't list. The recorder lives for
// this call only, so two runs can't mix their results.
std::vector<RuleResult> judged(const AudiobookRules& rules, const std::vector<FileFacts>& files,
                               SeverityMap severities = {}) {
  ResultRecorder recorder(std::move(severities));
  check_audiobook_package(rules, files, recorder);
  // The recorder is given up here as an rvalue and the results are moved out of it, so nothing may
  // use it after this line.
  return std::move(recorder).take_results();
}

// What a case expects of one result.
struct Want {
  Outcome outcome;
  std::string subject;
  std::string expected;
  std::string found;
  std::string evidence;
};

// Uses EXPECT throughout, so one wrong field doesn't hide the others and a failing result shows
// all its differences at once. The rule and the measured flag are separate arguments because they
// hold for a whole table, while Want carries what varies from row to row.
void expect_result(const RuleResult& got, RuleId rule, const Want& want, bool measured) {
  EXPECT_EQ(got.rule, rule);
  EXPECT_EQ(got.outcome, want.outcome);
  EXPECT_EQ(got.subject, want.subject);
  EXPECT_EQ(got.expected, want.expected);
  EXPECT_EQ(got.found, want.found);
  EXPECT_EQ(got.evidence, want.evidence);
  EXPECT_EQ(got.measured, measured);
  // These results concern a file or the whole book, so none of them may name a track or mark a
  // span of time.
  EXPECT_EQ(got.track, std::nullopt);
  EXPECT_TRUE(got.spans.empty());
}

// One row of a table. The results are listed in the order the check must record them, and an empty
// list would mean that the rule says nothing.
struct Case {
  const char* what;
  AudiobookRules rules;
  std::vector<FileFacts> files;
  std::vector<Want> results;
};

// The predicate gives the measured flag wanted for each result. The flag tells what kind of
// judgement it was, not whether measuring worked: a sample of unknown length is NotChecked and
// still expected with measured true. Callers whose results differ in the flag make one call per
// value.
void run_cases(const std::vector<Case>& cases, RuleId rule, const std::function<bool(const Want&)>& measured) {
  for (const auto& c : cases) {
    // Names the row in each failure message below it. The trace ends with the loop body, so it
    // never sticks to the next row.
    SCOPED_TRACE(c.what);
    // Only the results of the rule under test: ISBN-named cases also get naming results.
    std::vector<RuleResult> results;
    // A non-const reference, so that the wanted results can be moved out of the temporary vector,
    // which lives until the loop ends.
    for (auto& result : judged(c.rules, c.files)) {
      if (result.rule == rule) results.push_back(std::move(result));
    }
    // Has to be an ASSERT: the loop below indexes both lists with the same i, and a missing result
    // would read past the end of one. On a mismatch it returns from run_cases, so the later rows
    // of this table are skipped, but the test goes on after the call.
    ASSERT_EQ(results.size(), c.results.size());
    for (std::size_t i = 0; i < results.size(); ++i)
      expect_result(results[i], rule, c.results[i], measured(c.results[i]));
  }
}

// Names that look like neither credits nor a sample, so by themselves they stand for a book where
// both are missing.
const std::vector<std::string> kChapters{"Chapter 01.mp3", "Chapter 02.mp3"};

// The paths come in by value, so appending to them leaves kChapters untouched for the next case.
// The extra files go last whatever their names, which means the resulting list isn't necessarily
// in name order.
std::vector<FileFacts> with(std::vector<std::string> paths, const std::vector<std::string>& more) {
  paths.insert(paths.end(), more.begin(), more.end());
  return book_of(paths);
}

// Credits are recognised by words in the name, whatever the capitals and the text around them:
// both "00 Opening Credits" and "Opening credits (alt)" count, and two matches still make one
// result. A name made of an ISBN and a part can't carry those words, so there a missing match is a
// warning and not a failure.
TEST(BookPackageCredits, FoundByNameMissingOrUntellableUnderIsbnNames) {
  const AudiobookRules opening{.opening_credits = true};
  const AudiobookRules closing{.closing_credits = true};
  // A copy, so the plain rules keep their unset naming. The opening is tried with one ISBN scheme
  // and the closing with the other, which covers both schemes without doubling the table.
  auto isbn_opening = opening;
  isbn_opening.naming = BookNaming::IsbnNumbered;
  auto isbn_closing = closing;
  isbn_closing.naming = BookNaming::IsbnPartOfTotal;
  const std::string open_expected = "an opening credits file";
  const std::string close_expected = "a closing credits file";

  run_cases(
      {
          {"two opening credits files: one pass listing both",
           opening,
           with(kChapters, {"00 Opening Credits.mp3", "Opening credits (alt).mp3"}),
           {{Outcome::Pass, "The book", open_expected, "00 Opening Credits.mp3, Opening credits (alt).mp3",
             "Opening credits: 00 Opening Credits.mp3, Opening credits (alt).mp3 (found by name)."}}},
          {"no opening credits",
           opening,
           book_of(kChapters),
           {{Outcome::Fail, "The book", open_expected, "missing",
             "No file named as opening credits (e.g. \"00 Opening credits\")."}}},
          {"ISBN names can't show the opening credits",
           isbn_opening,
           book_of({"9781234567897_01.mp3"}),
           {{Outcome::Warn, "The book", open_expected, "can't tell from the names",
             "The files are named by ISBN and part, so Vorn can't tell which is the opening credits: make sure "
             "it's its own file (usually part 1)."}}},
          {"ISBN names can't show the closing credits",
           isbn_closing,
           book_of({"9781234567897_1of1.mp3"}),
           {{Outcome::Warn, "The book", close_expected, "can't tell from the names",
             "The files are named by ISBN and part, so Vorn can't tell which is the closing credits: make sure "
             "it's its own file (usually the last part)."}}},
          {"both asked: opening then closing",
           AudiobookRules{.opening_credits = true, .closing_credits = true},
           with(kChapters, {"99 Closing Credits.mp3"}),
           {{Outcome::Fail, "The book", open_expected, "missing",
             "No file named as opening credits (e.g. \"00 Opening credits\")."},
            {Outcome::Pass, "The book", close_expected, "99 Closing Credits.mp3",
             "Closing credits: 99 Closing Credits.mp3 (found by name)."}}},
      },
      RuleId::Credits, [](const Want&) { return false; });
}

// Two questions share this rule: is there exactly one file named like a sample, and does its
// length fit. The length is judged only once a single sample is found, and from then on the
// subject is that file and no longer the book.
TEST(BookPackageRetailSample, LengthRangeCountAndAbsence) {
  // A chapter of 600 seconds sits beside the sample in each book. It is longer than any maximum
  // used here, so a check that measured the wrong file would show up in the found text.
  const auto sample_of = [](double secs) {
    return std::vector<FileFacts>{book_file("Chapter 01.mp3"), changed(book_file("Retail Sample.mp3"),
                                                                       [&](FileFacts& f) { f.duration_secs = secs; })};
  };
  // Limits are in seconds, and both ends are inclusive with a tiny tolerance: 300.0000005 still
  // passes while 301 fails. A range with neither end set still asks for a sample, but takes any
  // length.
  const AudiobookRules one_to_five{.retail_sample = SecsRange{.min = 60, .max = 300}};
  // The limits are shown in minutes, rounded to a tenth where they aren't whole: 300 s gives 5, 90
  // s gives 1.5, and 100 s is 1.667 minutes and gives 1.7. Lengths are shown as minutes and
  // seconds to a tenth, so 299.96 s rounds up and carries over to 5:00.0.
  const std::string one_to_five_text = "a retail sample, 1 to 5 min";
  // The file is there and named as a sample, only its length is unknown. That must come out as
  // NotChecked: neither a missing sample nor one that is too short.
  const auto unknown =
      std::vector<FileFacts>{book_file("Chapter 01.mp3"),
                             changed(book_file("Retail Sample.mp3"), [](FileFacts& f) { f.duration_secs.reset(); })};

  run_cases(
      {
          {"within 0.000001 s of the maximum",
           one_to_five,
           sample_of(300.0000005),
           {{Outcome::Pass, "Retail Sample.mp3", one_to_five_text, "5:00.0", "The retail sample is 5:00.0."}}},
          {"a second too long",
           one_to_five,
           sample_of(301),
           {{Outcome::Fail, "Retail Sample.mp3", one_to_five_text, "5:01.0",
             "The retail sample is 5:01.0: too long."}}},
          {"within 0.000001 s of the minimum",
           one_to_five,
           sample_of(59.9999995),
           {{Outcome::Pass, "Retail Sample.mp3", one_to_five_text, "1:00.0", "The retail sample is 1:00.0."}}},
          {"too short",
           one_to_five,
           sample_of(30),
           {{Outcome::Fail, "Retail Sample.mp3", one_to_five_text, "0:30.0",
             "The retail sample is 0:30.0: too short."}}},
          {"a minimum in tenths of a minute",
           AudiobookRules{.retail_sample = SecsRange{.min = 90, .max = 300}},
           sample_of(65.3),
           {{Outcome::Fail, "Retail Sample.mp3", "a retail sample, 1.5 to 5 min", "1:05.3",
             "The retail sample is 1:05.3: too short."}}},
          {"only a maximum",
           AudiobookRules{.retail_sample = SecsRange{.max = 300}},
           sample_of(299.96),
           {{Outcome::Pass, "Retail Sample.mp3", "a retail sample, at most 5 min", "5:00.0",
             "The retail sample is 5:00.0."}}},
          {"only a minimum, as a fraction of a minute",
           AudiobookRules{.retail_sample = SecsRange{.min = 100}},
           sample_of(120),
           {{Outcome::Pass, "Retail Sample.mp3", "a retail sample, at least 1.7 min", "2:00.0",
             "The retail sample is 2:00.0."}}},
          {"any length",
           AudiobookRules{.retail_sample = SecsRange{}},
           sample_of(5),
           {{Outcome::Pass, "Retail Sample.mp3", "a retail sample, any length", "0:05.0",
             "The retail sample is 0:05.0."}}},
          {"a sample of unknown length",
           one_to_five,
           unknown,
           {{Outcome::NotChecked, "Retail Sample.mp3", one_to_five_text, "couldn't measure",
             "Couldn't measure: the sample's length is unknown."}}},
      },
      RuleId::RetailSample, [](const Want&) { return true; });

  // These results rest on names alone, so their measured flag is false and they need a call of
  // their own. In the row with two samples both files last 600 seconds, double the maximum, yet
  // the only result is the warning about their number. With both keys set, neither cancels the
  // other, and each adds its result.
  run_cases(
      {
          {"two samples: no length judged",
           one_to_five,
           with(kChapters, {"Retail Sample.mp3", "Sample (short).mp3"}),
           {{Outcome::Warn, "The book", one_to_five_text, "2 files",
             "More than one file looks like a retail sample: Retail Sample.mp3, Sample (short).mp3. Send one."}}},
          {"no sample",
           one_to_five,
           book_of(kChapters),
           {{Outcome::Fail, "The book", one_to_five_text, "missing",
             "No file named as a retail sample (e.g. \"Retail Sample\")."}}},
          {"no sample wanted, none sent",
           AudiobookRules{.no_retail_sample = true},
           book_of(kChapters),
           {{Outcome::Pass, "The book", "no sample file (the retailer makes its own preview)", "none",
             "No file looks like a retail sample."}}},
          {"no sample wanted, one sent",
           AudiobookRules{.no_retail_sample = true},
           with(kChapters, {"Retail Sample.mp3"}),
           {{Outcome::Fail, "The book", "no sample file (the retailer makes its own preview)", "Retail Sample.mp3",
             "Retail Sample.mp3 looks like a retail sample: this retailer makes its own preview and would deliver "
             "the file to buyers as part of the book."}}},
          {"both keys: each adds its own result, sample first",
           AudiobookRules{.retail_sample = SecsRange{.min = 60, .max = 300}, .no_retail_sample = true},
           book_of(kChapters),
           {{Outcome::Fail, "The book", one_to_five_text, "missing",
             "No file named as a retail sample (e.g. \"Retail Sample\")."},
            {Outcome::Pass, "The book", "no sample file (the retailer makes its own preview)", "none",
             "No file looks like a retail sample."}}},
      },
      RuleId::RetailSample, [](const Want&) { return false; });
}

// A megabyte is 1,000,000 bytes here, so a cap of 2000 is 2,000,000,000 bytes. The verdict comes
// from the exact total and not from the printed one: a byte under and a byte over both print as
// 2000.0 MB, yet one passes and the other fails. Only the exact total prints as 2000 without a
// decimal.
TEST(BookPackageBookSize, TotalAgainstTheCapInDecimalMegabytes) {
  const auto sized = [](std::uint64_t first, std::optional<std::uint64_t> second) {
    return std::vector<FileFacts>{changed(book_file("Chapter 01.mp3"), [&](FileFacts& f) { f.size_bytes = first; }),
                                  // An unreadable file still counts: it is delivered with the book.
                                  changed(book_file("Chapter 02.mp3"), [&](FileFacts& f) {
                                    // Without a value the total is unknown, and the whole rule is
                                    // NotChecked. It doesn't pass on the known part, although the
                                    // first file's 1,000,000,000 bytes would be well below the
                                    // cap.
                                    f.size_bytes = second;
                                    f.error = "not an MP3";
                                  })};
  };
  const AudiobookRules cap{.max_book_mb = 2000};
  const std::string expected = "the whole book at most 2000 MB";
  run_cases(
      {
          {"a byte under",
           cap,
           sized(1'000'000'000, 999'999'999),
           {{Outcome::Pass, "The book", expected, "2000.0 MB", "All 2 files come to 2000.0 MB."}}},
          {"exactly the cap",
           cap,
           sized(1'000'000'000, 1'000'000'000),
           {{Outcome::Pass, "The book", expected, "2000 MB", "All 2 files come to 2000 MB."}}},
          {"a byte over",
           cap,
           sized(1'000'000'000, 1'000'000'001),
           {{Outcome::Fail, "The book", expected, "2000.0 MB",
             "All 2 files come to 2000.0 MB: over the cap for one book."}}},
          {"a file without a size",
           cap,
           sized(1'000'000'000, std::nullopt),
           {{Outcome::NotChecked, "The book", expected, "couldn't measure",
             "Couldn't measure: a file's size couldn't be read."}}},
          {"a cap with decimals prints as set",
           AudiobookRules{.max_book_mb = 1999.25},
           sized(10, 10),
           {{Outcome::Pass, "The book", "the whole book at most 1999.25 MB", "0.0 MB", "All 2 files come to 0.0 MB."}}},
      },
      RuleId::FileSize, [](const Want&) { return true; });
}

// Credits and samples are set aside first, so the 00 and 99 in their names are neither chapter
// numbers nor gaps. Problems are gathered into one result in a fixed order: files without a
// number, repeats, missing numbers, then names that sort out of order. The last arises with
// unpadded numbers, as "Chapter 10" sorts before "Chapter 2" because 1 comes before 2.
TEST(BookPackageChapters, NumberedOneToNWithoutGapsOrRepeats) {
  const AudiobookRules numbering{.chapter_numbering = true};
  const std::string expected = "chapters numbered 1, 2, 3… with no gaps or repeats";
  // The found text counts the files that have a number, not the distinct numbers: with 1, 2, 2, 4
  // and a prologue it is "4 numbered". In "Chapter 2 (take 2)" the chapter is the first 2. A book
  // that starts at 2 is reported as such, and 1 isn't listed as missing as well.
  const auto fail = [&](std::string found, std::string evidence) {
    return Want{Outcome::Fail, "The book", expected, std::move(found), std::move(evidence)};
  };
  // The list of missing numbers stops at ten: chapters 1 and 22 leave out twenty numbers, 2 to 21,
  // and the text names 2 to 11 with no sign that more follow.
  run_cases(
      {
          {"in order, credits and sample aside",
           numbering,
           book_of(
               {"00 Opening Credits.mp3", "01.mp3", "02.mp3", "03.mp3", "99 Closing Credits.mp3", "Retail Sample.mp3"}),
           {{Outcome::Pass, "The book", expected, "3 chapters, 1–3",
             "3 chapter files, numbered in order with no gaps or repeats."}}},
          {"10 sorts before 2",
           numbering,
           book_of({"Chapter 1.mp3", "Chapter 10.mp3", "Chapter 2.mp3"}),
           {fail("3 numbered",
                 "Chapter numbers: missing 3, 4, 5, 6, 7, 8, 9; names sort out of order (pad numbers with zeros: "
                 "01, 02 … 10).")}},
          {"padded but with a gap",
           numbering,
           book_of({"01.mp3", "02.mp3", "10.mp3"}),
           {fail("3 numbered", "Chapter numbers: missing 3, 4, 5, 6, 7, 8, 9.")}},
          {"unnumbered, twice and missing, in that order",
           numbering,
           book_of({"Chapter 1.mp3", "Chapter 2 (take 2).mp3", "Chapter 2.mp3", "Chapter 4.mp3", "Prologue.mp3"}),
           {fail("4 numbered",
                 "Chapter numbers: no number in Prologue.mp3; chapter 2 twice (Chapter 2 (take 2).mp3, Chapter "
                 "2.mp3); missing 3.")}},
          {"only the first ten missing numbers are named",
           numbering,
           book_of({"Chapter 01.mp3", "Chapter 22.mp3"}),
           {fail("2 numbered", "Chapter numbers: missing 2, 3, 4, 5, 6, 7, 8, 9, 10, 11.")}},
          {"starts at 2",
           numbering,
           book_of({"Chapter 2.mp3", "Chapter 3.mp3", "Chapter 4.mp3"}),
           {fail("3 numbered", "Chapter numbers: starts at 2.")}},
          {"only credits and a sample",
           numbering,
           book_of({"00 Opening Credits.mp3", "Retail Sample.mp3"}),
           {fail("no chapters", "No chapter files found (only credits or a sample).")}},
          {"no number anywhere",
           numbering,
           book_of({"Intro.mp3", "Prologue.mp3"}),
           {fail("0 numbered", "Chapter numbers: no number in Intro.mp3, Prologue.mp3.")}},
      },
      RuleId::ChapterNumbering, [](const Want&) { return false; });
}

// Each file gets its own result first, in list order, and the book's result comes last, built from
// the names that have the right shape. Shape is enough for that: a part with a wrong check digit
// fails by itself but still counts as part 1 of the book. If no part has the right shape, the book
// gets no result at all, even when a sample fits.
TEST(BookPackageNaming, EachFileThenTheBookByIsbnScheme) {
  // This scheme also knows a sample name, with "_sample" or "_Sample" but not "_SAMPLE". Such a
  // file isn't counted as a part, so two parts and a sample give "2 files, parts 1 to 2". Its ISBN
  // does count, and a sample with another ISBN fails the book.
  const AudiobookRules numbered{.naming = BookNaming::IsbnNumbered};
  // Here each name also states the total, which must be the same in all names and equal the number
  // of parts found. When the names disagree, as with 1of3 and 2of4, only the disagreement is
  // reported. A sample name has no place in this scheme and fails like any other stray name.
  const AudiobookRules of_total{.naming = BookNaming::IsbnPartOfTotal};
  const std::string numbered_expected = "named ISBN_01";
  const std::string of_total_expected = "named ISBN_1of3";
  // The pattern is the scheme's fixed sample text, not one made for the file, so
  // 9781234567897_2of4 is also said to fit ISBN_1of3. The ISBN's last digit must match the other
  // twelve: weighted 1 and 3 in turn, 978123456789 sums to 133, which takes a 7 to reach 140, so
  // 9781234567897 holds and 9781234567890 doesn't.
  const auto fits = [](std::string stem, std::string pattern, std::string isbn) {
    return Want{Outcome::Pass, stem + ".mp3", "named " + pattern, stem,
                "Fits " + pattern + " (ISBN " + isbn + " checks out)."};
  };
  run_cases(
      {
          {"two parts and a sample",
           numbered,
           book_of({"9781234567897_01.mp3", "9781234567897_02.mp3", "9781234567897_sample.mp3"}),
           {fits("9781234567897_01", "ISBN_01", "9781234567897"),
            fits("9781234567897_02", "ISBN_01", "9781234567897"),
            {Outcome::Pass, "9781234567897_sample.mp3", numbered_expected, "9781234567897_sample",
             "The retail sample, named ISBN_sample (ISBN 9781234567897 checks out)."},
            {Outcome::Pass, "The book", numbered_expected, "2 parts", "2 files, parts 1 to 2, one ISBN."}}},
          {"parts 01 and 03",
           numbered,
           book_of({"9781234567897_01.mp3", "9781234567897_03.mp3"}),
           {fits("9781234567897_01", "ISBN_01", "9781234567897"),
            fits("9781234567897_03", "ISBN_01", "9781234567897"),
            {Outcome::Fail, "The book", numbered_expected, "2 parts",
             "Naming: part numbers aren't 1 to the number of files."}}},
          {"a sample of another ISBN counts",
           numbered,
           book_of({"9781234567880_Sample.mp3", "9781234567897_01.mp3"}),
           {{Outcome::Pass, "9781234567880_Sample.mp3", numbered_expected, "9781234567880_Sample",
             "The retail sample, named ISBN_sample (ISBN 9781234567880 checks out)."},
            fits("9781234567897_01", "ISBN_01", "9781234567897"),
            {Outcome::Fail, "The book", numbered_expected, "1 parts",
             "Naming: more than one ISBN (9781234567880, 9781234567897)."}}},
          {"a bad check digit, and a sample with one",
           numbered,
           book_of({"9781234567890_01.mp3", "9781234567890_sample.mp3"}),
           {{Outcome::Fail, "9781234567890_01.mp3", numbered_expected, "9781234567890_01",
             "\"9781234567890\" isn't a valid 13-digit ISBN (the check digit or length is wrong)."},
            {Outcome::Fail, "9781234567890_sample.mp3", numbered_expected, "9781234567890_sample",
             "\"9781234567890\" isn't a valid 13-digit ISBN."},
            {Outcome::Pass, "The book", numbered_expected, "1 parts", "1 files, parts 1 to 1, one ISBN."}}},
          {"only a sample fits: no book result",
           numbered,
           book_of({"9781234567897_sample.mp3", "Intro.mp3"}),
           {{Outcome::Pass, "9781234567897_sample.mp3", numbered_expected, "9781234567897_sample",
             "The retail sample, named ISBN_sample (ISBN 9781234567897 checks out)."},
            {Outcome::Fail, "Intro.mp3", numbered_expected, "Intro",
             "Doesn't fit ISBN_01 (the ISBN, an underscore, then the part)."}}},
          {"a sample suffix in capitals isn't a sample; a bare suffix has an empty ISBN",
           numbered,
           book_of({"9781234567897_SAMPLE.mp3", "_sample.mp3"}),
           {{Outcome::Fail, "9781234567897_SAMPLE.mp3", numbered_expected, "9781234567897_SAMPLE",
             "Doesn't fit ISBN_01 (the ISBN, an underscore, then the part)."},
            {Outcome::Fail, "_sample.mp3", numbered_expected, "_sample", "\"\" isn't a valid 13-digit ISBN."}}},
          {"names say three parts, the folder has two",
           of_total,
           book_of({"9781234567897_1of3.mp3", "9781234567897_2of3.mp3"}),
           {fits("9781234567897_1of3", "ISBN_1of3", "9781234567897"),
            fits("9781234567897_2of3", "ISBN_1of3", "9781234567897"),
            {Outcome::Fail, "The book", of_total_expected, "2 parts", "Naming: names say 3 parts, the folder has 2."}}},
          {"totals disagree",
           of_total,
           book_of({"9781234567897_1of3.mp3", "9781234567897_2of4.mp3"}),
           {fits("9781234567897_1of3", "ISBN_1of3", "9781234567897"),
            fits("9781234567897_2of4", "ISBN_1of3", "9781234567897"),
            {Outcome::Fail, "The book", of_total_expected, "2 parts",
             "Naming: files disagree on how many parts there are."}}},
          {"two ISBNs and every problem at once",
           of_total,
           book_of({"9781234567880_1of3.mp3", "9781234567897_3of3.mp3"}),
           {fits("9781234567880_1of3", "ISBN_1of3", "9781234567880"),
            fits("9781234567897_3of3", "ISBN_1of3", "9781234567897"),
            {Outcome::Fail, "The book", of_total_expected, "2 parts",
             "Naming: more than one ISBN (9781234567880, 9781234567897); part numbers aren't 1 to the number of "
             "files; names say 3 parts, the folder has 2."}}},
          {"a sample name under the part-of-total scheme doesn't fit, and nothing fits: no book result",
           of_total,
           book_of({"9781234567897_sample.mp3", "Chapter 1.mp3"}),
           {{Outcome::Fail, "9781234567897_sample.mp3", of_total_expected, "9781234567897_sample",
             "Doesn't fit ISBN_1of3 (the ISBN, an underscore, then the part)."},
            {Outcome::Fail, "Chapter 1.mp3", of_total_expected, "Chapter 1",
             "Doesn't fit ISBN_1of3 (the ISBN, an underscore, then the part)."}}},
      },
      RuleId::BookNaming, [](const Want&) { return true; });
}

// Each property is compared by its printed value: the most frequent one is the majority, and files
// with another value are listed under that value. On a tie the value later in byte order wins, so
// with two files each at 44100 and 48000 the majority is 48000. Other values are also listed in
// byte order, not in file order.
TEST(BookPackageConsistency, MajorityValueAndTheFilesThatDiffer) {
  const AudiobookRules consistent{.consistent = true};
  const std::string expected = "every file the same format, sample rate, channels and bit rate";
  const auto at_rate = [](std::string path, std::uint32_t rate) {
    return changed(book_file(std::move(path)), [&](FileFacts& f) { f.sample_rate = rate; });
  };
  const auto differ = [&](std::string evidence) {
    return Want{Outcome::Fail, "The book", expected, "files differ", std::move(evidence)};
  };
  // The five files at 48000 come first and the ten at 44100 after them, so the majority has to
  // come from counting and not from the first file seen. Five is also more than the three names
  // that a differing value may list, so d.mp3 and e.mp3 stay out of the text.
  std::vector<FileFacts> ten_and_five;
  for (const char* name : {"a", "b", "c", "d", "e"}) ten_and_five.push_back(at_rate(std::string(name) + ".mp3", 48000));
  for (int i = 0; i < 10; ++i) ten_and_five.push_back(at_rate("m" + std::to_string(i) + ".mp3", 44100));

  const auto wav = changed(book_file("Chapter 04.wav"), [](FileFacts& f) {
    f.format = DeliveryFormat::Wav;
    f.format_label = "WAV";
    // A WAV has no MP3 rate, and a file without one takes no part in the bit rate comparison.
    // Otherwise it would be listed there as a second difference besides its format.
    f.mp3.reset();
  });
  // The kbps value stays at 192, the same as in the other files, so only the constant flag sets
  // this one apart. A variable rate is shown as plain VBR without a number.
  const auto vbr = changed(book_file("Chapter 03.mp3"), [](FileFacts& f) { f.mp3->constant = false; });
  const auto stereo = changed(book_file("Chapter 02.mp3"), [](FileFacts& f) { f.channels = 2; });
  // Together with the stereo file this shows the order of the listed values: "6 channels" comes
  // before "stereo" because digits sort before letters, although the stereo file is earlier in the
  // book.
  const auto six = changed(book_file("Chapter 03.mp3"), [](FileFacts& f) { f.channels = 6; });
  const auto unreadable = changed(book_file("Chapter 02.mp3"), [](FileFacts& f) {
    f.error = "not audio";
    // A rate unlike the others, so the book would fail if this file were compared. It is left out
    // of the count as well: three files with this one among them give "All 2 files match". The
    // book size rule does the opposite and includes such files.
    f.sample_rate = 8000;
  });

  run_cases(
      {
          {"all alike",
           consistent,
           book_of({"Chapter 01.mp3", "Chapter 02.mp3", "Chapter 03.mp3"}),
           {{Outcome::Pass, "The book", expected, "all the same", "All 3 files match."}}},
          {"one file at another rate",
           consistent,
           {at_rate("Chapter 1.mp3", 44100), at_rate("Chapter 2.mp3", 44100), at_rate("Chapter 3.mp3", 48000),
            at_rate("Chapter 4.mp3", 44100)},
           {differ("sample rate: mostly 44100 Hz, but 48000 Hz in Chapter 3.mp3.")}},
          {"two and two: the later value in byte order is the majority",
           consistent,
           {at_rate("Chapter 1.mp3", 44100), at_rate("Chapter 2.mp3", 48000), at_rate("Chapter 3.mp3", 44100),
            at_rate("Chapter 4.mp3", 48000)},
           {differ("sample rate: mostly 48000 Hz, but 44100 Hz in Chapter 1.mp3, Chapter 3.mp3.")}},
          {"a minority names only its first three files",
           consistent,
           ten_and_five,
           {differ("sample rate: mostly 44100 Hz, but 48000 Hz in a.mp3, b.mp3, c.mp3.")}},
          {"a WAV among MP3s: counted for the format, left out of the bit rate; a VBR file",
           consistent,
           {book_file("Chapter 01.mp3"), book_file("Chapter 02.mp3"), vbr, wav},
           {differ("format: mostly MP3, but WAV in Chapter 04.wav. bit rate: mostly CBR 192 kbps, but VBR in "
                   "Chapter 03.mp3.")}},
          {"channels in words, each other value in byte order",
           consistent,
           {book_file("Chapter 01.mp3"), stereo, six, book_file("Chapter 04.mp3")},
           {differ("channels: mostly mono, but 6 channels in Chapter 03.mp3; stereo in Chapter 02.mp3.")}},
          {"every property differs: format, sample rate, channels, bit rate, in that order",
           consistent,
           {book_file("Chapter 01.mp3"), book_file("Chapter 02.mp3"),
            changed(book_file("Chapter 03.wav"),
                    [](FileFacts& f) {
                      // Only the label changes here and the format itself stays Mp3, so the WAV in
                      // the expected text comes from the label.
                      f.format_label = "WAV";
                      f.sample_rate = 48000;
                      f.channels = 2;
                      f.mp3.reset();
                    }),
            changed(book_file("Chapter 04.mp3"), [](FileFacts& f) { f.mp3->kbps = 128; })},
           {differ("format: mostly MP3, but WAV in Chapter 03.wav. sample rate: mostly 44100 Hz, but 48000 Hz in "
                   "Chapter 03.wav. channels: mostly mono, but stereo in Chapter 03.wav. bit rate: mostly CBR 192 "
                   "kbps, but CBR 128 kbps in Chapter 04.mp3.")}},
          {"a file without a rate or channel count is left out of those",
           consistent,
           {book_file("Chapter 01.mp3"), changed(book_file("Chapter 02.mp3"),
                                                 [](FileFacts& f) {
                                                   // A missing value isn't a value that differs: the
                                                   // file drops out of the comparison for that property
                                                   // only. It is still readable and still compared for
                                                   // the rest, so the result counts both files.
                                                   f.sample_rate.reset();
                                                   f.channels.reset();
                                                 })},
           {{Outcome::Pass, "The book", expected, "all the same", "All 2 files match."}}},
          {"an unreadable file is left out",
           consistent,
           {book_file("Chapter 01.mp3"), unreadable, book_file("Chapter 03.mp3")},
           {{Outcome::Pass, "The book", expected, "all the same", "All 2 files match."}}},
          {"one readable file",
           consistent,
           {book_file("Chapter 01.mp3"), unreadable},
           {{Outcome::NotChecked, "The book", expected, "couldn't measure",
             "Couldn't measure: fewer than two readable files to compare."}}},
      },
      RuleId::Consistency, [](const Want&) { return true; });
}

// Only chapters that have a level are compared, and at least two are needed. The spread is rounded
// to a tenth before it meets the limit: -18.88 against -20.0 is 1.12 dB, which becomes 1.1 and
// passes a limit of 1.1. Among equal levels the quietest is the first such chapter and the loudest
// the last.
TEST(BookPackageLevelSpread, QuietestAndLoudestChapter) {
  const auto at = [](std::string path, std::optional<double> rms) {
    return changed(book_file(std::move(path)), [&](FileFacts& f) { f.book = BookFacts{.rms_db = rms}; });
  };
  // The credits at -30 dB would make the spread 11.1 dB if they counted. Without them and the
  // chapter that has no level, it is -18.9 less -20.0, or 1.1 dB, which fails a limit of 1 and
  // passes one of 1.1.
  const std::vector<FileFacts> apart{at("00 Opening Credits.mp3", -30), at("Chapter 1.mp3", -20.0),
                                     at("Chapter 2.mp3", -18.9), at("Chapter 3.mp3", -19.5),
                                     at("Chapter 4.mp3", std::nullopt)};
  // This limit reports under the same rule id as the comparison of formats. Because consistent
  // isn't set in these rules, the only Consistency result left is the one about levels.
  run_cases(
      {
          {"1.1 dB apart fails a limit of 1",
           AudiobookRules{.max_rms_spread_db = 1},
           apart,
           {{Outcome::Fail, "The book", "chapters within 1 dB of each other", "1.1 dB apart",
             "Chapters differ by 1.1 dB RMS: quietest Chapter 1.mp3 (-20.0 dB), loudest Chapter 2.mp3 (-18.9 dB)."}}},
          {"and passes a limit of 1.1",
           AudiobookRules{.max_rms_spread_db = 1.1},
           apart,
           {{Outcome::Pass, "The book", "chapters within 1.1 dB of each other", "1.1 dB apart",
             "Chapter levels sit within 1.1 dB."}}},
          {"equal levels: the first is the quietest, the last the loudest",
           AudiobookRules{.max_rms_spread_db = 0},
           {at("Chapter 1.mp3", -20), at("Chapter 2.mp3", -20), at("Chapter 3.mp3", -20.5)},
           {{Outcome::Fail, "The book", "chapters within 0 dB of each other", "0.5 dB apart",
             "Chapters differ by 0.5 dB RMS: quietest Chapter 3.mp3 (-20.5 dB), loudest Chapter 2.mp3 (-20.0 dB)."}}},
          {"equal quietest levels: the first is the quietest",
           AudiobookRules{.max_rms_spread_db = 0},
           {at("Chapter 1.mp3", -20.5), at("Chapter 2.mp3", -20.5), at("Chapter 3.mp3", -20)},
           {{Outcome::Fail, "The book", "chapters within 0 dB of each other", "0.5 dB apart",
             "Chapters differ by 0.5 dB RMS: quietest Chapter 1.mp3 (-20.5 dB), loudest Chapter 3.mp3 (-20.0 dB)."}}},
          {"the spread is rounded to a tenth before it is judged",
           AudiobookRules{.max_rms_spread_db = 1.1},
           {at("Chapter 1.mp3", -20.0), at("Chapter 2.mp3", -18.88)},
           {{Outcome::Pass, "The book", "chapters within 1.1 dB of each other", "1.1 dB apart",
             "Chapter levels sit within 1.1 dB."}}},
          {"one chapter with sound; credits don't count",
           AudiobookRules{.max_rms_spread_db = 1},
           {at("00 Opening Credits.mp3", -30), at("Chapter 1.mp3", -20), at("Chapter 2.mp3", std::nullopt)},
           {{Outcome::NotChecked, "The book", "chapters within 1 dB of each other", "couldn't measure",
             "Couldn't measure: fewer than two chapters with sound to compare."}}},
      },
      RuleId::Consistency, [](const Want&) { return true; });
}

TEST(BookPackage, StepsInOrderWithTheSpecsSeverities) {
  // Designated initialisers have to follow the order in which the fields are declared, so this
  // list says nothing about the order of the results: the book size comes first here but only
  // after the credits and samples below.
  const AudiobookRules every{.max_book_mb = 2000,
                             .consistent = true,
                             .max_rms_spread_db = 3,
                             .opening_credits = true,
                             .closing_credits = true,
                             .retail_sample = SecsRange{.max = 300},
                             .no_retail_sample = true,
                             .chapter_numbering = true,
                             .naming = BookNaming::IsbnNumbered};
  const auto files = book_of({"9781234567897_01.mp3", "9781234567897_02.mp3"});
  // Only the book size rule gets a severity of its own. The rest are left out of the map on
  // purpose, so that the loop at the end sees both a severity that was set and the default.
  const auto results = judged(every, files, {{RuleId::FileSize, RuleSeverity::WarningOnly}});
  std::vector<std::tuple<RuleId, std::string, std::string>> order;
  // Rule, subject and expected text together tell all these results apart, also where several
  // share a rule, such as the two for credits. Outcomes aren't compared here, since the tables
  // above settle them rule by rule.
  for (const auto& result : results) order.emplace_back(result.rule, result.subject, result.expected);
  // A step that fails or can only warn doesn't stop the later ones: ISBN names say nothing about
  // credits and there is no sample, yet each rule still adds its results. A new book rule needs a
  // row at the place where the check records it, as the whole list is compared.
  const std::vector<std::tuple<RuleId, std::string, std::string>> want{
      {RuleId::Credits, "The book", "an opening credits file"},
      {RuleId::Credits, "The book", "a closing credits file"},
      {RuleId::RetailSample, "The book", "a retail sample, at most 5 min"},
      {RuleId::RetailSample, "The book", "no sample file (the retailer makes its own preview)"},
      {RuleId::FileSize, "The book", "the whole book at most 2000 MB"},
      {RuleId::ChapterNumbering, "The book", "chapters numbered 1, 2, 3… with no gaps or repeats"},
      {RuleId::BookNaming, files[0].rel_path, "named ISBN_01"},
      {RuleId::BookNaming, files[1].rel_path, "named ISBN_01"},
      {RuleId::BookNaming, "The book", "named ISBN_01"},
      {RuleId::Consistency, "The book", "every file the same format, sample rate, channels and bit rate"},
      {RuleId::Consistency, "The book", "chapters within 3 dB of each other"},
  };
  EXPECT_EQ(order, want);
  for (const auto& result : results) {
    EXPECT_EQ(result.severity, result.rule == RuleId::FileSize ? RuleSeverity::WarningOnly : RuleSeverity::MustPass);
  }
  // Per-file keys alone ask nothing of the book.
  EXPECT_TRUE(judged(AudiobookRules{.rms_min_db = -23, .max_file_mb = 170}, files).empty());
}

}  // namespace
}  // namespace vorn::delivery
