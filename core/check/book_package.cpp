/*
 * Judges a delivered audiobook as a whole from facts already gathered about its files, and opens
 * no file itself. The entry point sorts the files into kinds by name once, keeps that beside the
 * rules and the recorder in a `Book`, and hands it to a chain of steps. A step returns without a
 * result when its rule is unset; otherwise it compares names or readings and appends to the shared
 * recorder, so the order of the calls is the order of the results. The kinds must be complete
 * before a step runs, since lookups index them by file position.
 */
#include "core/check/book_package.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/file_names.hpp"
#include "core/check/book_names.hpp"
#include "core/check/book_texts.hpp"
#include "core/check/file_rules.hpp"
#include "core/verdict/words.hpp"

namespace vorn::delivery {

namespace {

constexpr std::string_view kTheBook = "The book";
constexpr std::size_t kMostMissingNamed = 10;
// Applies to each differing value on its own, so a message with two odd values can name six files.
constexpr std::size_t kMostFilesNamed = 3;

// What the steps share: the rules, the files and what their names say, worked out once.
struct Book {
  const AudiobookRules& rules;
  std::span<const FileFacts> files;
  // One kind for each file, at the same index as in `files`. A file has a single kind, so one file
  // can't stand for both the opening and the closing credits.
  std::vector<BookFileKind> kinds;
  ResultRecorder& recorder;

  std::vector<std::string> files_of_kind(BookFileKind kind) const {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (kinds[i] == kind) found.push_back(files[i].rel_path);
    }
    return found;
  }

  // Pointers into the caller's files, in file order, valid as long as that storage is. A chapter
  // is whatever isn't credits or a sample by name, so a stray "Notes.mp3" is held to the chapter
  // rules too.
  std::vector<const FileFacts*> chapters() const {
    std::vector<const FileFacts*> found;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (kinds[i] == BookFileKind::Chapter) found.push_back(&files[i]);
    }
    return found;
  }

  void record(RuleId rule, Outcome outcome, std::string_view subject, std::string expected, std::string found,
              std::string evidence, bool measured) const {
    recorder.record_result({.rule = rule,
                            .outcome = outcome,
                            .subject = std::string(subject),
                            .expected = std::move(expected),
                            .found = std::move(found),
                            .evidence = std::move(evidence),
                            .measured = measured});
  }
};

std::string joined(std::span<const std::string> texts, std::string_view by = ", ") {
  return fmt::format("{}", fmt::join(texts, by));
}

// ---- Credits ----------------------------------------------------------------------------------------------------

struct CreditsSide {
  BookFileKind kind;
  std::string_view expected;
  std::string_view name;
  std::string_view lower_name;
  std::string_view hint;
};

constexpr CreditsSide kOpening{BookFileKind::OpeningCredits, "an opening credits file", "Opening credits",
                               "opening credits", "usually part 1"};
constexpr CreditsSide kClosing{BookFileKind::ClosingCredits, "a closing credits file", "Closing credits",
                               "closing credits", "usually the last part"};

// Looks for one side by file kind. Found by name passes, with several files all listed; not found
// fails under free naming but only warns under an ISBN scheme.
void check_credits_side(const Book& book, const CreditsSide& side) {
  const auto found = book.files_of_kind(side.kind);
  const auto record = [&](Outcome outcome, std::string found_text, std::string evidence) {
    book.record(RuleId::Credits, outcome, kTheBook, std::string(side.expected), std::move(found_text),
                std::move(evidence), false);
  };
  if (!found.empty()) {
    const auto list = joined(found);
    return record(Outcome::Pass, list, fmt::format("{}: {} (found by name).", side.name, list));
  }
  if (!book.rules.naming) {
    return record(Outcome::Fail, "missing",
                  fmt::format("No file named as {} (e.g. \"00 {}\").", side.lower_name, side.name));
  }
  // A name made of an ISBN and a part number can't say which part holds the credits.
  record(Outcome::Warn, "can't tell from the names",
         fmt::format("The files are named by ISBN and part, so Vorn can't tell which is the {}: make sure it's its own "
                     "file ({}).",
                     side.lower_name, side.hint));
}

void check_credits(const Book& book) {
  if (book.rules.opening_credits) check_credits_side(book, kOpening);
  if (book.rules.closing_credits) check_credits_side(book, kClosing);
}

// ---- Retail sample ----------------------------------------------------------------------------------------------

std::string minutes_range_text(const SecsRange& range) {
  // The spec holds seconds and the text shows minutes: 60 to 300 reads "1 to 5 min", and a minimum
  // of 90 alone reads "at least 1.5 min".
  const auto minutes = [](double secs) { return whole_or_tenths(secs / 60); };
  if (range.min && range.max) return fmt::format("{} to {} min", minutes(*range.min), minutes(*range.max));
  if (range.min) return fmt::format("at least {} min", minutes(*range.min));
  if (range.max) return fmt::format("at most {} min", minutes(*range.max));
  return "any length";
}

// Counts the candidates first and judges a length only when there is exactly one, so a book with
// two samples gets a warning and no verdict on their lengths.
void check_retail_sample(const Book& book) {
  if (!book.rules.retail_sample) return;
  const SecsRange& range = *book.rules.retail_sample;
  const auto expected = fmt::format("a retail sample, {}", minutes_range_text(range));
  const auto samples = book.files_of_kind(BookFileKind::RetailSample);

  if (samples.size() > 1) {
    return book.record(RuleId::RetailSample, Outcome::Warn, kTheBook, expected, fmt::format("{} files", samples.size()),
                       fmt::format("More than one file looks like a retail sample: {}. Send one.", joined(samples)),
                       false);
  }
  if (samples.empty()) {
    return book.record(RuleId::RetailSample, Outcome::Fail, kTheBook, expected, "missing",
                       "No file named as a retail sample (e.g. \"Retail Sample\").", false);
  }
  // The path came from these same files, so the search can't miss and the iterator is used without
  // a check against the end.
  const auto sample = std::ranges::find(book.files, samples.front(), &FileFacts::rel_path);
  if (!sample->duration_secs) {
    return book.record(RuleId::RetailSample, Outcome::NotChecked, sample->rel_path, expected,
                       std::string(kCouldntMeasure), "Couldn't measure: the sample's length is unknown.", true);
  }
  const double length = *sample->duration_secs;
  // With a minimum of 60 s, 60.00 passes and 59.99 fails: the slack absorbs floating-point residue
  // and is far below the 0.01 s that readings are rounded to. An unset bound never fails.
  const bool too_short = range.min && length < *range.min - kBookSlack;
  const bool too_long = range.max && length > *range.max + kBookSlack;
  const bool failed = too_short || too_long;
  // The same clock as every other length in the report, so a file's length and its sample length read alike.
  const auto length_text = clock_text(length);
  std::string_view suffix;
  // Reached only on a failure, so this plain comparison, without the slack, just picks the word.
  if (failed) suffix = range.min && *range.min > length ? ": too short" : ": too long";
  book.record(RuleId::RetailSample, failed ? Outcome::Fail : Outcome::Pass, sample->rel_path, expected, length_text,
              fmt::format("The retail sample is {}{}.", length_text, suffix), true);
}

// The reverse of the step before: finding nothing passes and any file of that kind fails. It
// reports under the same rule id, with all the sample files in one result.
void check_no_retail_sample(const Book& book) {
  if (!book.rules.no_retail_sample) return;
  const auto samples = book.files_of_kind(BookFileKind::RetailSample);
  const std::string expected = "no sample file (the retailer makes its own preview)";
  if (samples.empty()) {
    return book.record(RuleId::RetailSample, Outcome::Pass, kTheBook, expected, "none",
                       "No file looks like a retail sample.", false);
  }
  const auto list = joined(samples);
  book.record(RuleId::RetailSample, Outcome::Fail, kTheBook, expected, list,
              fmt::format("{} looks like a retail sample: this retailer makes its own preview and would deliver the "
                          "file to buyers as part of the book.",
                          list),
              false);
}

// ---- Book size --------------------------------------------------------------------------------------------------

void check_book_size(const Book& book) {
  if (!book.rules.max_book_mb) return;
  const double cap = *book.rules.max_book_mb;
  const auto expected = fmt::format("the whole book at most {} MB", limit_text(cap));
  // Every file counts towards the cap, whatever it is and whether or not its audio could be read.
  std::uint64_t bytes = 0;
  for (const auto& file : book.files) {
    // A sum without one file's size could pass a book that is over the cap, so a single unknown
    // size ends the step and the bytes added so far are dropped.
    if (!file.size_bytes) {
      return book.record(RuleId::FileSize, Outcome::NotChecked, kTheBook, expected, std::string(kCouldntMeasure),
                         "Couldn't measure: a file's size couldn't be read.", true);
    }
    bytes += *file.size_bytes;
  }
  const double megabytes = megabytes_of(bytes);
  // The slack is a thousandth of a byte, so one byte too many still fails: with a cap of 170,
  // 170,000,001 bytes is 170.000001 MB, which is over and prints as "170.0", while exactly
  // 170,000,000 passes and prints as "170".
  const bool over = megabytes > cap + kMegabyteSlack;
  const auto total = whole_or_tenths(megabytes);
  book.record(
      RuleId::FileSize, over ? Outcome::Fail : Outcome::Pass, kTheBook, expected, total + " MB",
      fmt::format("All {} files come to {} MB{}.", book.files.size(), total, over ? ": over the cap for one book" : ""),
      true);
}

// ---- Chapters ---------------------------------------------------------------------------------------------------

std::vector<std::string> chapter_problems(std::span<const FileFacts* const> chapters) {
  std::map<std::uint32_t, std::vector<std::string>> numbered;
  std::vector<std::string> unnumbered;
  // Numbers as the files come, repeats included, to be tested for order below. "Chapter 1",
  // "Chapter 10", "Chapter 2" sorted as text give 1, 10, 2, which is out of order. Equal
  // neighbours still count as sorted, so a repeat alone doesn't trip that test.
  std::vector<std::uint32_t> in_file_order;
  for (const FileFacts* file : chapters) {
    if (const auto number = chapter_number_from_name(file->file_name)) {
      numbered[*number].push_back(file->rel_path);
      in_file_order.push_back(*number);
    } else {
      unnumbered.push_back(file->rel_path);
    }
  }

  std::vector<std::string> problems;
  if (!unnumbered.empty()) problems.push_back("no number in " + joined(unnumbered));
  for (const auto& [number, paths] : numbered) {
    if (paths.size() > 1) problems.push_back(fmt::format("chapter {} twice ({})", number, joined(paths)));
  }
  if (!numbered.empty()) {
    std::vector<std::string> missing;
    const std::uint32_t lowest = numbered.begin()->first;
    const std::uint32_t highest = numbered.rbegin()->first;
    // A 64-bit counter, because a name can carry 4294967295 and a 32-bit one would wrap to 0 and
    // stay within the bound. A turn either meets a number that exists or adds a missing one, so
    // the loop is short even over a huge range: chapters 1 and 2019 report 2 to 11 as missing and
    // look no further.
    for (std::uint64_t n = lowest; n <= highest && missing.size() < kMostMissingNamed; ++n) {
      if (!numbered.contains(static_cast<std::uint32_t>(n))) missing.push_back(std::to_string(n));
    }
    if (!missing.empty()) problems.push_back("missing " + joined(missing));
    // Gaps are looked for from the lowest number up, so files 3, 4 and 5 show none; this is what
    // tells that the book doesn't begin at 1.
    if (lowest > 1) problems.push_back(fmt::format("starts at {}", lowest));
  }
  // Players and retailers order parts by name, so "Chapter 10" before "Chapter 2" plays out of order.
  if (!std::ranges::is_sorted(in_file_order)) {
    problems.emplace_back("names sort out of order (pad numbers with zeros: 01, 02 … 10)");
  }
  return problems;
}

void check_chapters(const Book& book, std::span<const FileFacts* const> chapters) {
  if (!book.rules.chapter_numbering) return;
  const std::string expected = "chapters numbered 1, 2, 3… with no gaps or repeats";
  // Needs its own case: with no files the problem list below would be empty and the step would
  // pass.
  if (chapters.empty()) {
    return book.record(RuleId::ChapterNumbering, Outcome::Fail, kTheBook, expected, "no chapters",
                       "No chapter files found (only credits or a sample).", false);
  }
  const auto problems = chapter_problems(chapters);
  if (!problems.empty()) {
    const auto numbered = std::ranges::count_if(
        chapters, [](const FileFacts* file) { return chapter_number_from_name(file->file_name).has_value(); });
    return book.record(RuleId::ChapterNumbering, Outcome::Fail, kTheBook, expected,
                       fmt::format("{} numbered", numbered),
                       fmt::format("Chapter numbers: {}.", joined(problems, "; ")), false);
  }
  std::uint32_t highest = 0;
  // No problems means no file lacked a number, so the optional can be dereferenced here.
  for (const FileFacts* file : chapters) highest = std::max(highest, *chapter_number_from_name(file->file_name));
  book.record(RuleId::ChapterNumbering, Outcome::Pass, kTheBook, expected,
              fmt::format("{} chapters, 1–{}", chapters.size(), highest),
              fmt::format("{} chapter files, numbered in order with no gaps or repeats.", chapters.size()), false);
}

// ---- ISBN naming ------------------------------------------------------------------------------------------------

// "9781234567897_sample": the ISBN before it, for the numbered scheme's sample.
std::optional<std::string_view> sample_isbn(std::string_view stem) {
  constexpr std::size_t kSuffix = 7;  // "_sample"
  if (stem.size() < kSuffix) return std::nullopt;
  const auto suffix = stem.substr(stem.size() - kSuffix);
  // Just these two spellings count. "_SAMPLE" goes on to the scheme's parser, which wants digits
  // after the underscore, so that file fails.
  if (suffix != "_sample" && suffix != "_Sample") return std::nullopt;
  // A view into the caller's stem, so the stem must outlive it. For a bare "_sample" it is empty,
  // which then fails as an ISBN.
  return stem.substr(0, stem.size() - kSuffix);
}

// Works in two passes: one result for each file while its ISBN, part and total are collected, then
// one for the set they form. ISBN validity is judged in the first, agreement and numbering in the
// second.
void check_naming(const Book& book) {
  if (!book.rules.naming) return;
  const BookNaming scheme = *book.rules.naming;
  const std::string_view pattern = scheme == BookNaming::IsbnNumbered ? "ISBN_01" : "ISBN_1of3";
  const auto expected = fmt::format("named {}", pattern);

  std::set<std::string> isbns;  // byte order
  std::vector<std::uint32_t> parts;
  std::set<std::uint32_t> totals;
  for (const auto& file : book.files) {
    const std::string stem(file_stem(file.file_name));
    const auto record = [&](bool valid, std::string evidence) {
      book.record(RuleId::BookNaming, valid ? Outcome::Pass : Outcome::Fail, file.rel_path, expected, stem,
                  std::move(evidence), true);
    };
    if (scheme == BookNaming::IsbnNumbered) {
      if (const auto isbn = sample_isbn(stem)) {
        // The sample's ISBN joins the comparison, so a sample named with another book's ISBN fails
        // the book, but it adds no part: ISBN_01, ISBN_02 and ISBN_sample are still parts 1 to 2.
        isbns.emplace(*isbn);
        const bool valid = is_valid_isbn13(*isbn);
        record(valid, valid ? fmt::format("The retail sample, named ISBN_sample (ISBN {} checks out).", *isbn)
                            : fmt::format("\"{}\" isn't a valid 13-digit ISBN.", *isbn));
        continue;
      }
    }
    const auto name = parse_book_file_name(scheme, file.file_name);
    if (!name) {
      record(false, fmt::format("Doesn't fit {} (the ISBN, an underscore, then the part).", pattern));
      continue;
    }
    // Collected whether or not the ISBN is valid: one mistyped ISBN fails its own file and also
    // shows up as a second ISBN for the book.
    isbns.insert(name->isbn);
    parts.push_back(name->part);
    if (name->total) totals.insert(*name->total);
    const bool valid = is_valid_isbn13(name->isbn);
    record(valid,
           valid ? fmt::format("Fits {} (ISBN {} checks out).", pattern, name->isbn)
                 : fmt::format("\"{}\" isn't a valid 13-digit ISBN (the check digit or length is wrong).", name->isbn));
  }
  if (parts.empty()) return;  // nothing fitted: the files' own failures say it all

  const std::size_t n = parts.size();
  std::vector<std::string> problems;
  if (isbns.size() > 1) problems.push_back(fmt::format("more than one ISBN ({})", fmt::join(isbns, ", ")));
  // Sorted so that position can be compared with number: 1, 2, 3 fits, while 1, 2, 2 breaks at the
  // third place and 2, 3 at the first. Gaps, repeats and a wrong start all show up in this one
  // test.
  std::ranges::sort(parts);
  bool one_to_n = true;
  for (std::size_t i = 0; i < n; ++i) one_to_n = one_to_n && parts[i] == i + 1;
  if (!one_to_n) problems.emplace_back("part numbers aren't 1 to the number of files");
  if (scheme == BookNaming::IsbnPartOfTotal) {
    // Catches what the numbering test can't: 1of4, 2of4 and 3of4 are a perfect 1 to 3, but the
    // names promise a fourth.
    if (totals.size() == 1 && *totals.begin() != n) {
      problems.push_back(fmt::format("names say {} parts, the folder has {}", *totals.begin(), n));
    } else if (totals.size() > 1) {
      problems.emplace_back("files disagree on how many parts there are");
    }
  }
  book.record(RuleId::BookNaming, problems.empty() ? Outcome::Pass : Outcome::Fail, kTheBook, expected,
              fmt::format("{} parts", n),
              problems.empty() ? fmt::format("{} files, parts 1 to {}, one ISBN.", n, n)
                               : fmt::format("Naming: {}.", joined(problems, "; ")),
              true);
}

// ---- Consistency ------------------------------------------------------------------------------------------------

std::string channels_text(std::uint16_t channels) {
  if (channels == 1) return "mono";
  if (channels == 2) return "stereo";
  return fmt::format("{} channels", channels);
}

// When `values` (in file order) hold more than one distinct value, appends "{label}: mostly {value}, but {value} in
// {files}; …" to `problems`: the majority is the value most files share (of equally common values the last in byte
// order), each other value is named with at most its first three files.
void compare_file_values(std::vector<std::string>& problems, std::string_view label,
                         std::span<const FileValue> values) {
  // Files differ when their printed values do. An empty input, such as the bit rates of a book
  // with no MP3s, makes no group and returns below.
  std::map<std::string, std::vector<std::string>> groups;  // byte order of the values
  for (const auto& [value, path] : values) groups[value].push_back(path);
  if (groups.size() < 2) return;
  auto majority = groups.begin();
  for (auto group = groups.begin(); group != groups.end(); ++group) {
    // `>=` lets a later group take over on a tie: with one file at "44100 Hz" and one at "48000
    // Hz", the second becomes the majority and the first is the odd one out.
    if (group->second.size() >= majority->second.size()) majority = group;
  }
  std::vector<std::string> others;
  for (auto group = groups.begin(); group != groups.end(); ++group) {
    if (group == majority) continue;
    const auto& paths = group->second;
    const auto named = std::span(paths).first(std::min(paths.size(), kMostFilesNamed));
    others.push_back(fmt::format("{} in {}", group->first, joined(named)));
  }
  problems.push_back(fmt::format("{}: mostly {}, but {}", label, majority->first, joined(others, "; ")));
}

void check_consistency(const Book& book) {
  if (!book.rules.consistent) return;
  const std::string expected = "every file the same format, sample rate, channels and bit rate";
  std::vector<const FileFacts*> readable;
  for (const auto& file : book.files) {
    if (!file.error) readable.push_back(&file);
  }
  if (readable.size() < 2) {
    return book.record(RuleId::Consistency, Outcome::NotChecked, kTheBook, expected, std::string(kCouldntMeasure),
                       "Couldn't measure: fewer than two readable files to compare.", true);
  }
  std::vector<FileValue> formats;
  std::vector<FileValue> rates;
  std::vector<FileValue> channels;
  std::vector<FileValue> bit_rates;
  for (const FileFacts* file : readable) {
    formats.emplace_back(file->format_label, file->rel_path);
    // A missing reading leaves the file out of this comparison alone, so the four lists can differ
    // in length and an unknown rate isn't reported as a difference.
    if (file->sample_rate) rates.emplace_back(fmt::format("{} Hz", *file->sample_rate), file->rel_path);
    if (file->channels) channels.emplace_back(channels_text(*file->channels), file->rel_path);
    if (file->mp3) {
      // Constant-rate files differ by their rate, while variable ones all share "VBR". Constant
      // 128 and 192 kbps clash, as does either with a variable file.
      bit_rates.emplace_back(file->mp3->constant ? fmt::format("CBR {} kbps", file->mp3->kbps) : "VBR", file->rel_path);
    }
  }
  std::vector<std::string> problems;
  compare_file_values(problems, "format", formats);
  compare_file_values(problems, "sample rate", rates);
  compare_file_values(problems, "channels", channels);
  compare_file_values(problems, "bit rate", bit_rates);
  if (!problems.empty()) {
    return book.record(RuleId::Consistency, Outcome::Fail, kTheBook, expected, "files differ",
                       joined(problems, ". ") + ".", true);
  }
  book.record(RuleId::Consistency, Outcome::Pass, kTheBook, expected, "all the same",
              fmt::format("All {} files match.", readable.size()), true);
}

// ---- Spread of chapter levels -----------------------------------------------------------------------------------

void check_level_spread(const Book& book, std::span<const FileFacts* const> chapters) {
  if (!book.rules.max_rms_spread_db) return;
  const double limit = *book.rules.max_rms_spread_db;
  const auto expected = fmt::format("chapters within {} dB of each other", limit_text(limit));
  const FileFacts* quietest = nullptr;
  const FileFacts* loudest = nullptr;
  std::size_t with_sound = 0;
  for (const FileFacts* file : chapters) {
    if (!file->book || !file->book->rms_db) continue;
    ++with_sound;
    const double rms = *file->book->rms_db;
    // The first of equals is the quietest and the last the loudest, so the two differ when levels tie.
    if (!quietest || std::strong_order(rms, *quietest->book->rms_db) < 0) quietest = file;
    // `strong_order` ranks all doubles, even NaN, for which plain `<` is false both ways.
    if (!loudest || std::strong_order(rms, *loudest->book->rms_db) >= 0) loudest = file;
  }
  // Two readings or more also mean both pointers are set, which the lines below rely on.
  if (with_sound < 2) {
    return book.record(RuleId::Consistency, Outcome::NotChecked, kTheBook, expected, std::string(kCouldntMeasure),
                       "Couldn't measure: fewer than two chapters with sound to compare.", true);
  }
  const double low = *quietest->book->rms_db;
  const double high = *loudest->book->rms_db;
  // Subtracting two decimal levels can leave residue in the last bits, and rounding to a tenth
  // removes it. -20.1 less -23.1 becomes 30 tenths, then 3.0, so a limit of 3 is met, and the
  // figure judged is the one printed.
  const double spread = std::round((high - low) * 10) / 10;
  const bool failed = spread > limit + kBookSlack;
  const auto spread_text = decimals(spread, 1);
  book.record(
      RuleId::Consistency, failed ? Outcome::Fail : Outcome::Pass, kTheBook, expected, spread_text + " dB apart",
      failed ? fmt::format("Chapters differ by {} dB RMS: quietest {} ({} dB), loudest {} ({} dB).", spread_text,
                           quietest->rel_path, decimals(low, 1), loudest->rel_path, decimals(high, 1))
             : fmt::format("Chapter levels sit within {} dB.", spread_text),
      true);
}

}  // namespace

// Fills the kinds first, as `chapters()` reads them by index, and takes the chapter list once for
// the two steps that need it.
void check_audiobook_package(const AudiobookRules& rules, std::span<const FileFacts> files, ResultRecorder& recorder) {
  Book book{.rules = rules, .files = files, .kinds = {}, .recorder = recorder};
  book.kinds.reserve(files.size());
  for (const auto& file : files) book.kinds.push_back(classify_book_file(file.file_name));
  const auto chapters = book.chapters();

  check_credits(book);
  check_retail_sample(book);
  check_no_retail_sample(book);
  check_book_size(book);
  check_chapters(book, chapters);
  check_naming(book);
  check_consistency(book);
  check_level_spread(book, chapters);
}

}  // namespace vorn::delivery
