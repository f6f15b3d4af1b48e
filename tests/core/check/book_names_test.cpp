/*
 * Checks how audiobook file names are read, by running fixed tables of names through the functions
 * under test and comparing each answer with the one in its row. The tests follow a name through
 * separate readings: normalised text, kind of file, chapter number, and ISBN with part number; the
 * last checks a bare ISBN's digits. No state is shared, so rows and tests can run in any order.
 * Rows are compared with EXPECT, so one bad row doesn't hide those after it.
 */
#include "core/check/book_names.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn::delivery {
namespace {

// Applied to both sides of the comparison in the classifying test, so that a failure prints words
// instead of an enum's raw value.
std::string kind_name(BookFileKind kind) {
  switch (kind) {
    case BookFileKind::OpeningCredits: return "opening credits";
    case BookFileKind::ClosingCredits: return "closing credits";
    case BookFileKind::RetailSample: return "retail sample";
    case BookFileKind::Chapter: return "chapter";
  }
  // A new kind needs its own case above: two kinds that both ended here would compare equal.
  return "?";
}

TEST(BookNames, NormalisingLowerCasesTheStemAndTurnsEachSeparatorIntoOneSpace) {
  struct Case {
    std::string name;
    std::string normalised;
  };
  // The extension goes before the separators are replaced. "CHAPTER_01.Part-2.mp3" loses ".mp3",
  // then the dot left in the stem becomes a space like "_" and "-". In "Credits - Opening" the
  // hyphen's space joins the two around it, which makes three.
  const std::vector<Case> cases = {
      {"Open-Credit.wav", "open credit"},
      {"CHAPTER_01.Part-2.mp3", "chapter 01 part 2"},
      {"Credits - Opening.mp3", "credits   opening"},  // no runs are folded
      {"a+b,c (1).mp3", "a+b,c (1)"},                  // only "_", "-" and "." separate
      {"Chapter.1.mp3", "chapter 1"},
      {".mp3", " mp3"},  // a hidden name is its own stem
      {"ÄRGER Über.flac", "ärger über"},
      {"İ.mp3", "i\u0307"},  // full case mapping: two code points
      {"", ""},
  };
  for (const auto& [name, normalised] : cases) {
    EXPECT_EQ(normalise_book_name(name), normalised) << "name: \"" << name << "\"";
  }
}

TEST(BookNames, ClassifyingTakesTheFirstKindWhoseWordsTheNameHolds) {
  struct Case {
    std::string name;
    BookFileKind kind;
  };
  using enum BookFileKind;
  // Credits need both words, in either order: "Credit" or "Opening" alone stays a chapter. Rows
  // that hold the words of two kinds fix the order of the tries: opening, closing, sample, with
  // chapter as what is left. "Samples" alone is a chapter, but "Audio Samples" is a sample.
  const std::vector<Case> cases = {
      {"00 Opening Credits.mp3", OpeningCredits},
      {"Credits - Opening.mp3", OpeningCredits},
      {"Open-Credit.wav", OpeningCredits},
      {"OPENING_CREDIT.mp3", OpeningCredits},
      {"Credits\u00A0Opening.mp3", OpeningCredits},  // a no-break space parts words too
      {"Opening Credits and Retail Sample.mp3", OpeningCredits},
      {"Opening Closing Credits.mp3", OpeningCredits},
      {"99 End Credits.mp3", ClosingCredits},
      {"Credits Closing.flac", ClosingCredits},
      {"closing-credit.mp3", ClosingCredits},
      {"Closing Credits Sample.mp3", ClosingCredits},
      {"Retail Sample.mp3", RetailSample},
      {"9781234567897_sample.mp3", RetailSample},
      {"Audio Samples.mp3", RetailSample},
      {"Chapter 3 sample reading.mp3", RetailSample},
      {"Samples.mp3", Chapter},
      {"Sampler.mp3", Chapter},
      {"Credit.mp3", Chapter},
      {"Credits.mp3", Chapter},
      {"Opening.mp3", Chapter},
      {"Opening Credit.sample", OpeningCredits},  // the extension isn't read
      {"Chapter 1.sample", Chapter},
      {"", Chapter},
  };
  for (const auto& [name, kind] : cases) {
    EXPECT_EQ(kind_name(classify_book_file(name)), kind_name(kind)) << "name: \"" << name << "\"";
  }
}

TEST(BookNames, ChapterNumberPrefersAKeywordThenAPartOfTotalThenABareNumber) {
  struct Case {
    std::string name;
    std::optional<std::uint32_t> number;
  };
  // A keyword that yields no number doesn't end the search: "Chapter One 2" falls through to the
  // bare 2. A bare 2019 is read but 12345 isn't. 4294967295 is the largest 32-bit value, and one
  // more gives no number instead of wrapping to 0.
  const std::vector<Case> cases = {
      {"Chapter 12 - The Storm.mp3", 12},
      {"ch03.mp3", 3},
      {"Track_07.mp3", 7},
      {"Section3.mp3", 3},
      {"chapter12.mp3", 12},  // "chapter" is tried before "ch"
      {"Part 2 Chapter 5.mp3", 2},
      {"Chapter 5 Part 2.mp3", 5},  // the leftmost word, whichever keyword
      {"03 Chapter 12.mp3", 12},    // a keyword beats a bare number before it
      {"05 Book 2of3.mp3", 2},      // so does a part of a total
      {"Book 1of3.mp3", 1},
      {"Book +2of3.mp3", 2},
      {"Chapter 01of10.mp3", 1},
      {"Book of3.mp3", std::nullopt},
      {"03 - Intro.mp3", 3},
      {"2019 Recording.mp3", 2019},
      {"12345 Intro.mp3", std::nullopt},
      {"Chapter One.mp3", std::nullopt},
      {"Chapter One 2.mp3", 2},
      {"Prologue.mp3", std::nullopt},
      {"Chapter.1.mp3", 1},
      {"Chapter +3.mp3", 3},
      {"Chapter 007.mp3", 7},
      {"Intro 007 Chapter.mp3", 7},  // a keyword with no word after it reads nothing
      {"Tracks 5.mp3", 5},
      {"Chapter\u00A012.mp3", 12},
      {"Chapter 4294967295.mp3", 4294967295U},
      {"Chapter 4294967296.mp3", std::nullopt},
      {"Chapter 1.5.mp3", 1},
      {"Chapter 2a.mp3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, number] : cases) {
    // Comparing the optionals checks presence and value together: nullopt doesn't equal a number
    // read as 0.
    EXPECT_EQ(chapter_number_from_name(name), number) << "name: \"" << name << "\"";
  }
}

TEST(BookNames, IsbnNamesAreReadByTheirScheme) {
  struct Case {
    BookNaming naming;
    std::string name;
    std::optional<BookFileName> read;
  };
  using enum BookNaming;
  const std::string isbn = "9781234567897";
  // The naming alone decides which form is accepted: "_1of3" is refused as IsbnNumbered and "_01"
  // as IsbnPartOfTotal. The text before the underscore isn't held to the check digit here, so
  // "978123456789x" and even an empty one pass through. A plus sign is refused in the numbered
  // form but read in the other.
  const std::vector<Case> cases = {
      {IsbnNumbered, "9781234567897_01.mp3", BookFileName{.isbn = isbn, .part = 1}},
      {IsbnNumbered, "9781234567897_007.mp3", BookFileName{.isbn = isbn, .part = 7}},
      {IsbnNumbered, "978123456789x_02.mp3", BookFileName{.isbn = "978123456789x", .part = 2}},
      {IsbnNumbered, "_01.mp3", BookFileName{.isbn = "", .part = 1}},
      {IsbnNumbered, "9781234567897_1of3.mp3", std::nullopt},
      {IsbnNumbered, "9781234567897_.mp3", std::nullopt},
      {IsbnNumbered, "9781234567897.mp3", std::nullopt},
      {IsbnNumbered, "9781234567897_+1.mp3", std::nullopt},
      {IsbnNumbered, "9781234567897_01_02.mp3", std::nullopt},
      {IsbnNumbered, "9781234567897_4294967296.mp3", std::nullopt},
      {IsbnNumbered, "9781234567897_sample.mp3", std::nullopt},
      {IsbnPartOfTotal, "9781234567897_1of3.mp3", BookFileName{.isbn = isbn, .part = 1, .total = 3}},
      {IsbnPartOfTotal, "9781234567897_02OF10.mp3", BookFileName{.isbn = isbn, .part = 2, .total = 10}},
      {IsbnPartOfTotal, "9781234567897_+1of+3.mp3", BookFileName{.isbn = isbn, .part = 1, .total = 3}},
      {IsbnPartOfTotal, "9781234567897_1of.mp3", std::nullopt},
      {IsbnPartOfTotal, "9781234567897_of3.mp3", std::nullopt},
      {IsbnPartOfTotal, "9781234567897_1 of 3.mp3", std::nullopt},
      {IsbnPartOfTotal, "9781234567897_1of3of4.mp3", std::nullopt},
      {IsbnPartOfTotal, "9781234567897_01.mp3", std::nullopt},
      {IsbnPartOfTotal, "9781234567897.mp3", std::nullopt},
      {IsbnPartOfTotal, "9781234567897_sample.mp3", std::nullopt},
  };
  for (const auto& [naming, name, read] : cases) {
    const auto got = parse_book_file_name(naming, name);
    EXPECT_EQ(got.has_value(), read.has_value()) << "name: \"" << name << "\"";
    // The fields are read only when both sides hold a value, since dereferencing an empty optional
    // is undefined; a mismatch has already been reported above.
    if (got && read) {
      EXPECT_EQ(got->isbn, read->isbn) << "name: \"" << name << "\"";
      EXPECT_EQ(got->part, read->part) << "name: \"" << name << "\"";
      // The numbered rows leave total out, so for them this checks that it keeps its default.
      EXPECT_EQ(got->total, read->total) << "name: \"" << name << "\"";
    }
  }
}

TEST(BookNames, AnIsbnIsThirteenBareDigitsEndingInTheirCheckDigit) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Digits are weighted 1 and 3 in turn. The first twelve of 9781234567897 sum to 133, so 7 brings
  // it to 140, a multiple of ten. With the last two swapped the total is 136, which fails. Nothing
  // is stripped first: hyphens and spaces make the text invalid.
  const std::vector<Case> cases = {
      {"9781234567897", true},
      {"9781234567880", true},
      {"9780306406157", true},
      {"9791234567896", true},
      {"9780000000040", true},  // the check digit 0, where the sum is already a multiple of ten
      {"9781234567890", false},
      {"9781234567879", false},  // two digits swapped
      {"9780306406158", false},
      {"978-1-234-56789-7", false},
      {"978 1234567897", false},
      {"978123456789", false},
      {"97812345678970", false},
      {"978123456789X", false},
      {" 9781234567897", false},
      {"978123456789\uFF17", false},  // a full-width 7
      {"", false},
  };
  for (const auto& [text, valid] : cases) {
    // The quotes make a leading space or an empty text visible in the failure message.
    EXPECT_EQ(is_valid_isbn13(text), valid) << "text: \"" << text << "\"";
  }
}

}  // namespace
}  // namespace vorn::delivery
