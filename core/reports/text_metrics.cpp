#include "core/reports/text_metrics.hpp"

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/unistr.h>
#include <unicode/ushape.h>
#include <unicode/utext.h>

#include <array>
#include <cstdint>
#include <memory>

#include "core/base/text.hpp"
#include "core/reports/unicode_fonts.hpp"

namespace vorn::reports {

namespace {

// Advance widths in thousandths of the font size for the WinAnsi bytes 32..255, from Adobe's Helvetica and
// Helvetica-Bold metrics. The bytes the code page leaves unset (127, 129, 141, 143, 144, 157) hold 350; no
// character maps to them.
using WidthTable = std::array<std::uint16_t, 224>;

constexpr WidthTable kHelvetica = {
    278,  278, 355, 556, 556, 889,  667,  191,  333, 333,  389, 584, 278,  333, 278, 278,  // 32
    556,  556, 556, 556, 556, 556,  556,  556,  556, 556,  278, 278, 584,  584, 584, 556,  // 48
    1015, 667, 667, 722, 722, 667,  611,  778,  722, 278,  500, 667, 556,  833, 722, 778,  // 64
    667,  778, 722, 667, 611, 722,  667,  944,  667, 667,  611, 278, 278,  278, 469, 556,  // 80
    333,  556, 556, 500, 556, 556,  278,  556,  556, 222,  222, 500, 222,  833, 556, 556,  // 96
    556,  556, 333, 500, 278, 556,  500,  722,  500, 500,  500, 334, 260,  334, 584, 350,  // 112
    556,  350, 222, 556, 333, 1000, 556,  556,  333, 1000, 667, 333, 1000, 350, 611, 350,  // 128
    350,  222, 222, 333, 333, 350,  556,  1000, 333, 1000, 500, 333, 944,  350, 500, 667,  // 144
    278,  333, 556, 556, 556, 556,  260,  556,  333, 737,  370, 556, 584,  333, 737, 333,  // 160
    400,  584, 333, 333, 333, 556,  537,  278,  333, 333,  365, 556, 834,  834, 834, 611,  // 176
    667,  667, 667, 667, 667, 667,  1000, 722,  667, 667,  667, 667, 278,  278, 278, 278,  // 192
    722,  722, 778, 778, 778, 778,  778,  584,  778, 722,  722, 722, 722,  667, 667, 611,  // 208
    556,  556, 556, 556, 556, 556,  889,  500,  556, 556,  556, 556, 278,  278, 278, 278,  // 224
    556,  556, 556, 556, 556, 556,  556,  584,  611, 556,  556, 556, 556,  500, 556, 500,  // 240
};

constexpr WidthTable kHelveticaBold = {
    278, 333, 474, 556, 556, 889,  722,  238,  333, 333,  389, 584, 278,  333, 278, 278,  // 32
    556, 556, 556, 556, 556, 556,  556,  556,  556, 556,  333, 333, 584,  584, 584, 611,  // 48
    975, 722, 722, 722, 722, 667,  611,  778,  722, 278,  556, 722, 611,  833, 722, 778,  // 64
    667, 778, 722, 667, 611, 722,  667,  944,  667, 667,  611, 333, 278,  333, 584, 556,  // 80
    333, 556, 611, 556, 611, 556,  333,  611,  611, 278,  278, 556, 278,  889, 611, 611,  // 96
    611, 611, 389, 556, 333, 611,  556,  778,  556, 556,  500, 389, 280,  389, 584, 350,  // 112
    556, 350, 278, 556, 500, 1000, 556,  556,  333, 1000, 667, 333, 1000, 350, 611, 350,  // 128
    350, 278, 278, 500, 500, 350,  556,  1000, 333, 1000, 556, 333, 944,  350, 500, 667,  // 144
    278, 333, 556, 556, 556, 556,  280,  556,  333, 737,  370, 556, 584,  333, 737, 333,  // 160
    400, 584, 333, 333, 333, 611,  556,  278,  333, 333,  365, 556, 834,  834, 834, 611,  // 176
    722, 722, 722, 722, 722, 722,  1000, 722,  667, 667,  667, 667, 278,  278, 278, 278,  // 192
    722, 722, 778, 778, 778, 778,  778,  584,  778, 722,  722, 722, 722,  667, 667, 611,  // 208
    556, 556, 556, 556, 556, 556,  889,  556,  556, 556,  556, 556, 278,  278, 278, 278,  // 224
    611, 611, 611, 611, 611, 611,  611,  584,  611, 611,  611, 611, 611,  556, 611, 556,  // 240
};

constexpr std::uint32_t kCourierWidth = 600;
constexpr char32_t kEllipsis = U'\u2026';
constexpr std::string_view kEllipsisText = "\u2026";

std::uint32_t byte_width(std::uint8_t byte, PdfFont font) {
  if (font == PdfFont::Courier) return kCourierWidth;
  if (byte < 32) byte = '?';
  const auto& table = font == PdfFont::HelveticaBold ? kHelveticaBold : kHelvetica;
  return table[byte - 32];
}

// The width of one character as drawn, in thousandths of the size: "→" is drawn as "to", a character WinAnsi
// lacks by the Unicode font that has it, or as "?".
std::uint32_t character_width(char32_t c, PdfFont font) {
  if (c == U'\u2192') return byte_width('t', font) + byte_width('o', font);
  if (const auto glyph = unicode_glyph(c, font)) return glyph->font->advance(glyph->glyph);
  return byte_width(winansi_byte(c), font);
}

float points(std::uint32_t thousandths, float size) { return size * static_cast<float>(thousandths) / 1000.0f; }

std::string_view trim_end_space(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t at = start;
    if (!is_unicode_space(next_code_point(text, at)) || at != end) break;
    end = start;
  }
  return text.substr(0, end);
}

struct BreakIteratorCloser {
  void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
struct TextCloser {
  void operator()(UText* text) const { utext_close(text); }
};

// Where a line may end inside a word that holds no white space, by Unicode's line-breaking rules: between ideographs
// and kana (Japanese and Chinese prose has no spaces), after a hyphen or a slash. Byte offsets into the word, in
// order, its end last.
std::vector<std::size_t> break_points(std::string_view word) {
  std::vector<std::size_t> points;
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UText, TextCloser> text(
      utext_openUTF8(nullptr, word.data(), static_cast<std::int64_t>(word.size()), &status));
  const std::unique_ptr<UBreakIterator, BreakIteratorCloser> lines(ubrk_open(UBRK_LINE, "", nullptr, 0, &status));
  if (U_SUCCESS(status)) ubrk_setUText(lines.get(), text.get(), &status);
  if (U_SUCCESS(status)) {
    for (std::int32_t at = ubrk_next(lines.get()); at != UBRK_DONE; at = ubrk_next(lines.get())) {
      if (at > 0 && static_cast<std::size_t>(at) < word.size()) points.push_back(static_cast<std::size_t>(at));
    }
  }
  points.push_back(word.size());
  return points;
}

// A word too wide for a line of its own, as lines: broken where a line may end, each piece as long as fits, and
// only a piece with nowhere to break cut short, so that a paragraph without spaces loses nothing but what can't fit.
std::vector<std::string> break_word(std::string_view word, PdfFont font, float size, float max_width) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  std::size_t fits = 0;
  for (const std::size_t point : break_points(word)) {
    if (text_width(word.substr(start, point - start), font, size) <= max_width) {
      fits = point;
      continue;
    }
    if (fits > start) {
      parts.emplace_back(word.substr(start, fits - start));
      start = fits;
      if (text_width(word.substr(start, point - start), font, size) <= max_width) {
        fits = point;
        continue;
      }
    }
    parts.push_back(fit_text(word.substr(start, point - start), font, size, max_width));
    start = fits = point;
  }
  if (fits > start) parts.emplace_back(word.substr(start, fits - start));
  return parts;
}

bool is_right_to_left_letter(char32_t c) {
  // Hebrew, Arabic, Syriac, Thaana, N'Ko and their presentation forms.
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

struct BidiCloser {
  void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};

std::uint32_t sum_of_widths(std::string_view text, PdfFont font) {
  std::uint32_t sum = 0;
  for (std::size_t at = 0; at < text.size();) sum += character_width(next_code_point(text, at), font);
  return sum;
}

}  // namespace

std::optional<std::string> visual_line(std::string_view text) {
  bool right_to_left = false;
  for (std::size_t at = 0; at < text.size() && !right_to_left;)
    right_to_left = is_right_to_left_letter(next_code_point(text, at));
  if (!right_to_left) return std::nullopt;
  const auto logical =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  // Joined forms first, on the text in reading order, as the shaping rules ask.
  std::u16string shaped(static_cast<std::size_t>(logical.length()), u'\0');
  const std::int32_t shaped_length =
      u_shapeArabic(logical.getBuffer(), logical.length(), reinterpret_cast<UChar*>(shaped.data()),
                    static_cast<std::int32_t>(shaped.size()),
                    U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_LOGICAL | U_SHAPE_LENGTH_FIXED_SPACES_NEAR, &status);
  if (U_FAILURE(status)) return std::nullopt;
  shaped.resize(static_cast<std::size_t>(shaped_length));
  // Then the order of the glyphs on the line. The documents read from left to right, so a right-to-left name sits
  // in a left-to-right line with its own letters reversed, as the web page report shows it.
  const std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_open());
  if (!bidi) return std::nullopt;
  ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(shaped.data()), shaped_length, UBIDI_LTR, nullptr, &status);
  std::u16string visual(static_cast<std::size_t>(shaped_length) * 2 + 1, u'\0');
  const std::int32_t visual_length = ubidi_writeReordered(bidi.get(), reinterpret_cast<UChar*>(visual.data()),
                                                          static_cast<std::int32_t>(visual.size()),
                                                          UBIDI_DO_MIRRORING | UBIDI_REMOVE_BIDI_CONTROLS, &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  icu::UnicodeString(false, reinterpret_cast<const UChar*>(visual.data()), visual_length).toUTF8String(out);
  return out;
}

float text_width(std::string_view text, PdfFont font, float size) {
  // Joined Arabic forms are not as wide as the letters they stand for; the order of the glyphs changes nothing.
  if (const auto drawn = visual_line(text)) return points(sum_of_widths(*drawn, font), size);
  return points(sum_of_widths(text, font), size);
}

std::string fit_text(std::string_view text, PdfFont font, float size, float max_width) {
  // Where each character starts, and the width of the text before it.
  std::vector<std::size_t> starts;
  std::vector<std::uint32_t> widths_before;
  std::uint32_t sum = 0;
  for (std::size_t at = 0; at < text.size();) {
    starts.push_back(at);
    widths_before.push_back(sum);
    sum += character_width(next_code_point(text, at), font);
  }
  if (points(sum, size) <= max_width) return std::string(text);
  const std::uint32_t ellipsis = character_width(kEllipsis, font);
  std::size_t keep = starts.size();
  while (keep > 0) {
    --keep;
    if (points(widths_before[keep] + ellipsis, size) <= max_width) break;
  }
  const auto kept = keep == 0 ? std::string_view{} : text.substr(0, starts[keep]);
  return std::string(trim_end_space(kept)) + std::string(kEllipsisText);
}

std::vector<std::string> wrap_text(std::string_view text, PdfFont font, float size, float max_width) {
  std::vector<std::string> lines;
  std::string line;
  const auto add_word = [&](std::string_view word) {
    std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
    if (line.empty() || text_width(candidate, font, size) <= max_width) {
      line = std::move(candidate);
    } else {
      lines.push_back(std::exchange(line, std::string(word)));
    }
    if (text_width(line, font, size) > max_width) {
      // Only a word alone on its line can be too wide for it.
      auto parts = break_word(line, font, size, max_width);
      line = parts.empty() ? std::string() : std::move(parts.back());
      if (!parts.empty()) parts.pop_back();
      for (auto& part : parts) lines.push_back(std::move(part));
    }
  };
  std::size_t word_start = std::string_view::npos;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const bool space = is_unicode_space(next_code_point(text, at));
    if (space && word_start != std::string_view::npos) {
      add_word(text.substr(word_start, start - word_start));
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = start;
    }
  }
  if (word_start != std::string_view::npos) add_word(text.substr(word_start));
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace vorn::reports
