// The six built-in audiobook specs, each checking a spoken book made here: chapters read by espeak-ng with room
// tone around them, encoded as MP3 as retailers ask, with credits and a retail sample as files of their own, named
// plainly or by ISBN. Each spec must come out with the verdicts its retailer's rules give, and the book's own
// results must read as the book is.
//
// Copies of one reading stand for the book's parts: the rules judge names, lengths, sizes and levels, and a copy
// has its original's. Lengths come from the narration's layout and sizes from the file system, never from what the
// check printed.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "core/base/error.hpp"
#include "core/check/check.hpp"
#include "core/spec/audiobook_examples.hpp"
#include "core/spec/rule_id.hpp"
#include "core/verdict/words.hpp"
#include "tests/support/narration.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::delivery {
namespace {

namespace fs = std::filesystem;
using test::Narration;
using test::NarrationCodec;

const std::vector<std::string> kNamedBook{"00 Opening Credits.mp3", "Chapter 01.mp3",         "Chapter 02.mp3",
                                          "Chapter 03.mp3",         "99 Closing Credits.mp3", "Retail Sample.mp3"};
// The same names in report order (by relative path, as lower case).
const std::vector<std::string> kNamedInOrder{"00 Opening Credits.mp3", "99 Closing Credits.mp3", "Chapter 01.mp3",
                                             "Chapter 02.mp3",         "Chapter 03.mp3",         "Retail Sample.mp3"};
const std::vector<std::string> kIsbnNumbered{"9781234567897_01.mp3", "9781234567897_02.mp3", "9781234567897_03.mp3",
                                             "9781234567897_sample.mp3"};
const std::vector<std::string> kIsbnOfTotal{"9781234567897_1of3.mp3", "9781234567897_2of3.mp3",
                                            "9781234567897_3of3.mp3"};

struct Books {
  test::TempDir dir;
  bool made = false;
  double secs = 0;             // every reading's length, as laid out
  fs::path reading;            // the plain-named book's reading, to copy under other names
  fs::path named;              // a plain-named book: 1.5 s of room tone at the head, CBR 192
  fs::path isbn_numbered;      // ISBN_01 names and ISBN_sample: 0.75 s at the head
  fs::path isbn_loud;          // the same, with part 02 read 9 dB louder
  fs::path isbn_of_total;      // ISBN_1of3 names, CBR 192
  fs::path isbn_of_total_vbr;  // the same names, at a varying bit rate
};

// Room tone of 1.5 s at the head suits ACX and Author's Republic (1 to 5 s); 0.75 s suits Spotify (0.5 to 1 s).
std::optional<test::NarrationFile> read_chapter(const fs::path& work, const std::string& name, double head_secs,
                                                double rms_db, NarrationCodec codec, int lame_setting) {
  return test::make_narration(work / name, work,
                              Narration{.name = name,
                                        .head_secs = head_secs,
                                        .tail_secs = 2.0,
                                        .rms_db = rms_db,
                                        .room_tone_db = -66,
                                        .codec = codec,
                                        .lame_setting = lame_setting});
}

void copy_as(const fs::path& from, const fs::path& folder, const std::vector<std::string>& names) {
  fs::create_directories(folder);
  for (const auto& name : names) fs::copy_file(from, folder / name);
}

// Made once for the whole test binary, on first use, so that a missing tool fails the test that asked; removed
// with the books' folder when the binary ends.
const Books& books() {
  static const std::unique_ptr<Books> made = [] {
    auto books = std::make_unique<Books>();
    const auto root = books->dir.path();
    const auto work = root / "work";
    const auto long_head = read_chapter(work, "long head", 1.5, -21, NarrationCodec::Mp3Cbr, 192);
    const auto short_head = read_chapter(work, "short head", 0.75, -21, NarrationCodec::Mp3Cbr, 192);
    const auto loud = read_chapter(work, "loud", 0.75, -12, NarrationCodec::Mp3Cbr, 192);
    const auto varying = read_chapter(work, "varying", 0.75, -21, NarrationCodec::Mp3Vbr, 2);
    if (!long_head || !short_head || !loud || !varying) return books;
    books->secs = long_head->laid_out_secs;
    books->reading = long_head->path;
    books->named = root / "The Lighthouse";
    copy_as(long_head->path, books->named, kNamedBook);
    books->isbn_numbered = root / "ISBN numbered";
    copy_as(short_head->path, books->isbn_numbered, kIsbnNumbered);
    books->isbn_loud = root / "ISBN numbered, one loud";
    copy_as(short_head->path, books->isbn_loud, {kIsbnNumbered[0], kIsbnNumbered[2], kIsbnNumbered[3]});
    copy_as(loud->path, books->isbn_loud, {kIsbnNumbered[1]});
    books->isbn_of_total = root / "ISBN of total";
    copy_as(short_head->path, books->isbn_of_total, kIsbnOfTotal);
    books->isbn_of_total_vbr = root / "ISBN of total, VBR";
    copy_as(varying->path, books->isbn_of_total_vbr, kIsbnOfTotal);
    books->made = true;
    return books;
  }();
  return *made;
}

const DeliverySpec& example(std::string_view name) {
  static const std::vector<DeliverySpec> specs = audiobook_example_specs();
  const auto found = std::ranges::find(specs, name, &DeliverySpec::name);
  if (found == specs.end()) throw std::logic_error("no built-in spec " + std::string(name));
  return *found;
}

constexpr std::string_view kAcx = "Audiobook: ACX / Audible";
constexpr std::string_view kApple = "Audiobook: Apple Books (direct)";
constexpr std::string_view kGoogle = "Audiobook: Google Play Books";
constexpr std::string_view kKobo = "Audiobook: Kobo Writing Life";
constexpr std::string_view kSpotify = "Audiobook: Spotify for Authors (Findaway)";
constexpr std::string_view kAuthorsRepublic = "Audiobook: Author's Republic";

DeliveryReport checked(const fs::path& root, std::string_view spec) {
  const std::atomic<bool> cancel{false};
  auto report = run_delivery_check(root, example(spec), {}, cancel);
  EXPECT_TRUE(report) << (report ? "" : core_error_message(report.error()));
  return report ? std::move(*report) : DeliveryReport{};
}

std::string described(const DeliveryReport& report) {
  std::string text;
  for (const auto& r : report.results) {
    text += fmt::format("{} | {} | {} | {} | {}\n", display_name(r.rule), r.subject, outcome_word(r.outcome), r.found,
                        r.evidence);
  }
  return text;
}

// A result that didn't pass: its rule, subject, outcome and severity.
using NotPassed = std::tuple<RuleId, std::string, Outcome, RuleSeverity>;

std::vector<NotPassed> not_passed(const DeliveryReport& report) {
  std::vector<NotPassed> found;
  for (const auto& r : report.results) {
    if (r.outcome != Outcome::Pass) found.emplace_back(r.rule, r.subject, r.outcome, r.severity);
  }
  return found;
}

std::vector<NotPassed> each(const std::vector<std::string>& subjects, RuleId rule, Outcome outcome,
                            RuleSeverity severity = RuleSeverity::MustPass) {
  std::vector<NotPassed> all;
  for (const auto& subject : subjects) all.emplace_back(rule, subject, outcome, severity);
  return all;
}

std::vector<NotPassed> then(std::vector<NotPassed> first, const std::vector<NotPassed>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST(AudiobookExampleSpecsOnABook, SixRetailersVerdicts) {
  const Books& made = books();
  ASSERT_TRUE(made.made) << "the narration couldn't be made";
  constexpr auto must = RuleSeverity::MustPass;
  constexpr auto warning = RuleSeverity::WarningOnly;

  struct Case {
    std::string_view spec;
    fs::path folder;
    std::vector<NotPassed> not_passed;  // in report order; every other result passed
    bool passed;
  };
  const std::vector<Case> cases{
      // Every rule of ACX met: levels, room tone, constant 192 kbps, credits, a short sample, chapters 1 to 3.
      {kAcx, made.named, {}, true},
      {kApple, made.named, {}, true},
      // Google makes its own preview, so a delivered sample fails, and it wants ISBN_1of3 names.
      {kGoogle, made.named,
       then({{RuleId::RetailSample, "The book", Outcome::Fail, must}},
            each(kNamedInOrder, RuleId::BookNaming, Outcome::Fail)),
       false},
      {kGoogle, made.isbn_of_total, {}, true},
      // A varying bit rate is only a warning for Google; every file varies, so the files still match.
      {kGoogle, made.isbn_of_total_vbr, each(kIsbnOfTotal, RuleId::BitRate, Outcome::Fail, warning), true},
      {kKobo, made.named, {}, true},
      // Spotify wants 0.5 to 1 s of room tone at the head, and ISBN_01 names.
      {kSpotify, made.named,
       then(each(kNamedInOrder, RuleId::RoomTone, Outcome::Fail),
            each(kNamedInOrder, RuleId::BookNaming, Outcome::Fail)),
       false},
      // With ISBN names nothing says which part is the opening credits: a warning, not a failure.
      {kSpotify, made.isbn_numbered, {{RuleId::Credits, "The book", Outcome::Warn, must}}, true},
      // Spotify only recommends its RMS window, so a loud part is a warning.
      {kSpotify,
       made.isbn_loud,
       {{RuleId::Rms, kIsbnNumbered[1], Outcome::Fail, warning}, {RuleId::Credits, "The book", Outcome::Warn, must}},
       true},
      // Author's Republic wants a sample of at least a minute.
      {kAuthorsRepublic, made.named, {{RuleId::RetailSample, "Retail Sample.mp3", Outcome::Fail, must}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.spec) + " on " + c.folder.filename().string());
    const auto report = checked(c.folder, c.spec);
    EXPECT_EQ(not_passed(report), c.not_passed) << described(report);
    EXPECT_EQ(report.passed, c.passed);
  }
}

// The book-level results, word for word.
TEST(AudiobookExampleSpecsOnABook, TheBooksOwnResultsReadAsTheBookIs) {
  const Books& made = books();
  ASSERT_TRUE(made.made) << "the narration couldn't be made";
  // Every reading is laid out to a whole tenth of a second, under a minute.
  const auto length = fmt::format("0:{:04.1f}", made.secs);
  std::uintmax_t named_bytes = 0;
  for (const auto& name : kNamedBook) named_bytes += fs::file_size(made.named / name);
  const auto named_mb = fmt::format("{:.1f}", static_cast<double>(named_bytes) / 1'000'000);

  struct Want {
    std::string_view spec;
    fs::path folder;
    RuleId rule;
    std::string subject;
    std::string expected;
    std::string found;
    std::string evidence;
  };
  const std::vector<Want> wants{
      {kAcx, made.named, RuleId::Credits, "The book", "an opening credits file", "00 Opening Credits.mp3",
       "Opening credits: 00 Opening Credits.mp3 (found by name)."},
      {kAcx, made.named, RuleId::RetailSample, "Retail Sample.mp3", "a retail sample, at most 5 min", length,
       "The retail sample is " + length + "."},
      {kAcx, made.named, RuleId::ChapterNumbering, "The book", "chapters numbered 1, 2, 3… with no gaps or repeats",
       "3 chapters, 1–3", "3 chapter files, numbered in order with no gaps or repeats."},
      {kAcx, made.named, RuleId::Consistency, "The book",
       "every file the same format, sample rate, channels and bit rate", "all the same", "All 6 files match."},
      {kAuthorsRepublic, made.named, RuleId::RetailSample, "Retail Sample.mp3", "a retail sample, 1 to 5 min", length,
       "The retail sample is " + length + ": too short."},
      {kKobo, made.named, RuleId::FileSize, "The book", "the whole book at most 2000 MB", named_mb + " MB",
       "All 6 files come to " + named_mb + " MB."},
      {kGoogle, made.named, RuleId::RetailSample, "The book", "no sample file (the retailer makes its own preview)",
       "Retail Sample.mp3",
       "Retail Sample.mp3 looks like a retail sample: this retailer makes its own preview and would deliver the file "
       "to buyers as part of the book."},
      {kGoogle, made.named, RuleId::BookNaming, "Chapter 01.mp3", "named ISBN_1of3", "Chapter 01",
       "Doesn't fit ISBN_1of3 (the ISBN, an underscore, then the part)."},
      {kGoogle, made.isbn_of_total, RuleId::BookNaming, "The book", "named ISBN_1of3", "3 parts",
       "3 files, parts 1 to 3, one ISBN."},
      {kGoogle, made.isbn_of_total_vbr, RuleId::Consistency, "The book",
       "every file the same format, sample rate, channels and bit rate", "all the same", "All 3 files match."},
      {kSpotify, made.isbn_numbered, RuleId::Credits, "The book", "an opening credits file",
       "can't tell from the names",
       "The files are named by ISBN and part, so Vorn can't tell which is the opening credits: make sure it's its own "
       "file (usually part 1)."},
      {kSpotify, made.isbn_numbered, RuleId::BookNaming, "9781234567897_sample.mp3", "named ISBN_01",
       "9781234567897_sample", "The retail sample, named ISBN_sample (ISBN 9781234567897 checks out)."},
      {kSpotify, made.isbn_numbered, RuleId::BookNaming, "The book", "named ISBN_01", "3 parts",
       "3 files, parts 1 to 3, one ISBN."},
      {kSpotify, made.isbn_numbered, RuleId::ChapterNumbering, "The book",
       "chapters numbered 1, 2, 3… with no gaps or repeats", "3 chapters, 1–3",
       "3 chapter files, numbered in order with no gaps or repeats."},
  };
  for (const auto& want : wants) {
    SCOPED_TRACE(fmt::format("{} on {}: {} of {}", want.spec, want.folder.filename().string(), display_name(want.rule),
                             want.subject));
    const auto report = checked(want.folder, want.spec);
    const auto found = std::ranges::find_if(report.results, [&](const RuleResult& r) {
      return r.rule == want.rule && r.subject == want.subject && r.expected == want.expected;
    });
    ASSERT_NE(found, report.results.end()) << described(report);
    EXPECT_EQ(found->found, want.found);
    EXPECT_EQ(found->evidence, want.evidence);
    EXPECT_EQ(found->track, std::nullopt);
  }
}

// The rules for the book as a whole, one at a time, on folders of copies of the reading: each passes and fails with
// its sentences.
TEST(AudiobookExampleSpecsOnABook, EachBookRulePassesAndFailsOnReadFiles) {
  const Books& made = books();
  ASSERT_TRUE(made.made) << "the narration couldn't be made";
  const auto length = fmt::format("0:{:04.1f}", made.secs);
  const auto reading_bytes = fs::file_size(made.reading);
  const auto megabytes = [&](std::size_t files) {
    return fmt::format("{:.1f}", static_cast<double>(files * reading_bytes) / 1'000'000);
  };
  // A cap just under three readings and one just over.
  const double under_three = static_cast<double>(3 * reading_bytes - 1) / 1'000'000;
  const double over_three = static_cast<double>(3 * reading_bytes + 1) / 1'000'000;

  struct Case {
    const char* what;
    std::vector<std::string> names;
    AudiobookRules rules;
    RuleId rule;
    Outcome outcome;
    std::string subject;
    std::string found;
    std::string evidence;
  };
  const std::vector<Case> cases{
      {"closing credits missing",
       {"Chapter 1.mp3", "Chapter 2.mp3"},
       {.closing_credits = true},
       RuleId::Credits,
       Outcome::Fail,
       "The book",
       "missing",
       "No file named as closing credits (e.g. \"00 Closing credits\")."},
      {"two opening credits files",
       {"00 Opening Credits.mp3", "Chapter 1.mp3", "Opening credits (alt).mp3"},
       {.opening_credits = true},
       RuleId::Credits,
       Outcome::Pass,
       "The book",
       "00 Opening Credits.mp3, Opening credits (alt).mp3",
       "Opening credits: 00 Opening Credits.mp3, Opening credits (alt).mp3 (found by name)."},
      {"a sample longer than asked",
       {"Chapter 1.mp3", "Retail Sample.mp3"},
       {.retail_sample = SecsRange{.max = made.secs - 1}},
       RuleId::RetailSample,
       Outcome::Fail,
       "Retail Sample.mp3",
       length,
       "The retail sample is " + length + ": too long."},
      {"two samples",
       {"Chapter 1.mp3", "Retail Sample.mp3", "Sample 2.mp3"},
       {.retail_sample = SecsRange{.max = 300}},
       RuleId::RetailSample,
       Outcome::Warn,
       "The book",
       "2 files",
       "More than one file looks like a retail sample: Retail Sample.mp3, Sample 2.mp3. Send one."},
      {"no sample",
       {"Chapter 1.mp3"},
       {.retail_sample = SecsRange{.max = 300}},
       RuleId::RetailSample,
       Outcome::Fail,
       "The book",
       "missing",
       "No file named as a retail sample (e.g. \"Retail Sample\")."},
      {"no sample wanted and none sent",
       {"Chapter 1.mp3"},
       {.no_retail_sample = true},
       RuleId::RetailSample,
       Outcome::Pass,
       "The book",
       "none",
       "No file looks like a retail sample."},
      {"three files over the cap",
       {"Chapter 1.mp3", "Chapter 2.mp3", "Chapter 3.mp3"},
       {.max_book_mb = under_three},
       RuleId::FileSize,
       Outcome::Fail,
       "The book",
       megabytes(3) + " MB",
       "All 3 files come to " + megabytes(3) + " MB: over the cap for one book."},
      {"three files under the cap",
       {"Chapter 1.mp3", "Chapter 2.mp3", "Chapter 3.mp3"},
       {.max_book_mb = over_three},
       RuleId::FileSize,
       Outcome::Pass,
       "The book",
       megabytes(3) + " MB",
       "All 3 files come to " + megabytes(3) + " MB."},
      {"chapters with a gap and a repeat",
       {"Chapter 1.mp3", "Chapter 2 (take 2).mp3", "Chapter 2.mp3", "Chapter 4.mp3", "Prologue.mp3"},
       {.chapter_numbering = true},
       RuleId::ChapterNumbering,
       Outcome::Fail,
       "The book",
       "4 numbered",
       "Chapter numbers: no number in Prologue.mp3; chapter 2 twice (Chapter 2 (take 2).mp3, Chapter 2.mp3); "
       "missing 3."},
      {"only credits and a sample",
       {"00 Opening Credits.mp3", "Retail Sample.mp3"},
       {.chapter_numbering = true},
       RuleId::ChapterNumbering,
       Outcome::Fail,
       "The book",
       "no chapters",
       "No chapter files found (only credits or a sample)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempDir dir;
    copy_as(made.reading, dir.path(), c.names);
    const std::atomic<bool> cancel{false};
    auto report =
        run_delivery_check(dir.path(), DeliverySpec{.name = "One book rule", .audiobook = c.rules}, {}, cancel);
    ASSERT_TRUE(report) << core_error_message(report.error());
    const auto found = std::ranges::find(report->results, c.rule, &RuleResult::rule);
    ASSERT_NE(found, report->results.end()) << described(*report);
    EXPECT_EQ(found->outcome, c.outcome);
    EXPECT_EQ(found->subject, c.subject);
    EXPECT_EQ(found->found, c.found);
    EXPECT_EQ(found->evidence, c.evidence);
  }
}

}  // namespace
}  // namespace vorn::delivery
