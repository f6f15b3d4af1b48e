#include "core/lexicon/tempo_key.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "core/base/text.hpp"

namespace vorn::lexicon {

namespace {

// RE2's \d and \s are ASCII only; names are read with Unicode decimal digits and the Unicode White_Space
// set, so both are written out. These go inside a character class.
#define VORN_UNICODE_SPACE \
  R"(\x{09}-\x{0D}\x{20}\x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})"
#define VORN_NUMBER R"(\p{Nd}{2,3}(?:[.,]\p{Nd}{1,2})?)"

// Either "<number> bpm" (the number not right after an ASCII digit) or "bpm <number>"; between them white
// space, at most one of "-", "_" or " ", and white space again. Capture 1 or 2 holds the number.
constexpr const char* kTempoPattern =
    "(?i)(?:^|[^0-9])(" VORN_NUMBER ")[" VORN_UNICODE_SPACE "]*[-_ ]?[" VORN_UNICODE_SPACE
    "]*bpm"
    "|bpm[" VORN_UNICODE_SPACE "]*[-_ ]?[" VORN_UNICODE_SPACE "]*(" VORN_NUMBER ")";

// Either "key" (any case) then a letter, accidental and optional mode (captures 1 to 3), or a letter and
// accidental followed by a mode word or an attached lower-case "m" (captures 4 to 7); bounded on both
// sides by the ends of the name or by anything but an ASCII letter, digit or "#".
constexpr const char* kKeyPattern =
    "(?:^|[^A-Za-z0-9#])"
    "(?:(?i:key)[" VORN_UNICODE_SPACE
    "_-]*([A-G])([#b♯♭]?)"
    "(?i:[" VORN_UNICODE_SPACE
    "]*(maj(?:or)?|min(?:or)?|m))?"
    "|([A-G])([#b♯♭]?)(?:[" VORN_UNICODE_SPACE
    "_-]*(?i:(maj(?:or)?|min(?:or)?))|(m)))"
    "(?:$|[^A-Za-z0-9#])";

#undef VORN_NUMBER
#undef VORN_UNICODE_SPACE

constexpr float kMinTempo = 40.0f;
constexpr float kMaxTempo = 300.0f;

// Compiled on first use and shared read-only by every thread afterwards.
const RE2& tempo_pattern() {
  static const RE2 pattern(kTempoPattern);
  return pattern;
}

const RE2& key_pattern() {
  static const RE2 pattern(kKeyPattern);
  return pattern;
}

bool took_part(const re2::StringPiece& capture) { return capture.data() != nullptr; }

std::string_view view(const re2::StringPiece& capture) { return {capture.data(), capture.size()}; }

// Searches the whole name; the captures of the leftmost match, [0] being the match itself. The name must be
// valid UTF-8: RE2 lets no class match a stray byte, so "\xFF120bpm" would otherwise state no tempo.
template <std::size_t N>
std::optional<std::array<re2::StringPiece, N>> first_match(const RE2& pattern, const std::string& name) {
  std::array<re2::StringPiece, N> captures;
  const re2::StringPiece text(name.data(), name.size());
  if (!pattern.ok() || !pattern.Match(text, 0, text.size(), RE2::UNANCHORED, captures.data(), N)) {
    return std::nullopt;
  }
  return captures;
}

}  // namespace

std::string_view key_mode_name(KeyMode mode) { return mode == KeyMode::Minor ? "minor" : "major"; }

std::optional<float> bpm_from_name(std::string_view name) {
  const std::string text_of_name = utf8_lossy(name);
  const auto captures = first_match<3>(tempo_pattern(), text_of_name);
  if (!captures) {
    return std::nullopt;
  }
  const auto& number = took_part((*captures)[1]) ? (*captures)[1] : (*captures)[2];
  std::string text(view(number));
  std::replace(text.begin(), text.end(), ',', '.');
  float value = 0.0f;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number written in other scripts' digits matches the pattern but is not read.
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  if (value < kMinTempo || value > kMaxTempo) {
    return std::nullopt;
  }
  return value;
}

std::optional<MusicalKey> key_from_name(std::string_view name) {
  const std::string text_of_name = utf8_lossy(name);
  const auto captures = first_match<8>(key_pattern(), text_of_name);
  if (!captures) {
    return std::nullopt;
  }
  const auto& c = *captures;
  const bool key_form = took_part(c[1]);
  const std::string_view letter = view(key_form ? c[1] : c[4]);
  const std::string_view accidental = view(key_form ? c[2] : c[5]);
  std::string_view mode_text;
  if (key_form) {
    mode_text = view(c[3]);
  } else {
    mode_text = view(took_part(c[6]) ? c[6] : c[7]);
  }

  MusicalKey key;
  key.tonic = std::string(letter);
  if (accidental == "#" || accidental == "♯") {
    key.tonic += '#';
  } else if (accidental == "b" || accidental == "♭") {
    key.tonic += 'b';
  }
  // The mode texts are ASCII, so ASCII lower-casing is the whole of it.
  std::string mode(mode_text);
  std::transform(mode.begin(), mode.end(), mode.begin(),
                 [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; });
  key.mode = (mode == "m" || mode == "min" || mode == "minor") ? KeyMode::Minor : KeyMode::Major;
  return key;
}

}  // namespace vorn::lexicon
