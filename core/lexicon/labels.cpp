#include "core/lexicon/labels.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstddef>

#include "core/base/text.hpp"
#include "core/base/text_forms.hpp"
#include "core/lexicon/tables.hpp"

namespace vorn::lexicon {

std::string_view track_group_name(TrackGroup group) {
  switch (group) {
    case TrackGroup::Drums: return "drums";
    case TrackGroup::Bass: return "bass";
    case TrackGroup::Guitars: return "guitars";
    case TrackGroup::Keys: return "keys";
    case TrackGroup::Synths: return "synths";
    case TrackGroup::StringsBrass: return "stringsBrass";
    case TrackGroup::Vocals: return "vocals";
    case TrackGroup::Fx: return "fx";
    case TrackGroup::Reference: return "reference";
    case TrackGroup::Unknown: return "unknown";
  }
  return "unknown";
}

std::string_view track_group_display_name(TrackGroup group) {
  switch (group) {
    case TrackGroup::Drums: return "Drums";
    case TrackGroup::Bass: return "Bass";
    case TrackGroup::Guitars: return "Guitars";
    case TrackGroup::Keys: return "Keys";
    case TrackGroup::Synths: return "Synths";
    case TrackGroup::StringsBrass: return "Strings and Brass";
    case TrackGroup::Vocals: return "Vocals";
    case TrackGroup::Fx: return "FX";
    case TrackGroup::Reference: return "Reference or Mix";
    case TrackGroup::Unknown: return "Unknown";
  }
  return "Unknown";
}

std::string_view confidence_name(Confidence confidence) {
  switch (confidence) {
    case Confidence::Low: return "low";
    case Confidence::Medium: return "medium";
    case Confidence::High: return "high";
  }
  return "low";
}

std::string_view label_source_name(LabelSource source) {
  switch (source) {
    case LabelSource::Filename: return "filename";
    case LabelSource::UserLexicon: return "userLexicon";
    case LabelSource::Audio: return "audio";
    case LabelSource::User: return "user";
    case LabelSource::None: return "none";
  }
  return "none";
}

namespace {

// An extension is cut when the text from the last dot is shorter than this many bytes.
constexpr std::size_t kExtensionCutBytes = 7;

// Competing words of another group within this score of the best one make the label uncertain.
constexpr float kRivalScoreMargin = 0.15f;
constexpr float kHighScore = 0.9f;
constexpr float kMediumScore = 0.7f;

bool is_alphabetic(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC) != 0; }

bool is_ascii_digit(char32_t cp) { return cp >= U'0' && cp <= U'9'; }

bool is_lower(char32_t cp) { return u_isULowercase(static_cast<UChar32>(cp)) != 0; }

bool is_upper(char32_t cp) { return u_isUUppercase(static_cast<UChar32>(cp)) != 0; }

// The full lower-case mapping of one character on its own (no context, so a lone capital sigma is σ and
// İ becomes i + combining dot), in the root locale.
void append_lower(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp >= U'A' && cp <= U'Z' ? cp + (U'a' - U'A') : cp));
    return;
  }
  UChar source[2];
  int32_t source_length = 0;
  U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(cp));
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strToLower(lowered, 8, source, source_length, "", &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) {
    append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))));
    return;
  }
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U16_NEXT(lowered, i, length, c);
    append_utf8(out, static_cast<char32_t>(c));
  }
}

// Lower-cases text character by character, the same way name_words lower-cases names, so a user's term
// and a name spelled with the same letters compare equal.
std::string lower_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    append_lower(out, next_code_point(text, pos));
  }
  return out;
}

std::string_view without_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0 && name.size() - dot < kExtensionCutBytes) {
    return name.substr(0, dot);
  }
  return name;
}

bool starts_new_word(char32_t previous, char32_t current, std::size_t characters_in_word) {
  if (is_lower(previous) && is_upper(current)) {
    return true;
  }
  if (is_ascii_digit(previous) != is_ascii_digit(current)) {
    return !(characters_in_word == 1 && is_alphabetic(previous));
  }
  return false;
}

bool is_negating(std::string_view word) {
  const auto words = lexicon::negating_words();
  return std::find(words.begin(), words.end(), word) != words.end();
}

const lexicon::LexiconEntry* lexicon_entry(std::string_view word) {
  for (const auto& entry : lexicon::single_words()) {
    if (entry.term == word) {
      return &entry;
    }
  }
  return nullptr;
}

// The lexicon entries of the words, in word order, leaving out words right after a negating word.
std::vector<const lexicon::LexiconEntry*> lexicon_matches(const std::vector<std::string>& words) {
  std::vector<const lexicon::LexiconEntry*> matches;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0 && is_negating(words[i - 1])) {
      continue;
    }
    if (const auto* entry = lexicon_entry(words[i])) {
      matches.push_back(entry);
    }
  }
  return matches;
}

bool term_matches(const UserTerm& user_term, const std::vector<std::string>& words) {
  const std::string term = lower_text(user_term.term);
  const std::vector<std::string> term_words = name_words(term);
  if (term_words.size() <= 1) {
    // A single-word term is compared as its whole text, so "gtr." or " kick " never matches a word.
    return std::find(words.begin(), words.end(), term) != words.end();
  }
  return std::search(words.begin(), words.end(), term_words.begin(), term_words.end()) != words.end();
}

std::optional<Classification> label_from_user_terms(const std::vector<std::string>& words,
                                                    std::span<const UserTerm> terms) {
  for (const auto& term : terms) {
    if (term_matches(term, words)) {
      return Classification{.group = term.group,
                            .instrument = term.instrument,
                            .confidence = Confidence::High,
                            .source = LabelSource::UserLexicon,
                            .matched = term.term};
    }
  }
  return std::nullopt;
}

std::optional<Classification> label_from_pairs(const std::vector<std::string>& words) {
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    for (const auto& pair : lexicon::word_pairs()) {
      if (words[i] == pair.first && words[i + 1] == pair.second) {
        return Classification{.group = pair.group,
                              .instrument = std::string(pair.instrument),
                              .confidence = Confidence::High,
                              .source = LabelSource::Filename,
                              .matched = words[i] + " " + words[i + 1]};
      }
    }
  }
  return std::nullopt;
}

bool is_backing(const lexicon::LexiconEntry* entry) {
  return entry->instrument.find("Backing") != std::string_view::npos;
}

Confidence confidence_of_score(float score) {
  if (score >= kHighScore) {
    return Confidence::High;
  }
  return score >= kMediumScore ? Confidence::Medium : Confidence::Low;
}

std::optional<Classification> label_from_lexicon(const std::vector<std::string>& words) {
  std::vector<const lexicon::LexiconEntry*> matches = lexicon_matches(words);
  if (matches.empty()) {
    return std::nullopt;
  }
  // A backing-vocal word says the other vocal words describe the backing part, not a lead.
  if (std::any_of(matches.begin(), matches.end(), is_backing)) {
    std::erase_if(matches, [](const auto* m) { return m->group == TrackGroup::Vocals && !is_backing(m); });
  }
  const lexicon::LexiconEntry* best = matches.front();
  for (const auto* m : matches) {
    if (m->score > best->score) {
      best = m;
    }
  }
  const bool rival = std::any_of(matches.begin(), matches.end(), [best](const auto* m) {
    return m->group != best->group && m->score >= best->score - kRivalScoreMargin;
  });
  // A close word of another group caps the confidence at medium; it never raises a weak word's.
  Confidence confidence = confidence_of_score(best->score);
  if (rival) {
    confidence = std::min(confidence, Confidence::Medium);
  }
  return Classification{.group = best->group,
                        .instrument = std::string(best->instrument),
                        .confidence = confidence,
                        .source = LabelSource::Filename,
                        .matched = std::string(best->term)};
}

}  // namespace

std::vector<std::string> name_words(std::string_view name) {
  // Composed, so an accent written apart (as names made on a Mac have them) is part of its letter.
  const std::string text = unicode_nfc(without_extension(name));
  std::vector<std::string> words;
  std::string word;
  std::size_t characters_in_word = 0;
  char32_t previous = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t current = next_code_point(text, pos);
    if (!word.empty() && !is_word_character(current) && is_joining_mark(current)) {
      // A mark that stays apart (a virama, a tone mark) is part of the letter before it, which stays the one
      // that decides where the next word starts.
      append_lower(word, current);
      continue;
    }
    if (!is_word_character(current)) {
      if (!word.empty()) {
        words.push_back(std::move(word));
        word.clear();
      }
      characters_in_word = 0;
      continue;
    }
    if (characters_in_word > 0 && starts_new_word(previous, current, characters_in_word)) {
      words.push_back(std::move(word));
      word.clear();
      characters_in_word = 0;
    }
    append_lower(word, current);
    ++characters_in_word;
    previous = current;
  }
  if (!word.empty()) {
    words.push_back(std::move(word));
  }
  return words;
}

Classification label_from_name(std::string_view name, std::span<const UserTerm> terms) {
  const std::vector<std::string> words = name_words(name);
  if (auto label = label_from_user_terms(words, terms)) {
    return *std::move(label);
  }
  if (auto label = label_from_pairs(words)) {
    return *std::move(label);
  }
  if (auto label = label_from_lexicon(words)) {
    return *std::move(label);
  }
  return Classification{};
}

}  // namespace vorn::lexicon
