/*
 * Reads file names in two ways. The loose way lowers the name, turns separators into spaces and
 * splits it into words, from which the kind of file and a chapter number are guessed. The strict
 * way keeps the stem as it is, because it needs the first underscore to part the ISBN from the
 * numbering, and gives nothing unless the rest fits the naming asked for. Checking the ISBN's own
 * digits is a separate call.
 */
#include "core/check/book_names.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <vector>

#include "core/base/file_names.hpp"
#include "core/base/text.hpp"

namespace vorn::delivery {

namespace {

constexpr std::size_t kIsbn13Digits = 13;

// Tried in this order on every word, so "chapter12" is read by "chapter" before "ch" could take "apter12".
constexpr std::array<std::string_view, 5> kChapterKeywords = {"chapter", "ch", "part", "track", "section"};

// A bare word longer than this is a catalogue number or a date code, not a chapter.
constexpr std::size_t kMostBareChapterDigits = 4;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool all_ascii_digits(std::string_view text) { return std::ranges::all_of(text, is_ascii_digit); }

// An optional "+" and one or more ASCII digits that fit 32 bits unsigned.
std::optional<std::uint32_t> read_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !all_ascii_digits(text)) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after every digit, so the 64-bit value can't overflow however long the text is:
    // 4294967295 is read, 4294967296 is refused.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// The runs of the text between Unicode white space, empty runs dropped.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // `next_code_point` moves `pos` past the character, so its start is kept here to end the word
    // before the space.
    const std::size_t here = pos;
    if (is_unicode_space(next_code_point(text, pos))) {
      if (here > start) words.push_back(text.substr(start, here - start));
      start = pos;
    }
  }
  if (text.size() > start) words.push_back(text.substr(start));
  return words;
}

bool has_words(const std::vector<std::string_view>& words, std::initializer_list<std::string_view> wanted) {
  return std::ranges::all_of(wanted,
                             [&words](std::string_view w) { return std::ranges::find(words, w) != words.end(); });
}

// The earliest word that yields a number wins, so "part 2 chapter 5" gives 2. The number may be
// the next word ("ch 12") or glued on ("ch12"); a keyword without one lets the search go on.
std::optional<std::uint32_t> number_after_keyword(const std::vector<std::string_view>& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    for (const std::string_view keyword : kChapterKeywords) {
      std::optional<std::uint32_t> number;
      if (words[i] == keyword) {
        if (i + 1 < words.size()) number = read_number(words[i + 1]);
      } else if (words[i].starts_with(keyword)) {
        number = read_number(words[i].substr(keyword.size()));
      }
      if (number) return number;
    }
  }
  return std::nullopt;
}

// "1of3": the part before the "of".
std::optional<std::uint32_t> number_of_total(const std::vector<std::string_view>& words) {
  for (const std::string_view word : words) {
    if (word.size() < 3) continue;
    const auto of = word.find("of");
    if (of == std::string_view::npos || of == 0) continue;
    if (const auto number = read_number(word.substr(0, of))) return number;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> bare_number(const std::vector<std::string_view>& words) {
  for (const std::string_view word : words) {
    // "123456 07" gives 7: the long word is skipped. At most four digits are left, so
    // `read_number` can't fail here.
    if (word.empty() || word.size() > kMostBareChapterDigits || !all_ascii_digits(word)) continue;
    return read_number(word);
  }
  return std::nullopt;
}

}  // namespace

// The stem "Chapter_07-Intro" becomes "chapter 07 intro"; the keywords and phrases looked for
// later are all in lower case and rely on this.
std::string normalise_book_name(std::string_view file_name) {
  std::string text = unicode_lower(file_stem(file_name));
  for (char& c : text) {
    if (c == '_' || c == '-' || c == '.') c = ' ';
  }
  return text;
}

BookFileKind classify_book_file(std::string_view file_name) {
  const std::string text = normalise_book_name(file_name);
  const auto words = words_of(text);
  const auto contains = [&text](std::string_view part) { return text.find(part) != std::string::npos; };

  // Substrings catch "opening credits" as well as the singular; the word test also takes the two
  // words apart or in reverse order. The first kind that matches wins, and a name that matches
  // none is a chapter.
  if (contains("opening credit") || has_words(words, {"opening", "credits"}) || contains("open credit")) {
    return BookFileKind::OpeningCredits;
  }
  if (contains("closing credit") || contains("end credit") || has_words(words, {"closing", "credits"})) {
    return BookFileKind::ClosingCredits;
  }
  // "sample" counts only as a whole word, so "Samples.mp3" stays a chapter; "Audio Samples" is taken as text.
  if (contains("retail sample") || has_words(words, {"sample"}) || contains("audio sample")) {
    return BookFileKind::RetailSample;
  }
  return BookFileKind::Chapter;
}

std::optional<std::uint32_t> chapter_number_from_name(std::string_view file_name) {
  const std::string text = normalise_book_name(file_name);
  const auto words = words_of(text);
  // From the clearest sign to the weakest: "2of9 chapter 3" gives 3, "14 2of9" gives 2, and a bare
  // number counts only when nothing else does.
  if (const auto number = number_after_keyword(words)) return number;
  if (const auto number = number_of_total(words)) return number;
  return bare_number(words);
}

std::optional<BookFileName> parse_book_file_name(BookNaming naming, std::string_view file_name) {
  const std::string_view stem = file_stem(file_name);
  const auto underscore = stem.find('_');
  if (underscore == std::string_view::npos) return std::nullopt;
  // Only split off here, not checked; `is_valid_isbn13` does that.
  BookFileName name{.isbn = std::string(stem.substr(0, underscore))};
  const std::string_view rest = stem.substr(underscore + 1);

  switch (naming) {
    case BookNaming::IsbnNumbered: {
      // Digits only: the "+" a number may otherwise carry has no place in a part number after the ISBN.
      if (rest.empty() || !all_ascii_digits(rest)) return std::nullopt;
      const auto part = read_number(rest);
      if (!part) return std::nullopt;
      name.part = *part;
      return name;
    }
    case BookNaming::IsbnPartOfTotal: {
      // Held in a named string because `text` is a view into it. "2OF10" then reads as part 2 of
      // 10.
      const std::string lowered = unicode_lower(rest);
      const std::string_view text = lowered;
      const auto of = text.find("of");
      if (of == std::string_view::npos) return std::nullopt;
      const auto part = read_number(text.substr(0, of));
      const auto total = read_number(text.substr(of + 2));
      if (!part || !total) return std::nullopt;
      name.part = *part;
      name.total = *total;
      return name;
    }
  }
  return std::nullopt;
}

bool is_valid_isbn13(std::string_view text) {
  if (text.size() != kIsbn13Digits || !all_ascii_digits(text)) return false;
  int sum = 0;
  for (std::size_t i = 0; i + 1 < kIsbn13Digits; ++i) {
    sum += (text[i] - '0') * (i % 2 == 0 ? 1 : 3);
  }
  // For 9780000000002 the weighted sum is 9 + 21 + 8 = 38, so the last digit must be 10 - 8 = 2.
  // The outer remainder turns 10 into 0 when the sum ends in 0.
  return text.back() - '0' == (10 - sum % 10) % 10;
}

}  // namespace vorn::delivery
