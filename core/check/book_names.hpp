#pragma once

// What an audiobook's file names say on their own: which file holds the credits or the retail sample, which
// chapter a file is, and whether a name follows one of the ISBN naming schemes retailers ask for. Every reading
// takes a file name without its folders and never fails: any text, the empty one included, gives an answer.
//
// The stem these readings start from is `file_stem` (core/base/file_names.hpp): the name without its last
// extension.
//
// A number in a name is an optional "+" and one or more ASCII digits, nothing else, at most 4294967295; leading
// zeros are allowed ("007" is 7), a minus sign is not.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/spec/spec.hpp"

namespace vorn::delivery {

// The stem lower-cased (full Unicode case mapping) with every "_", "-" and "." turned into one space each, so that
// "Open-Credit.wav" reads "open credit". No other character is taken as a separator.
std::string normalise_book_name(std::string_view file_name);

// What a file is by its name. The values are in the order they are tested: the first that fits wins, so
// "Opening Credits and Retail Sample.mp3" is the opening credits.
enum class BookFileKind : std::uint8_t {
  OpeningCredits = 0,
  ClosingCredits = 1,
  RetailSample = 2,
  Chapter = 3,  // anything the other kinds don't claim
};

BookFileKind classify_book_file(std::string_view file_name);

// The chapter a file's name carries: first a number after or joined to one of the words "chapter", "ch", "part",
// "track", "section" ("Chapter 12", "ch03"); failing that a word such as "1of3"; failing that a word of one to four
// digits ("03 - Intro", "2019 Recording"). The leftmost word wins within each of these. None for "Chapter One",
// "Prologue" or "12345 Intro".
std::optional<std::uint32_t> chapter_number_from_name(std::string_view file_name);

// A name read by an ISBN naming scheme: the text before the stem's first "_" is the ISBN, the rest the part.
struct BookFileName {
  std::string isbn;  // as written, case kept; not judged here (see `is_valid_isbn13`)
  std::uint32_t part = 0;
  std::optional<std::uint32_t> total{};  // only for `BookNaming::IsbnPartOfTotal`

  bool operator==(const BookFileName&) const = default;
};

// The name read by `naming`, or none when it doesn't fit: "ISBN_01" takes digits only after the underscore,
// "ISBN_1of3" a part, "of" in either case, and a total.
std::optional<BookFileName> parse_book_file_name(BookNaming naming, std::string_view file_name);

// Thirteen ASCII digits whose last is the ISBN-13 check digit of the other twelve. Hyphens, spaces and a final X
// (which only ISBN-10 uses) make the text invalid: retailers want the bare digits in file names.
bool is_valid_isbn13(std::string_view text);

}  // namespace vorn::delivery
