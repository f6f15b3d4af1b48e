#include "core/base/file_names.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/text.hpp"

namespace vorn {

namespace {

constexpr std::size_t kMaxNameLength = 100;  // in Unicode scalar values
// Linux and macOS allow 255 bytes a name, and a name made here still takes an extension and, while written, a
// staging dot and suffix (".NAME.wav.vorn-partial"): 100 characters of CJK or emoji alone would pass that.
constexpr std::size_t kMaxNameBytes = 200;  // in UTF-8
constexpr std::u32string_view kUntitled = U"Untitled";

bool is_forbidden(char32_t c) { return std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos; }

std::size_t utf8_bytes(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

char32_t ascii_upper(char32_t c) { return c >= U'a' && c <= U'z' ? c - (U'a' - U'A') : c; }

bool equals_upper(std::u32string_view stem, std::u32string_view upper) {
  return stem.size() == upper.size() && std::equal(stem.begin(), stem.end(), upper.begin(),
                                                   [](char32_t a, char32_t b) { return ascii_upper(a) == b; });
}

// Windows treats these names as devices whatever the extension. Only ASCII letters can spell them: no other
// character upper-cases to one of the letters involved.
bool is_device_name(std::u32string_view stem) {
  constexpr std::array<std::u32string_view, 4> kFixed = {U"CON", U"PRN", U"AUX", U"NUL"};
  if (std::any_of(kFixed.begin(), kFixed.end(), [&](std::u32string_view name) { return equals_upper(stem, name); })) {
    return true;
  }
  const bool numbered_port = stem.size() == 4 && stem[3] >= U'0' && stem[3] <= U'9';
  return numbered_port && (equals_upper(stem.substr(0, 3), U"COM") || equals_upper(stem.substr(0, 3), U"LPT"));
}

// A text's code points and the byte each starts at, so that a cut made by code points falls between bytes of
// whole characters.
struct CodePoints {
  std::u32string points;
  std::vector<std::size_t> starts;
};

CodePoints code_points_of(std::string_view text) {
  CodePoints out;
  for (std::size_t pos = 0; pos < text.size();) {
    out.starts.push_back(pos);
    out.points.push_back(next_code_point(text, pos));
  }
  return out;
}

// The cut moved back to the start of the character as people see it, so an accent written apart or the rest of a
// joined emoji is never left behind. A first character longer than the whole room is cut where it falls.
std::size_t grapheme_start_at_or_before(const std::u32string& name, std::size_t cut) {
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(name.data()),
                                                                   static_cast<std::int32_t>(name.size()));
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return cut;
  characters->setText(unicode);
  const std::int32_t at = unicode.moveIndex32(0, static_cast<std::int32_t>(cut));
  if (characters->isBoundary(at)) return cut;
  const std::int32_t start = characters->preceding(at);
  if (start <= 0) return cut;
  return static_cast<std::size_t>(unicode.countChar32(0, start));
}

std::string make_safe_name(std::string_view text, std::size_t max_length, std::size_t max_bytes) {
  std::u32string replaced;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = next_code_point(text, pos);
    replaced.push_back(is_forbidden(c) ? U'-' : is_control(c) ? U' ' : c);
  }

  std::u32string name;
  for (std::size_t i = 0; i < replaced.size();) {
    if (is_unicode_space(replaced[i])) {
      ++i;
      continue;
    }
    if (!name.empty()) {
      name.push_back(U' ');
    }
    for (; i < replaced.size() && !is_unicode_space(replaced[i]); ++i) {
      name.push_back(replaced[i]);
    }
  }

  const auto is_dot_or_space = [](char32_t c) { return c == U'.' || c == U' '; };
  const auto first = std::find_if_not(name.begin(), name.end(), is_dot_or_space);
  const auto last = std::find_if_not(name.rbegin(), std::make_reverse_iterator(first), is_dot_or_space).base();
  name = std::u32string(first, last);

  const auto mark_device = [&] {
    const std::size_t stem_end = std::min(name.find(U'.'), name.size());
    if (is_device_name(std::u32string_view(name).substr(0, stem_end))) {
      name.insert(stem_end, 1, U'_');
    }
  };
  if (name.empty()) {
    name = kUntitled;
  }
  mark_device();

  std::size_t kept = 0;
  for (std::size_t bytes = 0; kept < name.size() && kept < max_length; ++kept) {
    bytes += utf8_bytes(name[kept]);
    if (bytes > max_bytes) break;
  }
  if (kept < name.size()) {
    kept = grapheme_start_at_or_before(name, kept);
    // The cut may leave a dot or space at the end, which Windows, SMB and exFAT drop from a name on disk. The
    // first character is neither, so something is always left; what is left may have become a device name
    // ("COM1 . . ."), and had at least one character taken off, so its "_" still fits.
    name.resize(kept);
    while (!name.empty() && is_dot_or_space(name.back())) {
      name.pop_back();
    }
    mark_device();
  }

  std::string out;
  for (const char32_t c : name) {
    append_utf8(out, c);
  }
  return out;
}

}  // namespace

std::string safe_file_name(std::string_view text) { return make_safe_name(text, kMaxNameLength, kMaxNameBytes); }

std::string safe_file_name(std::string_view text, std::string_view suffix) {
  const std::string whole = std::string(text) + std::string(suffix);
  std::string name = make_safe_name(whole, kMaxNameLength, kMaxNameBytes);
  if (name == make_safe_name(whole, whole.size(), whole.size())) return name;  // nothing was cut

  std::string safe_suffix;
  std::size_t length = 0;
  for (std::size_t pos = 0; pos < suffix.size(); ++length) {
    const char32_t c = next_code_point(suffix, pos);
    append_utf8(safe_suffix, is_forbidden(c) ? U'-' : is_control(c) ? U' ' : c);
  }
  // However long the suffix, the text keeps a few characters of its own.
  const std::size_t room = length + 8 < kMaxNameLength ? kMaxNameLength - length : 8;
  const std::size_t room_bytes = safe_suffix.size() + 16 < kMaxNameBytes ? kMaxNameBytes - safe_suffix.size() : 16;
  return make_safe_name(text, room, room_bytes) + safe_suffix;
}

std::string safe_file_name_around(std::string_view text, const std::function<std::string(std::string_view)>& fill) {
  const auto fits = [](const std::string& whole) {
    return make_safe_name(whole, kMaxNameLength, kMaxNameBytes) == make_safe_name(whole, whole.size(), whole.size());
  };
  std::string whole = fill(text);
  if (fits(whole)) return safe_file_name(whole);
  // Where each character of the text starts, so the text is only ever cut between characters.
  const CodePoints characters = code_points_of(text);
  const std::vector<std::size_t>& starts = characters.starts;
  const auto shortened = [&](std::size_t kept) {
    std::string_view start = text.substr(0, kept < starts.size() ? starts[kept] : text.size());
    while (!start.empty() && start.back() == ' ') start.remove_suffix(1);
    return fill(start);
  };
  // A text cut to nothing may fill nothing (a field that needs a value): then one character at least.
  std::size_t low = fits(shortened(0)) ? 0 : 1;
  if (low == 1 && (starts.size() < 2 || !fits(shortened(1)))) return safe_file_name(whole);
  // The most characters of the text that still fit, found by halving: a longer text never makes a shorter name.
  std::size_t high = starts.size();
  while (high - low > 1) {
    const std::size_t middle = low + (high - low) / 2;
    (fits(shortened(middle)) ? low : high) = middle;
  }
  // Cut between characters as people see them, as a name cut to fit is: a shorter start still fits.
  if (low < starts.size() && low > 0) low = grapheme_start_at_or_before(characters.points, low);
  return safe_file_name(shortened(low));
}

std::string_view file_extension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return file_name.substr(dot + 1);
}

std::string_view file_stem(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return file_name;
  return file_name.substr(0, dot);
}

std::string lower_file_extension(std::string_view file_name) { return ascii_lower(file_extension(file_name)); }

bool is_audio_extension(std::string_view extension) {
  static constexpr std::array<std::string_view, 17> kAudioExtensions = {"wav", "wave", "bwf",  "rf64", "bw64", "w64",
                                                                        "aif", "aiff", "aifc", "flac", "mp3",  "m4a",
                                                                        "aac", "ogg",  "oga",  "opus", "caf"};
  return std::ranges::find(kAudioExtensions, ascii_lower(extension)) != kAudioExtensions.end();
}

std::string name_and_suffix_within_bytes(std::string_view name, std::string_view suffix) {
  constexpr std::size_t kRoomForCount = 16;
  const std::size_t taken = suffix.size() + kRoomForCount;
  return name_within_bytes(name, taken < kNameByteLimit ? kNameByteLimit - taken : 0) + std::string(suffix);
}

std::string name_within_bytes(std::string_view name, std::size_t max_bytes) {
  std::size_t end = name.size();
  if (end > max_bytes) {
    end = max_bytes;
    // Back to the first byte of the code point the limit falls in, then to the start of the character as people
    // see it, so that no accent written apart or part of a joined emoji is left behind.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    const CodePoints characters = code_points_of(name);
    const auto& starts = characters.starts;
    const auto kept = static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), end) - starts.begin());
    if (kept > 0 && kept < starts.size()) end = starts[grapheme_start_at_or_before(characters.points, kept)];
  }
  return std::string(name.substr(0, end));
}

}  // namespace vorn
