/*
 * Follows text on its way into a PDF: win_ansi turns UTF-8 into single bytes, pdf_string wraps
 * them as a PDF string, and TextPdf lays out headings and paragraphs over numbered pages. The
 * layout tests read the finished file back with pdf_shown_text, so they check what a page shows
 * and not how it is drawn.
 */
#include "core/formats/text_pdf.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/pdf_checks.hpp"

namespace vorn::formats {
namespace {

using test::is_whole_pdf;
using test::pdf_shown_text;

// The newline ending the last line adds no empty entry, while empty lines in between are kept.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(WinAnsi, KeepsLatin1MapsCommonPunctuationAndMarksTheRest) {
  // A character without a place in the encoding becomes one question mark however many UTF-8 bytes
  // it had, and so does an invalid byte. Some expected literals are split because a hex escape
  // would swallow a following letter or digit, such as the b after \xDC.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Kick 01", "Kick 01"},
      {"Café Über",
       "Caf\xE9 \xDC"
       "ber"},
      {"Intro → Verse", "Intro -> Verse"},
      {"“Mix” — v2… €5 • 1–2 ‘a’",
       "\x93Mix\x94 \x97 v2\x85 \x80"
       "5 \x95 1\x96"
       "2 \x91"
       "a\x92"},
      {"鼓 Drums 😀", "? Drums ?"},
      {"bad \xFF byte", "bad ? byte"},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(win_ansi(text), encoded) << text;
}

TEST(PdfString, EscapesParenthesesAndBackslashes) {
  // Parentheses delimit a PDF string and a backslash starts an escape, so each needs a backslash
  // in front.
  EXPECT_EQ(pdf_string("Mix (final) C:\\x"), "(Mix \\(final\\) C:\\\\x)");
  EXPECT_EQ(pdf_string(""), "()");
}

TEST(TextPdf, WritesAWholeFileWithItsTextInPlainContentStreams) {
  TextPdf pdf("Song · sheet");
  pdf.heading("Bass (DI) \\ 鼓", 18);
  pdf.paragraph("Ché — 48 kHz");
  // finish is called on an rvalue, so pdf must not be used after this.
  const std::string file = std::move(pdf).finish();
  ASSERT_TRUE(is_whole_pdf(file));
  EXPECT_NE(file.find("/Count 1 "), std::string::npos);
  // The page's footer comes after its body text, and the escapes are undone on reading back.
  EXPECT_EQ(pdf_shown_text(file), "Bass (DI) \\ ?\nCh\xE9 \x97 48 kHz\nSong \xB7 sheet \xB7 page 1\n");
}

TEST(TextPdf, WrapsToTheLineWidthAndCarriesOnOverNewPages) {
  TextPdf pdf("Footer");
  std::string long_text;
  for (int i = 0; i < 1500; ++i) long_text += "word ";
  pdf.paragraph(long_text);
  pdf.paragraph(std::string(200, 'x'));  // no space to break at: cut at the width
  const std::string file = std::move(pdf).finish();
  ASSERT_TRUE(is_whole_pdf(file));

  // Courier at 9 points is 5.4 points a character, so a line of the text width holds 92.
  const auto per_line = static_cast<std::size_t>(TextPdf::kTextWidth / 5.4);
  std::size_t pages = 0;
  std::size_t words = 0;
  std::vector<std::string> cut;
  for (const auto& line : lines_of(pdf_shown_text(file))) {
    if (line.starts_with("Footer \xB7 page ")) {
      // Counts the pages and also checks that their numbers run from 1 without a gap.
      EXPECT_EQ(line, "Footer \xB7 page " + std::to_string(++pages));
      continue;
    }
    EXPECT_LE(line.size(), per_line) << line;
    if (line.starts_with("x")) {
      cut.push_back(line);
    } else {
      for (std::size_t at = line.find("word"); at != std::string::npos; at = line.find("word", at + 4)) ++words;
    }
  }
  // A word split over two lines or lost at a page break would make this fall short.
  EXPECT_EQ(words, 1500u);
  // With 92 characters a line, 200 are cut into 92, 92 and 16.
  EXPECT_EQ(cut, (std::vector<std::string>{std::string(per_line, 'x'), std::string(per_line, 'x'),
                                           std::string(200 - 2 * per_line, 'x')}));
  EXPECT_GT(pages, 1u);
  // The closing space keeps a longer number with the same first digits from matching.
  EXPECT_NE(file.find("/Count " + std::to_string(pages) + " "), std::string::npos);
}

}  // namespace
}  // namespace vorn::formats
