/*
 * Looks through file names for signs of a missing file: a number skipped inside a series, or one
 * side of a left and right pair without the other. split_name cuts each name into words and
 * numbers, and find_gaps groups the names under keys in which one token is replaced by a
 * placeholder, so names that differ only there meet in one group. Notes are made only after every
 * file has been grouped, because a later file may fill a gap. The groups live for one call.
 */
#include "core/review/gaps.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/base/text_forms.hpp"

namespace vorn::review {

namespace {

constexpr std::size_t kMaxExtensionBytes = 6;  // the dot and at most five more bytes
constexpr std::uint32_t kLowestSeriesNumber = 1;
constexpr std::uint32_t kHighestSeriesNumber = 24;
constexpr std::uint32_t kHighestFirstNumber = 2;
// The count present limits this further: one missing number needs at least two present, two need
// three, and three need five.
constexpr std::size_t kMostMissing = 3;

// A number right after one of these counts takes or versions, not parts of a series.
constexpr std::array<std::string_view, 14> kVersionWords = {
    "v", "tk", "ver", "rev", "mix", "take", "edit", "copy", "pass", "comp", "print", "master", "bounce", "version"};

enum class Side : std::uint8_t { Left, Right };

bool is_ascii_digit(char32_t cp) { return cp >= U'0' && cp <= U'9'; }

std::string upper_text(std::string_view text) {
  const std::string valid = utf8_lossy(text);
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<std::int32_t>(valid.size())));
  unicode.toUpper(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

bool all_upper(std::string_view word) {
  std::size_t pos = 0;
  while (pos < word.size()) {
    if (!u_isUUppercase(static_cast<UChar32>(next_code_point(word, pos)))) return false;
  }
  return !word.empty();
}

bool first_upper(std::string_view word) {
  std::size_t pos = 0;
  return !word.empty() && u_isUUppercase(static_cast<UChar32>(next_code_point(word, pos)));
}

const std::string* word_of(const NameToken& t) { return std::get_if<std::string>(&t); }

std::string pattern_text(const std::vector<NameToken>& tokens) {
  std::string out;
  for (const auto& t : tokens) {
    if (!out.empty()) out.push_back(' ');
    if (const auto* w = word_of(t)) {
      out += file_name_key(*w);
    } else {
      out += std::to_string(std::get<std::uint32_t>(t));
    }
  }
  return out;
}

std::string display_name(const std::vector<NameToken>& tokens) {
  std::string out;
  for (const auto& t : tokens) {
    if (!out.empty()) out.push_back(' ');
    if (const auto* w = word_of(t)) {
      out += *w;
    } else {
      out += std::to_string(std::get<std::uint32_t>(t));
    }
  }
  return out;
}

std::string name_with_number(std::vector<NameToken> tokens, std::size_t position, std::uint32_t number) {
  tokens[position] = number;
  return display_name(tokens);
}

// Ordered by the pattern's bytes (std::string compares as unsigned bytes), then by position.
using SeriesKey = std::pair<std::string, std::size_t>;

// Takes the tokens by value, so the caller's list keeps its number or side word. "Tom 1 Mic 2"
// gets two keys, one for "Tom # Mic 2" at position 1 and one for "Tom 1 Mic #" at position 3, and
// can so belong to two series.
SeriesKey series_key(std::vector<NameToken> tokens, std::size_t position) {
  tokens[position] = std::string("#");
  return {pattern_text(tokens), position};
}

std::optional<Side> side_of(const NameToken& t) {
  const auto* w = word_of(t);
  if (!w) return std::nullopt;
  const std::string lower = unicode_lower(*w);
  // Only a whole token counts, so "GtrL" names no side while "Gtr L" does.
  if (lower == "left" || lower == "l") return Side::Left;
  if (lower == "right" || lower == "r") return Side::Right;
  return std::nullopt;
}

struct Series {
  std::vector<NameToken> template_tokens;  // of the first file met, which names the series in messages
  std::map<std::uint32_t, std::vector<std::string>> ids_by_number;
};

struct SideFile {
  std::string id;
  std::vector<NameToken> tokens;
  std::size_t position = 0;
};

std::optional<GapNote> series_note(const SeriesKey& key, const Series& series) {
  std::vector<std::uint32_t> present;
  // The map is ordered, so `present` ascends and its ends are the lowest and highest numbers. Only
  // numbers between them can be missing: a series that starts at 2 isn't said to lack 1, and
  // nothing is guessed past the last.
  for (const auto& entry : series.ids_by_number) present.push_back(entry.first);
  if (present.size() < 2 || present.front() > kHighestFirstNumber) return std::nullopt;
  std::vector<std::uint32_t> missing;
  for (std::uint32_t n = present.front(); n < present.back(); ++n) {
    if (!series.ids_by_number.contains(n)) missing.push_back(n);
  }
  // The more numbers are missing, the more must be present before a gap reads as a gap rather than a choice.
  if (missing.empty() || missing.size() > kMostMissing || 2 * missing.size() > present.size() + 1) return std::nullopt;

  std::vector<std::string> present_names;
  std::vector<std::string> missing_names;
  // Names are rebuilt from the first file's tokens, so they carry no extension or leading zeros:
  // "Tom 01.wav" reads as "Tom 1".
  for (const auto n : present) present_names.push_back(name_with_number(series.template_tokens, key.second, n));
  for (const auto n : missing) missing_names.push_back(name_with_number(series.template_tokens, key.second, n));

  GapNote note;
  note.message = fmt::format("{} {} missing: there's {}.", and_list(missing_names),
                             missing.size() == 1 ? "seems to be" : "seem to be", and_list(present_names));
  // Files that share a number are all listed, lowest number first.
  for (const auto& entry : series.ids_by_number) {
    note.ids.insert(note.ids.end(), entry.second.begin(), entry.second.end());
  }
  return note;
}

GapNote lone_half_note(const SideFile& file, Side side) {
  // The token at `position` must be a word, or std::get throws; side_of accepts only words, so
  // positions taken from it qualify.
  const auto& own_word = std::get<std::string>(file.tokens[file.position]);
  const bool single_letter = unicode_lower(own_word).size() == 1;
  std::string replacement = side == Side::Left ? (single_letter ? "r" : "right") : (single_letter ? "l" : "left");
  // The other half is spelt in the style of the one found: "L" gives "R", "LEFT" gives "RIGHT" and
  // "Left" gives "Right". Whole capitals are tested first because "LEFT" also passes first_upper.
  if (all_upper(own_word)) {
    replacement = upper_text(replacement);
  } else if (first_upper(own_word)) {
    replacement[0] = static_cast<char>(replacement[0] - 'a' + 'A');
  }
  std::vector<NameToken> expected = file.tokens;
  expected[file.position] = replacement;

  GapNote note;
  note.ids = {file.id};
  note.message =
      fmt::format("There's a {} side ({}) but no {} side ({}). If it's a stereo pair, the other half may be missing.",
                  side == Side::Left ? "left" : "right", display_name(file.tokens),
                  side == Side::Left ? "right" : "left", display_name(expected));
  return note;
}

}  // namespace

std::vector<NameToken> split_name(std::string_view file_name) {
  std::string_view stem = file_name;
  const std::size_t dot = file_name.rfind('.');
  // A leading dot or a long tail isn't taken as an extension: ".aiff" is cut off, but "Mix.final2"
  // stays whole because its tail is 7 bytes.
  if (dot != std::string_view::npos && dot != 0 && file_name.size() - dot <= kMaxExtensionBytes) {
    stem = file_name.substr(0, dot);
  }

  std::vector<NameToken> tokens;
  std::size_t run_start = 0;
  std::size_t run_end = 0;
  bool run_digits = false;
  const auto end_run = [&] {
    if (run_end == run_start) return;
    const std::string_view run = stem.substr(run_start, run_end - run_start);
    std::uint32_t value = 0;
    if (run_digits) {
      const auto [ptr, ec] = std::from_chars(run.data(), run.data() + run.size(), value);
      // Digits too large for 32 bits fail here and fall through to be kept as a word. Leading
      // zeros are lost, so "01" and "1" become the same token.
      if (ec == std::errc() && ptr == run.data() + run.size()) {
        tokens.emplace_back(value);
        run_start = run_end;
        return;
      }
    }
    tokens.emplace_back(std::string(run));
    run_start = run_end;
  };

  std::size_t pos = 0;
  while (pos < stem.size()) {
    const std::size_t at = pos;
    const char32_t cp = next_code_point(stem, pos);
    // An accent written apart (a name made on a Mac) stays in the word it marks.
    if (run_end > run_start && !run_digits && !is_word_character(cp) && is_joining_mark(cp)) {
      run_end = pos;
      continue;
    }
    if (!is_word_character(cp)) {
      end_run();
      run_start = run_end = pos;
      continue;
    }
    const bool digit = is_ascii_digit(cp);
    // A change between digits and letters ends a token without any separator, so "Tom2" gives
    // "Tom" and 2. end_run leaves the run empty, which makes the next test start a new one at this
    // character.
    if (run_end > run_start && digit != run_digits) end_run();
    if (run_end == run_start) {
      run_start = at;
      run_digits = digit;
    }
    run_end = pos;
  }
  end_run();
  return tokens;
}

std::string and_list(std::span<const std::string> names) {
  switch (names.size()) {
    case 0: return {};
    case 1: return names[0];
    case 2: return fmt::format("{} and {}", names[0], names[1]);
    default: break;
  }
  std::string out;
  // Three or more names get a comma before "and" as well: "Tom 1, Tom 2, and Tom 4".
  for (std::size_t i = 0; i + 1 < names.size(); ++i) out += names[i] + ", ";
  return out + "and " + names.back();
}

std::vector<GapNote> find_gaps(std::span<const GapFile> files) {
  std::map<SeriesKey, Series> series;
  std::map<SeriesKey, std::map<Side, std::vector<SideFile>>> sides;

  for (const auto& file : files) {
    const auto tokens = split_name(file.file_name);
    // Names made of numbers alone never form a series.
    const bool has_word = std::ranges::any_of(tokens, [](const NameToken& t) { return word_of(t) != nullptr; });
    for (std::size_t k = 0; k < tokens.size() && has_word; ++k) {
      const auto* number = std::get_if<std::uint32_t>(&tokens[k]);
      if (!number || *number < kLowestSeriesNumber || *number > kHighestSeriesNumber) continue;
      // Only the token just before the number is looked at. "Vox v2" splits into "Vox", "v" and 2,
      // so its number is skipped, while the 2 in "Take Vox 2" still counts.
      if (k > 0) {
        if (const auto* before = word_of(tokens[k - 1]);
            before && std::ranges::find(kVersionWords, unicode_lower(*before)) != kVersionWords.end()) {
          continue;
        }
      }
      Series& s = series[series_key(tokens, k)];
      if (s.template_tokens.empty()) s.template_tokens = tokens;
      s.ids_by_number[*number].push_back(file.id);
    }

    if (tokens.size() < 2) continue;
    // Scans from the end and stops at the first side word, so a file joins one pair at most: "Left
    // Room R" counts as a right side.
    for (std::size_t k = tokens.size(); k-- > 0;) {
      if (const auto side = side_of(tokens[k])) {
        sides[series_key(tokens, k)][*side].push_back(SideFile{file.id, tokens, k});
        break;
      }
    }
  }

  std::vector<GapNote> notes;
  for (const auto& [key, s] : series) {
    if (auto note = series_note(key, s)) notes.push_back(std::move(*note));
  }
  for (const auto& [key, by_side] : sides) {
    // Two entries mean both sides exist, however many files each has. With one, every file on that
    // side gets its own note.
    if (by_side.size() != 1) continue;
    const auto& [side, side_files] = *by_side.begin();
    for (const auto& f : side_files) notes.push_back(lone_half_note(f, side));
  }
  // Series notes come before side notes, each group in key order rather than in the order of the
  // files.
  return notes;
}

}  // namespace vorn::review
