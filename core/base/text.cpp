/*
 * Decodes UTF-8 that may hold broken bytes, and repairs, trims, measures, escapes and formats text
 * for display. Functions that look at whole characters read them through `next_code_point`, which
 * moves the caller's position along and turns malformed input into U+FFFD. The Unicode case and
 * composition functions repair the text first, pass it through ICU as UTF-16 and convert it back.
 * Markup and percent escaping go byte by byte instead. Nothing here keeps state between calls.
 */
#include "core/base/text.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/base/text_forms.hpp"

namespace vorn {

namespace {
constexpr char32_t kReplacement = 0xFFFD;
}

// Needs `pos < text.size()`. Each call moves `pos` by at least one byte, so loops over it end. A
// malformed sequence costs one byte only, and the bytes after it are tried again as leads, so a
// valid character behind a broken one isn't swallowed.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int extra = 0;
  char32_t cp = 0;
  // The smallest code point that needs this length. It exposes overlong forms: C0 AF decodes to
  // 0x2F, below 0x80, and is refused.
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    ++pos;
    return kReplacement;
  }
  // The last continuation byte sits at `pos + extra`. A text ending in E2 82 stops here, and its
  // two bytes become two replacements.
  if (pos + static_cast<std::size_t>(extra) >= text.size()) {
    ++pos;
    return kReplacement;
  }
  for (int i = 1; i <= extra; ++i) {
    const unsigned char c = byte(pos + static_cast<std::size_t>(i));
    if ((c & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += static_cast<std::size_t>(extra) + 1;
  return cp;
}

// Counts code points and cuts between them, so a multi-byte character is never split. Broken bytes
// count one each and are copied unrepaired.
std::string first_characters(std::string_view text, std::size_t limit) {
  std::size_t pos = 0;
  for (std::size_t count = 0; pos < text.size() && count < limit; ++count) next_code_point(text, pos);
  return std::string(text.substr(0, pos));
}

// Expects a code point up to 0x10FFFF that isn't a surrogate, which is all that `next_code_point`
// returns; other values aren't caught here.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Only a first guess: a broken byte grows into the three bytes of U+FFFD.
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    append_utf8(out, next_code_point(bytes, pos));
  }
  return out;
}

// A name that isn't valid UTF-8 comes out changed, so this text may not lead back to the file.
std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

bool is_unicode_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim_unicode_space(std::string_view text) {
  // Starting values that cross: a text of spaces alone leaves `begin` past `end` and gives an
  // empty view. For " a b " they end at 1 and 4, keeping the inner space. The result points into
  // `text` and lives no longer than its bytes.
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    if (!is_unicode_space(next_code_point(text, pos))) {
      begin = std::min(begin, at);
      end = pos;
    }
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

}  // namespace vorn

namespace vorn {

bool is_word_character(char32_t cp) {
  const auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER: return true;
    default: return false;
  }
}

bool is_joining_mark(char32_t cp) {
  // The zero-width non-joiner and joiner are format characters to ICU, so the mark categories
  // below would miss them.
  if (cp == 0x200C || cp == 0x200D) return true;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_ENCLOSING_MARK: return true;
    default: return false;
  }
}

namespace {

template <typename Map>
std::string map_case(std::string_view text, Map map) {
  const std::string valid = utf8_lossy(text);
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<std::int32_t>(valid.size())));
  map(unicode);
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) next_code_point(text, pos);
  return count;
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ascii_lower(c);
  return lower;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view end) {
  // The size test comes first so that the subtraction can't wrap. An empty `end` matches every
  // text.
  return text.size() >= end.size() && equals_ignoring_ascii_case(text.substr(text.size() - end.size()), end);
}

std::string escape_markup(std::string_view text, MarkupQuotes quotes) {
  std::string out;
  out.reserve(text.size());
  // One pass over the source, so the ampersands of entities already written aren't escaped again.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += quotes == MarkupQuotes::Kept ? "\"" : "&quot;"; break;
      case '\'': out += quotes == MarkupQuotes::Both ? "&apos;" : "'"; break;
      default: out += c;
    }
  }
  return out;
}

std::string unicode_lower(std::string_view text) {
  // The root locale keeps the result the same on every machine; under Turkish rules "I" would
  // lower to a dotless i.
  return map_case(text, [](icu::UnicodeString& unicode) { unicode.toLower(icu::Locale::getRoot()); });
}

std::string unicode_nfc(std::string_view text) {
  return map_case(text, [](icu::UnicodeString& unicode) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return;  // ICU's own data is missing: the text stays as it is
    icu::UnicodeString composed = nfc->normalize(unicode, status);
    if (U_SUCCESS(status)) unicode = std::move(composed);
  });
}

// Composes after lowering, because lowering can create a pair that composes: H with U+0331 has no
// composed capital, but its lower case becomes U+1E96.
std::string file_name_key(std::string_view text) { return unicode_nfc(unicode_lower(text)); }

// The result can be longer than the input: "ß" becomes "SS".
std::string unicode_upper(std::string_view text) {
  return map_case(text, [](icu::UnicodeString& unicode) { unicode.toUpper(icu::Locale::getRoot()); });
}

std::u16string utf16_units(std::string_view text) {
  std::u16string units;
  units.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = next_code_point(text, pos);
    if (cp >= 0x10000) {
      // Splits the code point into a surrogate pair: 0x1F600 leaves 0xF600, which gives D83D and
      // DE00.
      const char32_t v = cp - 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(cp));
    }
  }
  return units;
}

namespace {
// Counted in code points, so the kept text can take up to 480 bytes.
constexpr std::size_t kShortTextLimit = 120;
}  // namespace

std::string format_size(std::uint64_t bytes) {
  const auto x = static_cast<double>(bytes);
  if (x / 1e9 >= 1.0) {
    return fmt::format("{:.1f} GB", x / 1e9);
  }
  // Sizes under 1 GB show as whole decimal megabytes, and never less than 1 MB, even for 0 bytes.
  return fmt::format("{:.0f} MB", std::max(x / 1e6, 1.0));
}

// Encodes each byte outside the kept set, so "é" becomes %C3%A9. A slash is encoded too: pass one
// component, not a whole address.
std::string percent_encode(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                      byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (kept) {
      out += c;
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

std::string grouped_digits(std::uint64_t value) {
  std::string digits = std::to_string(value);
  // Works from the right, so an insertion doesn't shift the cuts still to come: 1234567 is cut at
  // 4, then at 1, giving 1,234,567. The signed type lets `cut` drop below zero and end the loop.
  for (auto cut = static_cast<std::ptrdiff_t>(digits.size()) - 3; cut > 0; cut -= 3) {
    digits.insert(static_cast<std::size_t>(cut), 1, ',');
  }
  return digits;
}

std::string joined_with_and(std::span<const std::string> items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Three items read "a, b and c", two "a and b"; no items give an empty string.
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

// Squeezes each run of whitespace into one space and stops at the limit. A missing text and a
// blank one both give nullopt.
std::optional<std::string> clean_short_text(std::optional<std::string_view> text) {
  if (!text) {
    return std::nullopt;
  }
  std::string out;
  std::size_t kept = 0;
  bool space_pending = false;
  std::size_t pos = 0;
  while (pos < text->size() && kept < kShortTextLimit) {
    const char32_t cp = next_code_point(*text, pos);
    if (is_unicode_space(cp)) {
      // A space is only noted here and written once another character follows; with nothing kept
      // yet it is dropped, which trims the start.
      space_pending = !out.empty();
      continue;
    }
    if (space_pending) {
      out.push_back(' ');
      space_pending = false;
      if (++kept == kShortTextLimit) {
        break;
      }
    }
    append_utf8(out, cp);
    ++kept;
  }
  if (out.empty()) {
    return std::nullopt;
  }
  return out;
}

}  // namespace vorn
