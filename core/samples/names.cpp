/*
 * Builds a tidy display name by splitting a sample's file name into tokens, dropping those that
 * repeat what is already known about the sample, and writing the known facts back in a fixed form.
 * The stem is taken first, then composed and tokenised; each token passes the class, part, filler,
 * tempo and key tests in turn, and survivors keep their order and spelling. Nothing is shared
 * between calls, and the result carries no extension, so the caller appends it.
 */
#include "core/samples/names.hpp"

#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/base/file_names.hpp"
#include "core/base/text.hpp"
#include "core/base/text_forms.hpp"

namespace vorn::samples {

namespace {

using lexicon::Confidence;

// Compared with a whole lower-cased token, so entries must be lower case: "Shot" goes, "shots"
// stays. "one" and "shot" are listed apart because "one-shot" splits at the hyphen.
constexpr std::string_view kFillers[] = {"one", "smp", "wav", "bpm", "shot", "sample", "oneshot"};

// The stem of a file name: a final "." and at most five bytes after it are its extension.
std::string_view name_stem(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || file_name.size() - dot - 1 > 5) return file_name;
  return file_name.substr(0, dot);
}

bool is_token_character(char32_t cp) {
  // Below 170 only ASCII letters, digits and "#" count, so spaces, "_", "-" and "." split tokens
  // while "F#m" stays whole.
  if (cp < 170) {
    return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || cp == '#';
  }
  return is_word_character(cp);
}

// Composed first, so an accent written apart is part of its letter; a mark that stays apart (a virama, a Thai
// tone mark) belongs to the letter before it and stays in the token.
std::vector<std::string> name_tokens(std::string_view raw_stem) {
  const std::string stem = unicode_nfc(raw_stem);
  std::vector<std::string> tokens;
  std::string current;
  std::size_t pos = 0;
  while (pos < stem.size()) {
    const std::size_t start = pos;
    const char32_t cp = next_code_point(stem, pos);
    // A joining mark with no token open has no letter to belong to and acts as a separator.
    if (is_token_character(cp) || (!current.empty() && is_joining_mark(cp))) {
      current.append(stem.substr(start, pos - start));
    } else if (!current.empty()) {
      tokens.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

// A missing confidence counts as unsure; the comparison relies on the enumerators running from low
// to high.
bool sure_enough(const std::optional<Confidence>& confidence) {
  return confidence && *confidence >= Confidence::Medium;
}

std::string first_part(const SampleNaming& naming) {
  if (naming.sample_class == SampleClass::Loop) {
    return naming.loop_part ? *naming.loop_part + " Loop" : std::string("Loop");
  }
  if (naming.sample_class == SampleClass::Other) return "Other";
  return std::string(sample_class_display_name(naming.sample_class));
}

// For a loop, a one-shot keyword counts only when its class maps to the loop's own part: a Kick
// keyword goes from a "Drum" loop but stays in a "Bass" one.
bool is_class_word(std::string_view word, const SampleNaming& naming) {
  if (is_loop_word(word)) return true;
  const std::vector<std::string> one{std::string(word)};
  const auto match = one_shot_keywords(one);
  if (!match) return false;
  if (naming.sample_class != SampleClass::Loop) return match->sample_class == naming.sample_class;
  if (!naming.loop_part) return false;
  const auto part = loop_part_word(match->sample_class);
  return part && equals_ignoring_ascii_case(*part, *naming.loop_part);
}

bool is_tempo_token(std::string_view token, float bpm) {
  std::string_view digits = token;
  const std::string lower = ascii_lower(token);
  // The length test keeps a bare "bpm" from being cut to nothing; "92bpm" leaves "92".
  if (lower.size() > 3 && lower.ends_with("bpm")) digits = token.substr(0, token.size() - 3);
  if (digits.empty() || digits.find_first_not_of("0123456789.") != std::string_view::npos) return false;
  if (digits.find_first_of("0123456789") == std::string_view::npos) return false;
  // Read with a point whatever the process's locale: a window's toolkit sets the user's, where "92.7" would be 92.
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end == digits.data()) return false;
  // The margin lets a name rounded either way match: for 92.5, both "92" and "93" are 0.5 off and
  // pass, while "91" is 1.5 off and stays.
  return std::fabs(value - static_cast<double>(bpm)) <= 0.6;
}

bool same_key(const std::optional<lexicon::MusicalKey>& found, const lexicon::MusicalKey& key) {
  return found && found->tonic == key.tonic && found->mode == key.mode;
}

}  // namespace

bool is_loop_word(std::string_view word) { return word == "lp" || word == "loop" || word == "loops"; }

std::optional<std::string_view> loop_part_word(SampleClass sample_class) {
  switch (sample_class) {
    case SampleClass::Kick:
    case SampleClass::Snare:
    case SampleClass::Hat:
    case SampleClass::Clap: return "Drum";
    case SampleClass::Bass808: return "Bass";
    case SampleClass::Perc: return "Perc";
    case SampleClass::VocalChop: return "Vocal";
    case SampleClass::Fx: return "FX";
    case SampleClass::Loop:
    case SampleClass::Other: return std::nullopt;
  }
  // Reached only by a value outside the enumerators; with no default above, compilers can warn
  // when a new class lacks a case.
  return std::nullopt;
}

std::string suggest_sample_name(const SampleNaming& naming) {
  const std::string first = first_part(naming);
  const bool is_loop = naming.sample_class == SampleClass::Loop;
  // The same flag governs taking the tempo out and adding it back. A one-shot's tempo doesn't
  // count, so a number in its name stays.
  const bool tempo_counts = is_loop && naming.bpm && sure_enough(naming.bpm_confidence);
  const bool key_counts = naming.key && sure_enough(naming.key_confidence);
  const std::vector<std::string> tokens = name_tokens(name_stem(naming.file_name));

  std::vector<std::string_view> kept;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    const std::string lower = unicode_lower(token);
    const std::vector<std::string> words = lexicon::name_words(token);
    // all_of is true for an empty list, so without the first test a token that yields no words
    // would be dropped.
    if (!words.empty() && std::ranges::all_of(words, [&](const std::string& w) { return is_class_word(w, naming); })) {
      continue;
    }
    if (is_loop && naming.loop_part) {
      const std::string part = unicode_lower(*naming.loop_part);
      if (lower == part || lower == part + "s") continue;
    }
    if (std::ranges::find(kFillers, std::string_view(lower)) != std::end(kFillers)) continue;
    if (tempo_counts && is_tempo_token(token, *naming.bpm)) continue;
    if (key_counts) {
      // Handles a key split over two tokens, such as "A" and "min". The pair is tried before the
      // single token so both halves go together, and the extra increment skips the second.
      if (token.size() <= 2 && i + 1 < tokens.size() &&
          same_key(lexicon::key_from_name(token + " " + tokens[i + 1]), *naming.key)) {
        ++i;
        continue;
      }
      if (lower == "key" || same_key(lexicon::key_from_name(token), *naming.key)) continue;
    }
    // Kept as a view into `tokens`, which must stay unchanged until the rest is joined.
    kept.push_back(token);
  }

  std::vector<std::string> parts{first};
  std::string rest;
  for (const std::string_view token : kept) {
    if (!rest.empty()) rest += ' ';
    rest.append(token);
  }
  // A rest that only repeats the first part is dropped: class Other with "other" left gives
  // "Other", not "Other - other".
  if (!rest.empty() && !equals_ignoring_ascii_case(rest, first)) parts.push_back(std::move(rest));
  if (tempo_counts) {
    const float bpm = *naming.bpm;
    const float whole = std::round(bpm);
    // A tempo that would print as ".0" loses its decimal: 92.96 becomes "93 BPM", 92.5 stays "92.5
    // BPM".
    parts.push_back(std::fabs(bpm - whole) < 0.05f ? fmt::format("{:.0f} BPM", whole) : fmt::format("{:.1f} BPM", bpm));
  }
  if (key_counts) parts.push_back(naming.key->tonic + (naming.key->mode == lexicon::KeyMode::Minor ? "m" : ""));

  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += " - ";
    joined += part;
  }
  return safe_file_name(joined);
}

}  // namespace vorn::samples
