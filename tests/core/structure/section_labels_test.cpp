/*
 * Checks section letters, section labels and span similarity on small matrices built by hand. A
 * labelling test turns bar lines into half-open spans, pairs them with one level per bar and a
 * square bar-by-bar similarity matrix, and compares the labels in section order. In each of those
 * tests the last bar line equals the matrix side and the length of the level list, so a change to
 * one must be made to all three.
 */
#include "core/structure/section_labels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace vorn::structure {
namespace {

using Matrix = std::vector<std::vector<double>>;

// Each character of the layout is one bar. Bars with the same character score 1.0 wherever they
// stand, the diagonal included, and all other pairs score `across`, so the matrix is symmetric.
Matrix similarity_of(const std::string& layout, double across) {
  Matrix sim(layout.size(), std::vector<double>(layout.size()));
  for (std::size_t i = 0; i < layout.size(); ++i) {
    for (std::size_t j = 0; j < layout.size(); ++j) sim[i][j] = layout[i] == layout[j] ? 1.0 : across;
  }
  return sim;
}

// Neighbouring spans share a line: {0, 4, 12} gives 0-4 and 4-12. Testing i + 1 < size, not i <
// size - 1, keeps an empty list from wrapping round to a huge count.
std::vector<SectionSpan> spans_at(const std::vector<std::size_t>& lines) {
  std::vector<SectionSpan> spans;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) spans.push_back({lines[i], lines[i + 1]});
  return spans;
}

TEST(SectionLetter, RunsFromAThroughZAndOnInCodeOrder) {
  struct Case {
    std::size_t k;
    const char* letter;
  };
  // Letters follow the character codes: 'A' is 65, so 61 reaches '~' at 126. 62 then goes on at
  // '!' (33), passing over the space, 93 is '@' (64), and 94 begins again at 'A'.
  for (const Case c : {Case{0, "A"}, Case{1, "B"}, Case{25, "Z"}, Case{26, "["}, Case{27, "\\"}, Case{61, "~"},
                       Case{62, "!"}, Case{93, "@"}, Case{94, "A"}}) {
    EXPECT_EQ(section_letter(c.k), c.letter) << c.k;
  }
}

TEST(SectionLetter, StaysOnePrintableByteFarPastZ) {
  std::set<std::string> first_letters;
  for (std::size_t k = 0; k < 1000; ++k) {
    const std::string letter = section_letter(k);
    ASSERT_EQ(letter.size(), 1u) << k;
    const auto code = static_cast<unsigned char>(letter[0]);
    EXPECT_TRUE(code > ' ' && code < 0x7F) << k << " gives code " << static_cast<int>(code);
    if (k < 94) first_letters.insert(letter);
  }
  EXPECT_EQ(first_letters.size(), 94u);  // no letter comes twice before every printable one is used
}

TEST(LabelSections, ASongOfManyDistinctSectionsGetsPrintableLetters) {
  // 300 one-bar sections, none alike: each opens a letter of its own.
  Matrix sim(300, std::vector<double>(300, 0.0));
  for (std::size_t i = 0; i < 300; ++i) sim[i][i] = 1.0;
  std::vector<std::size_t> lines;
  // One line more than there are bars, since 301 lines bound 300 spans.
  for (std::size_t b = 0; b <= 300; ++b) lines.push_back(b);
  const std::vector<double> bar_db(300, -10.0);
  const auto labels = label_sections(spans_at(lines), 0, -40.0, bar_db, sim);
  ASSERT_EQ(labels.size(), 300u);
  EXPECT_EQ(labels[26], "[");
  for (std::size_t i = 0; i < labels.size(); ++i) {
    ASSERT_EQ(labels[i].size(), 1u) << i;
    const auto code = static_cast<unsigned char>(labels[i][0]);
    EXPECT_TRUE(code > ' ' && code < 0x7F) << i << " is labelled with code " << static_cast<int>(code);
  }
}

TEST(LabelSections, ReadVerseAndChorusAfterTheIntroAndAQuietBreak) {
  // Intro (4 bars), verse, chorus, a quiet break, verse, chorus, an outro of new material.
  const std::string layout = std::string(4, 'I') + std::string(8, 'V') + std::string(8, 'C') + std::string(4, 'Q') +
                             std::string(8, 'V') + std::string(8, 'C') + std::string(4, 'O');
  std::vector<double> bar_db;
  for (const char c : layout) bar_db.push_back(c == 'I' ? -55.0 : c == 'Q' ? -45.0 : -10.0);
  const auto labels =
      label_sections(spans_at({0, 4, 12, 20, 24, 32, 40, 44}), 4, -40.0, bar_db, similarity_of(layout, 0.2));
  // Neither the intro nor the quiet break uses up a letter, so the first verse is A and the outro
  // C. The intro's -55 dB is under the -40 limit too, yet its label is expected to be "intro", not
  // "quiet".
  EXPECT_EQ(labels, (std::vector<std::string>{"intro", "A", "B", "quiet", "A", "B", "C"}));
}

TEST(LabelSections, ASectionJoinsTheFirstLetterItResemblesEnough) {
  struct Case {
    const char* what;
    double across;   // similarity between the bars of the first two sections and those of the third
    double between;  // similarity between the first two sections' bars
    const char* third;
  };
  // The first two sections are 0.0 alike and always open A and B. In the tie the third scores 0.9
  // against both, so only the order of the letters decides.
  const Case cases[] = {
      {"exactly 0.86 matches", 0.86, 0.0, "A"},
      {"just under opens a letter", 0.8599999, 0.0, "C"},
      {"a tie takes the earlier letter", 0.9, 0.0, "A"},
  };
  for (const Case& c : cases) {
    Matrix sim(12, std::vector<double>(12, 0.0));
    for (std::size_t i = 0; i < 12; ++i) {
      for (std::size_t j = 0; j < 12; ++j) {
        // Integer division gives the section of a bar: 0-3 are section 0, 4-7 section 1 and 8-11
        // section 2.
        const std::size_t si = i / 4;
        const std::size_t sj = j / 4;
        sim[i][j] = si == sj ? 1.0 : (si == 2 || sj == 2) ? c.across : c.between;
      }
    }
    const auto labels = label_sections(spans_at({0, 4, 8, 12}), 0, -40.0, std::vector<double>(12, -10.0), sim);
    EXPECT_EQ(labels, (std::vector<std::string>{"A", "B", c.third})) << c.what;
  }
}

TEST(SpanSimilarity, SlidesTheShorterSpanByUpToFourBars) {
  // An 8-bar span of bars 0-7 whose bar 0+s matches bar 10+i of a later 4-bar span at shift s.
  struct Case {
    std::size_t shift;
    double similarity;
  };
  // Each slide reads one diagonal of the matrix. At shift 5 the ones would need bar 8, past the
  // end of the 8-bar span, so slides 0 to 4 meet nothing but the 0.25 background.
  for (const Case c : {Case{0, 1.0}, Case{3, 1.0}, Case{4, 1.0}, Case{5, 0.25}}) {
    Matrix sim(14, std::vector<double>(14, 0.25));
    for (std::size_t i = 0; i < 4; ++i) {
      sim[10 + i][c.shift + i] = 1.0;
      // The mirrored entry lets the spans be passed in either order, as the two expectations below
      // do.
      sim[c.shift + i][10 + i] = 1.0;
    }
    EXPECT_DOUBLE_EQ(span_similarity({10, 14}, {0, 8}, sim), c.similarity) << c.shift;
    EXPECT_DOUBLE_EQ(span_similarity({0, 8}, {10, 14}, sim), c.similarity) << c.shift;
  }
}

TEST(SpanSimilarity, HasItsEdgeValues) {
  const double nan = std::nan("");
  Matrix sim(6, std::vector<double>(6, -3.0));
  sim[0][3] = 0.5;
  EXPECT_EQ(span_similarity({0, 1}, {3, 5}, sim), 0.5);   // one bar against the first of a longer span
  EXPECT_EQ(span_similarity({1, 2}, {3, 5}, sim), -1.0);  // never below -1
  EXPECT_EQ(span_similarity({0, 0}, {3, 5}, sim), 0.0);   // an empty span
  Matrix unknown(6, std::vector<double>(6, nan));
  // NaN scores must end at the floor of -1 and not be passed on to the caller.
  EXPECT_EQ(span_similarity({0, 2}, {3, 5}, unknown), -1.0);
}

}  // namespace
}  // namespace vorn::structure
