/*
 * Pins the width of PDF text, then checks the three steps that rest on it: cutting text to fit,
 * wrapping it into lines and putting right-to-left letters in drawing order. text_width is first
 * compared with fixed numbers and later used to judge what fit_text and wrap_text return, so a
 * wrong width also breaks tests further down. Characters beyond WinAnsi are measured by fonts
 * installed on the system, so those tests depend on the machine.
 */
#include "core/reports/text_metrics.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorn::reports {
namespace {

// One character's width in thousandths of the font size, read at 1000 pt.
float thousandths(std::string_view character, PdfFont font) { return text_width(character, font, 1000); }

// At 1000 pt a width equals its whole number in thousandths, so comparing floats exactly works.
// The characters beyond ASCII check that UTF-8 is decoded before the lookup: U+2026 is three bytes
// but one width of 1000.
TEST(TextMetrics, HoldsAdobesWidthsForTheStandardFonts) {
  struct Case {
    std::string_view character;
    float helvetica;
    float bold;
  };
  const Case cases[] = {
      {" ", 278, 278},        {"0", 556, 556},        {"7", 556, 556},      {"\u2026", 1000, 1000},
      {"?", 556, 611},        {"@", 1015, 975},       {"i", 222, 278},      {"m", 833, 889},
      {"W", 944, 944},        {"'", 191, 238},        {"\"", 355, 474},     {"`", 333, 333},
      {"{", 334, 389},        {"|", 260, 280},        {"\u20AC", 556, 556}, {"\u2022", 350, 350},
      {"\u2014", 1000, 1000}, {"\u2019", 222, 278},   {"\u201C", 333, 500}, {"\u0153", 944, 944},
      {"\u00A0", 278, 278},   {"\u00A9", 737, 737},   {"\u00B5", 556, 611}, {"\u00B6", 537, 556},
      {"\u00BD", 834, 834},   {"\u00C6", 1000, 1000}, {"\u00DF", 611, 611}, {"\u00E7", 500, 556},
      {"\u00F8", 611, 611},   {"\u00FF", 500, 556},   {"\u0178", 667, 667}, {"\u2122", 1000, 1000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thousandths(c.character, PdfFont::Helvetica), c.helvetica) << c.character;
    EXPECT_EQ(thousandths(c.character, PdfFont::HelveticaBold), c.bold) << c.character;
    EXPECT_EQ(thousandths(c.character, PdfFont::Courier), 600) << c.character;
  }
}

TEST(TextMetrics, MeasuresTextAsItIsDrawn) {
  // B 667, a 556, t 278, c 500 and h 556 make 2557 thousandths, which at 10 pt is 25.57.
  EXPECT_FLOAT_EQ(text_width("Batch", PdfFont::Helvetica, 10), 25.57f);
  EXPECT_EQ(text_width("Batch 1", PdfFont::Courier, 10), 42);
  // Six characters go in but seven Courier widths of 6 come out, because the arrow U+2192 is
  // measured as the two letters "to".
  EXPECT_EQ(text_width("\u00E9t\u00E9 \u2026\u2192", PdfFont::Courier, 10), 42) << "characters, not bytes";
  EXPECT_EQ(text_width("", PdfFont::Helvetica, 10), 0);
  EXPECT_EQ(text_width("A \u2192 B", PdfFont::Helvetica, 10), text_width("A to B", PdfFont::Helvetica, 10));
  EXPECT_EQ(text_width("a\tb", PdfFont::HelveticaBold, 9), text_width("a?b", PdfFont::HelveticaBold, 9));
  EXPECT_EQ(text_width("a\U0001F3B5", PdfFont::Helvetica, 9), text_width("a?", PdfFont::Helvetica, 9));
}

TEST(TextMetrics, FitsTextToAWidthWithAnEllipsis) {
  struct Case {
    std::string_view text;
    PdfFont font;
    float size;
    float max_width;
    std::string_view fitted;
  };
  // "Delive" takes 27.78 and the ellipsis 10, so 37.78 fits in 40. One more r makes 41.11, which
  // still fits when the limit is exactly that: the limit is inclusive.
  const Case cases[] = {
      {"Delivery report", PdfFont::Helvetica, 10, 40, "Delive\u2026"},
      {"Delivery report", PdfFont::Helvetica, 10, 41.11f, "Deliver\u2026"},
      {"Delivery report", PdfFont::Helvetica, 10, 200, "Delivery report"},
      {"fits  ", PdfFont::Helvetica, 10, 100, "fits  "},
      {"abc", PdfFont::Helvetica, 10, 5, "\u2026"},
      {"abc", PdfFont::Helvetica, 10, 0, "\u2026"},
      // The cut falls after "one " and the space goes: "one…", not "one …".
      {"one two", PdfFont::Courier, 10, 30, "one\u2026"},
      {"\u00E9\u00E9\u00E9\u00E9", PdfFont::Courier, 10, 20, "\u00E9\u00E9\u2026"},
      {"", PdfFont::Helvetica, 10, 0, ""},
  };
  for (const auto& c : cases) {
    const auto fitted = fit_text(c.text, c.font, c.size, c.max_width);
    EXPECT_EQ(fitted, c.fitted) << c.text << " in " << c.max_width;
    // The ellipsis is returned even where it is wider than the limit, 10 against 5 or 0 here, so a
    // caller can't count on the result fitting a very narrow space.
    if (fitted != "\u2026") {
      EXPECT_LE(text_width(fitted, c.font, c.size), c.max_width) << c.text;
    }
  }
}

// A run of white space, the no-break space included, counts as one gap: it becomes a single space
// inside a line and vanishes at the line's ends.
TEST(TextMetrics, WrapsTextAtWhiteSpace) {
  struct Case {
    std::string text;
    float max_width;
    std::vector<std::string> lines;
  };
  // Eighty x's at 5 each need 400. With no place to break, the word is cut to one line of 100, at
  // most 18 x's and the ellipsis, and its neighbours get lines of their own.
  const std::string long_word(80, 'x');
  const Case cases[] = {
      {"one two three", 40, {"one two", "three"}},
      {"one two three", 30, {"one", "two", "three"}},
      {"", 100, {}},
      {" \t\n\u3000 ", 100, {}},
      {"a\n\nb", 100, {"a b"}},
      {"  lead\u00A0and\u2003trail  ", 200, {"lead and trail"}},
      {long_word, 100, {fit_text(long_word, PdfFont::Helvetica, 10, 100)}},
      {"to " + long_word + " end", 100, {"to", fit_text(long_word, PdfFont::Helvetica, 10, 100), "end"}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_text(c.text, PdfFont::Helvetica, 10, c.max_width), c.lines) << c.text;
  EXPECT_FLOAT_EQ(text_width("one two", PdfFont::Helvetica, 10), 35.02f);
  const auto cut = wrap_text(long_word, PdfFont::Helvetica, 10, 100);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_TRUE(cut[0].ends_with("\u2026"));
  EXPECT_LE(text_width(cut[0], PdfFont::Helvetica, 10), 100);
}

// The system's Unicode fonts measure what WinAnsi lacks: IPA Gothic's kana and kanji are a whole em wide.
constexpr std::string_view kMix = "\u30DF\u30C3\u30AF\u30B9";
constexpr std::string_view kGreek = "\u039C\u03AF\u03BE\u03B7";

TEST(TextMetrics, MeasuresCharactersOutsideWinAnsiByTheFontThatDrawsThem) {
  EXPECT_EQ(text_width(kMix, PdfFont::Helvetica, 10), 40);
  EXPECT_EQ(text_width(kMix, PdfFont::Courier, 10), 40);
  EXPECT_FLOAT_EQ(text_width(std::string(kMix) + ".wav", PdfFont::Helvetica, 10),
                  40 + text_width(".wav", PdfFont::Helvetica, 10));
  EXPECT_GT(text_width(kGreek, PdfFont::Helvetica, 10), 0);
  // Letters without a font would measure as four question marks, so this tells a real measurement
  // from the fallback.
  EXPECT_NE(text_width(kGreek, PdfFont::Helvetica, 10), text_width("????", PdfFont::Helvetica, 10));
  EXPECT_GT(text_width(kGreek, PdfFont::HelveticaBold, 10), text_width(kGreek, PdfFont::Helvetica, 10))
      << "bold text is measured in the bold font";
  EXPECT_EQ(text_width("\U0001F3B5", PdfFont::Helvetica, 10), text_width("?", PdfFont::Helvetica, 10))
      << "no font has it";
}

TEST(TextMetrics, CutsAndWrapsUnicodeTextAtWholeCharacters) {
  // Two kana and the ellipsis take 30; a third kana would make 40, over the limit of 35.
  EXPECT_EQ(fit_text("\u30DF\u30C3\u30AF\u30B9\u6700\u7D42.wav", PdfFont::Helvetica, 10, 35), "\u30DF\u30C3\u2026");
  EXPECT_EQ(fit_text(kMix, PdfFont::Helvetica, 10, 40), kMix);
  const std::vector<std::string> lines = {std::string(kMix), "\u6700\u7D42\u7248", std::string(kMix)};
  EXPECT_EQ(wrap_text(std::string(kMix) + " \u6700\u7D42\u7248 " + std::string(kMix), PdfFont::Helvetica, 10, 45),
            lines);
}

TEST(TextMetrics, BreaksAWordTooWideForALineWhereALineMayEndRatherThanCuttingIt) {
  // Japanese prose has no spaces: the whole paragraph is one word, and cutting it would drop all but its first line.
  const std::string prose =
      "\u3044\u3064\u3082\u304A\u4E16\u8A71\u306B\u306A\u3063\u3066\u304A\u308A\u307E\u3059\u3002"
      "\u4FEE\u6B63\u304C\u5FC5\u8981\u306A\u70B9\u306F\u4E0B\u8A18\u306E\u901A\u308A\u3067\u3059\u3002";
  const auto lines = wrap_text("Note: " + prose + " end", PdfFont::Helvetica, 10, 100);
  ASSERT_GE(lines.size(), 3u);
  std::string joined;
  for (const auto& line : lines) {
    EXPECT_LE(text_width(line, PdfFont::Helvetica, 10), 100) << line;
    EXPECT_FALSE(line.ends_with("\u2026")) << line;
    EXPECT_FALSE(line.starts_with("\u3002")) << "a line never starts with a full stop";
    joined += line;
  }
  // The space after "Note:" is gone because the line breaks there, while the one before "end"
  // stays because that word still fits behind the last piece of prose.
  EXPECT_EQ(joined, "Note:" + prose + " end") << "every character is kept, in order";

  struct Case {
    std::string text;
    float max_width;
    std::vector<std::string> lines;
  };
  const std::string long_word(80, 'x');
  // A hyphen stays at the end of its line. "Drums-" is 32.77 wide and "Overheads-" 52.24, so they
  // can't share 60, but "Room tail" at 42.23 fits. The x's after "ab-" offer no further break and
  // are cut.
  const Case cases[] = {
      {"Drums-Overheads-Room", 60, {"Drums-", "Overheads-", "Room"}},
      {"Drums-Overheads-Room tail", 60, {"Drums-", "Overheads-", "Room tail"}},
      {"ab-" + long_word, 100, {"ab-", fit_text(long_word, PdfFont::Helvetica, 10, 100)}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_text(c.text, PdfFont::Helvetica, 10, c.max_width), c.lines) << c.text;
}

TEST(TextMetrics, LaysRightToLeftLettersOutInTheOrderTheyAreDrawn) {
  struct Case {
    std::string line;
    // Empty when the line has no right-to-left letters and can be drawn as it stands.
    std::optional<std::string> drawn;
  };
  const Case cases[] = {
      {"Full Mix.wav", std::nullopt},
      {std::string(kMix) + ".wav", std::nullopt},
      {"\u05E9\u05DC\u05D5\u05DD Full Mix.wav", "\u05DD\u05D5\u05DC\u05E9 Full Mix.wav"},
      {"Take (\u05E9\u05DC\u05D5\u05DD).wav", "Take (\u05DD\u05D5\u05DC\u05E9).wav"},
      // Arabic letters take the forms that join them, last letter leftmost: alef final, beh medial, hah initial, reh
      // final, meem initial.
      {"\u0645\u0631\u062D\u0628\u0627 Mix", "\uFE8E\uFE92\uFEA3\uFEAE\uFEE3 Mix"},
  };
  // Just the right-to-left run is reversed. The Latin part keeps its order and its place, even
  // where Hebrew opens the line.
  for (const auto& c : cases) EXPECT_EQ(visual_line(c.line), c.drawn) << c.line;
  const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD Full Mix.wav";
  // Text can be measured in reading order, since its drawn order gives the same width.
  EXPECT_FLOAT_EQ(text_width(hebrew, PdfFont::Helvetica, 10), text_width(*visual_line(hebrew), PdfFont::Helvetica, 10));
}

}  // namespace
}  // namespace vorn::reports
