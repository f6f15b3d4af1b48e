/*
 * Turns the keys and values that files and people supply into the forms the tag readers and
 * writers share. Names and typed words go through constant tables; lists are cut, trimmed and
 * rebuilt. The Vorbis reader shows the path: field_from_key names the field, insert_tag_if_absent
 * cleans and stores its value, and prefer_edited_credits then settles a credit already held, so it
 * must run after that insert. On the way out, split_items and credit_names take the lists apart
 * again. No state is kept between calls; changes go only to the caller's Tags.
 */
#include "core/tags/tags.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <span>
#include <utility>

#include "core/base/text.hpp"
#include "core/base/windows_1252.hpp"

namespace vorn::metadata {
namespace {

// A field's code is used directly as the row index, so a new row must stand where its TagField
// value does. Too few rows would still compile and leave the last fields with empty names.
struct FieldNames {
  std::string_view display;
  std::string_view key;
};

// In field order: the code of a field is its index here.
constexpr std::array<FieldNames, kTagFieldCount> kFieldNames{{
    {"Title", "TITLE"},
    {"Artist", "ARTIST"},
    {"Album", "ALBUM"},
    {"Composers", "VORN_COMPOSERS"},
    {"Publishers", "VORN_PUBLISHERS"},
    {"ISRC", "ISRC"},
    {"ISWC", "ISWC"},
    {"PRO", "PRO"},
    {"Catalogue number", "CATALOGNUMBER"},
    {"Description", "DESCRIPTION"},
    {"BPM", "BPM"},
    {"Key", "INITIALKEY"},
    {"Genre", "GENRE"},
    {"Mood", "MOOD"},
    {"Instrumentation", "INSTRUMENTATION"},
    {"Version type", "VERSIONTYPE"},
    {"Explicit", "ITUNESADVISORY"},
    {"Vocals", "VOCALS"},
    {"Tempo feel", "TEMPOFEEL"},
    {"Keywords", "KEYWORDS"},
}};

// A further stored key that leads to a field; field_from_key tries these only after the generic
// keys.
struct KeyAlias {
  std::string_view alias;
  TagField field;
};

// Aliases must be written in upper case, because they are compared with an upper-cased key. Only
// the ends of a key are trimmed, so spellings with an inner space or underscore need rows of their
// own.
constexpr KeyAlias kKeyAliases[] = {
    {"KEY", TagField::Key},
    {"TKEY", TagField::Key},
    {"NOTE", TagField::Description},
    {"COMMENT", TagField::Description},
    {"COMMENTS", TagField::Description},
    {"LABEL", TagField::Publishers},
    {"PUBLISHER", TagField::Publishers},
    {"ORGANIZATION", TagField::Publishers},
    {"COMPOSER", TagField::Composers},
    {"TEMPO", TagField::Bpm},
    {"EXPLICIT", TagField::Explicit},
    {"VERSION", TagField::VersionType},
    {"VERSION TYPE", TagField::VersionType},
    {"CATALOG #", TagField::CatalogueNumber},
    {"CATALOG NUMBER", TagField::CatalogueNumber},
    {"CATALOGUENUMBER", TagField::CatalogueNumber},
    {"CATALOGUE NUMBER", TagField::CatalogueNumber},
    {"TEMPO FEEL", TagField::TempoFeel},
    {"TEMPO_FEEL", TagField::TempoFeel},
};

// One accepted spelling, which must be in lower case to match, and the text it is stored as.
struct WordMeaning {
  std::string_view word;
  std::string_view canonical;
};

// The canonical texts are listed too, in lower case, so a value already normalised maps to itself:
// "With vocals" stays "With vocals".
constexpr WordMeaning kVocalsWords[] = {
    {"no", "Instrumental"},       {"none", "Instrumental"},      {"inst", "Instrumental"},
    {"no vocal", "Instrumental"}, {"no vocals", "Instrumental"}, {"instrumental", "Instrumental"},
    {"yes", "With vocals"},       {"sung", "With vocals"},       {"vocal", "With vocals"},
    {"vocals", "With vocals"},    {"with vocal", "With vocals"}, {"with vocals", "With vocals"},
};

constexpr WordMeaning kTempoFeelWords[] = {
    {"slow", "Slow"},       {"mid", "Medium"}, {"medium", "Medium"}, {"midtempo", "Medium"}, {"mid-tempo", "Medium"},
    {"moderate", "Medium"}, {"fast", "Fast"},  {"uptempo", "Fast"},  {"up-tempo", "Fast"},
};

// Compared as whole lower-cased texts, so "yes please" matches nothing.
constexpr std::string_view kYesWords[] = {"1", "e", "y", "yes", "true", "explicit"};
constexpr std::string_view kNoWords[] = {"0", "n", "no", "false", "clean", "not explicit"};

}  // namespace

std::string_view trim_white_space(std::string_view text) { return trim_unicode_space(text); }

namespace {

std::string_view trim_space(std::string_view text) { return trim_white_space(text); }

// The words of a text, cut at runs of Unicode white space.
std::vector<std::string_view> space_separated_words(std::string_view text) {
  // The words are views into `text`, which must outlive them.
  std::vector<std::string_view> words;
  std::optional<std::size_t> word_start;
  for (std::size_t pos = 0; pos < text.size();) {
    // next_code_point moves `pos` on, so `at` keeps where this character begins; a word must end
    // before its space, however many bytes that space takes.
    const std::size_t at = pos;
    const bool space = is_unicode_space(next_code_point(text, pos));
    if (space && word_start) {
      words.push_back(text.substr(*word_start, at - *word_start));
      word_start.reset();
    } else if (!space && !word_start) {
      word_start = at;
    }
  }
  // A word that runs to the end of the text meets no space to close it.
  if (word_start) words.push_back(text.substr(*word_start));
  return words;
}

// Cuts at every byte in `separators`, keeping empty pieces.
std::vector<std::string_view> cut_at(std::string_view text, std::string_view separators) {
  // The pieces are views into `text`. Separators must be ASCII: those bytes never occur inside a
  // multi-byte UTF-8 character, so no character is split. "a;;b" gives "a", "" and "b", and an
  // empty text gives one empty piece.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (separators.find(text[i]) != std::string_view::npos) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

// A value as other programs stored it, in the form our writers keep: every line break a line feed, every C1
// control its Windows-1252 character, and the values a NUL separates (several in one ID3 frame, a NUL-padded
// chunk) trimmed, the empty ones dropped and the rest joined with ", ". The writers refuse a carriage return, a
// NUL or a C1 control, so a value read any other way would make its own file unwritable once the page sends it
// back; and "Ta\0\0\r\0" still comes back as "Ta", which trims to itself.
std::string storable_value(std::string_view text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = next_code_point(text, pos);
    if (c == '\r') {
      lines += '\n';
      // The line feed of a CR LF pair is skipped, so the pair gives one line break and not two.
      if (pos < text.size() && text[pos] == '\n') ++pos;
    } else if (c >= 0x80 && c <= 0x9F) {
      // A C1 control is a Windows character whose byte was taken for Latin-1 (an ID3 frame's Latin-1 text is
      // mostly Windows-1252): read as that character, it shows and can be written.
      append_utf8(lines, windows_1252_character(static_cast<unsigned char>(c)));
    } else {
      lines.append(text.substr(at, pos - at));
    }
  }
  std::string out;
  // The length is given because a view made from the plain literal would stop at the NUL and be
  // empty. Cutting comes after the line breaks are converted, so a piece holding only a carriage
  // return trims to nothing.
  for (const std::string_view piece : cut_at(lines, std::string_view("\0", 1))) {
    const std::string_view value = trim_space(piece);
    if (value.empty()) continue;
    if (!out.empty()) out += ", ";
    out += value;
  }
  return out;
}

// Matches the whole value, trimmed and lower-cased: " Mid-Tempo " gives "Medium", while "very
// slow" gives none.
std::optional<std::string> canonical_word(std::string_view value, std::span<const WordMeaning> words) {
  const std::string lowered = unicode_lower(trim_space(value));
  for (const auto& [word, canonical] : words) {
    if (lowered == word) return std::string(canonical);
  }
  return std::nullopt;
}

// The share of a word like "50%" or "33,5%": a finite number directly before a final "%", a comma read as the
// decimal mark.
std::optional<double> share_of_word(std::string_view word) {
  // A lone "%" is no share, so in "Name 50 %" both the number and the sign stay in the name.
  if (word.size() < 2 || word.back() != '%') return std::nullopt;
  std::string number(word.substr(0, word.size() - 1));
  std::ranges::replace(number, ',', '.');
  // The plus is dropped only when no minus follows; otherwise "+-5%" would pass as -5.
  std::string_view digits = number;
  // A plus sign reads as part of a number; from_chars alone would refuse it.
  if (digits.starts_with('+') && !digits.substr(1).starts_with('-')) digits.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The number must fill the whole word before the "%", which refuses "5x%"; from_chars also
  // accepts "inf" and "nan", which the finite check turns away.
  if (ec != std::errc{} || end != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::string_view json_name(TagField field) { return tag_field_name(field); }

// `at` throws std::out_of_range for a code beyond the table instead of reading past it.
std::string_view display_name(TagField field) { return kFieldNames.at(static_cast<std::size_t>(field)).display; }

std::string_view generic_key(TagField field) { return kFieldNames.at(static_cast<std::size_t>(field)).key; }

std::optional<TagField> field_from_key(std::string_view key) {
  // Table and aliases are both searched with this form, so " note " finds Description through
  // "NOTE".
  const std::string upper = unicode_upper(trim_space(key));
  for (std::size_t code = 0; code < kTagFieldCount; ++code) {
    if (kFieldNames[code].key == upper) return static_cast<TagField>(code);
  }
  for (const auto& [alias, field] : kKeyAliases) {
    if (alias == upper) return field;
  }
  return std::nullopt;
}

void insert_tag_if_absent(Tags& tags, TagField field, std::string_view value) {
  if (tags.contains(field)) return;
  std::string cleaned = storable_value(value);
  // An empty result leaves the field absent, so a later source can still fill it.
  if (cleaned.empty()) return;
  tags.emplace(field, std::move(cleaned));
}

// Knows words, not every advisory code: "2" and "4" give Unknown. A raw code has to pass through
// explicit_text first, or the Vorbis writer, which calls this, would store no advisory for it.
YesNo parse_yes_no(std::string_view value) {
  const std::string lowered = unicode_lower(trim_space(value));
  if (std::ranges::find(kYesWords, lowered) != std::end(kYesWords)) return YesNo::Yes;
  if (std::ranges::find(kNoWords, lowered) != std::end(kNoWords)) return YesNo::No;
  return YesNo::Unknown;
}

std::optional<std::string> vocals_text(std::string_view value) { return canonical_word(value, kVocalsWords); }

std::optional<std::string> tempo_feel_text(std::string_view value) { return canonical_word(value, kTempoFeelWords); }

std::optional<std::string> explicit_text(std::string_view value) {
  const std::string_view trimmed = trim_space(value);
  // The codes are tested before the words because parse_yes_no doesn't know "2" or "4".
  if (trimmed == "0" || trimmed == "2") return "No";
  if (trimmed == "1" || trimmed == "4") return "Yes";
  switch (parse_yes_no(trimmed)) {
    case YesNo::Yes: return "Yes";
    case YesNo::No: return "No";
    case YesNo::Unknown: break;
  }
  return std::nullopt;
}

std::vector<std::string> split_items(std::string_view value) {
  std::vector<std::string> items;
  // The explicit length of 3 makes the NUL count as a separator.
  for (const std::string_view piece : cut_at(value, std::string_view(",;\0", 3))) {
    const std::string_view item = trim_space(piece);
    if (item.empty()) continue;
    // "Rock, pop; ROCK" gives "Rock" and "pop". Only ASCII case is ignored, so "É" and "é" stay
    // two items.
    const bool seen =
        std::ranges::any_of(items, [&](const std::string& kept) { return equals_ignoring_ascii_case(kept, item); });
    if (!seen) items.emplace_back(item);
  }
  return items;
}

// A comma doesn't end an entry here: "A, B" is one entry of that name, while "A; B" is two. "Name
// (Society, IPI: 123) 50%" gives the name "Name", society "Society", ipi "123" and share 50.
std::vector<CreditEntry> split_list_value(std::string_view value) {
  std::vector<CreditEntry> entries;
  for (const std::string_view raw_piece : cut_at(value, ";\n")) {
    const std::string_view piece = trim_space(raw_piece);
    if (piece.empty()) continue;

    std::string outside(piece);
    std::optional<std::string_view> inside;
    const auto open = piece.find('(');
    const auto close = piece.rfind(')');
    // Without a "(" that stands before a ")", the brackets stay part of the name.
    if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
      outside = std::string(piece.substr(0, open)) + std::string(piece.substr(close + 1));
      inside = piece.substr(open + 1, close - open - 1);
    }

    CreditEntry entry;
    std::string name;
    for (const std::string_view word : space_separated_words(outside)) {
      // A share may stand anywhere outside the brackets; when there are several, the last one
      // counts.
      if (const auto share = share_of_word(word)) {
        entry.share = share;
        continue;
      }
      if (!name.empty()) name += ' ';
      name += word;
    }
    entry.name = std::move(name);

    if (inside) {
      for (const std::string_view raw_part : cut_at(*inside, ",")) {
        const std::string_view part = trim_space(raw_part);
        const std::string upper = unicode_upper(part);
        if (upper.starts_with("IPI")) {
          std::size_t at = 3;
          while (at < upper.size() && (upper[at] == ':' || upper[at] == ' ')) ++at;
          // Taken from `upper` and not from `part`, because `at` was counted there and
          // upper-casing can change the byte length of non-ASCII text.
          entry.ipi = upper.substr(at);
        } else if (!part.empty()) {
          entry.society = std::string(part);
        }
      }
    }
    // A piece with only a share or a bracket, such as "50%", credits nobody and is dropped.
    if (!entry.name.empty()) entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<std::string> credit_names(std::string_view value) {
  std::vector<std::string> names;
  for (auto& entry : split_list_value(value)) names.push_back(std::move(entry.name));
  return names;
}

void prefer_edited_credits(Tags& tags, TagField field, std::span<const std::string> standard) {
  const auto held = tags.find(field);
  if (held == tags.end()) return;
  // Trims the values and skips the blank ones, so stray spaces or an empty slot value don't count
  // as an edit.
  const auto joined = [](const auto& values, std::string_view separator) {
    std::string text;
    for (const auto& value : values) {
      const auto trimmed = trim_white_space(value);
      if (trimmed.empty()) continue;
      if (!text.empty()) text += separator;
      text += trimmed;
    }
    return text;
  };
  const std::string names = joined(standard, ", ");
  // Both sides are compared as one text, so a slot holding "A, B" and a key repeated for "A" and
  // "B" both match the held "A (X) 50%; B 50%". The comparison is exact: another order or letter
  // case counts as an edit.
  if (names.empty() || joined(credit_names(held->second), ", ") == names) return;
  // Joined with "; " so that each slot value becomes an entry of its own: "A" and "C" give "A; C".
  // The old societies, numbers and shares go with the replaced text.
  held->second = storable_value(joined(standard, "; "));
}

// Explicit ranges keep the result independent of the locale and drop each byte of a non-ASCII
// letter.
std::string alnum_only(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (c >= '0' && c <= '9') {
      out += c;
    } else if (c >= 'A' && c <= 'Z') {
      out += c;
    } else if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

// The maps compare their fields as well, so an absent field differs from one holding an empty
// text.
bool tags_equal(const Tags& a, const Tags& b) { return a == b; }

}  // namespace vorn::metadata
