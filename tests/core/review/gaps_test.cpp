/*
 * Checks that find_gaps reads file names and reports, in plain sentences, the numbers absent from
 * a series and the stereo sides without a partner. The table-driven cases give a list of names and
 * the exact notes expected, with an empty list of notes meaning that find_gaps must stay silent.
 * Two separate tests then fix the order of the notes and the case of a file that sits in two
 * series at once. The last tests take two helpers on their own: split_name, which turns a name
 * into words and numbers, and and_list, which joins words into an English phrase.
 */
#include "core/review/gaps.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::review {
namespace {

// Files whose ids are their names, so notes read like the folder.
std::vector<GapNote> gaps_in(std::initializer_list<const char*> names) {
  std::vector<GapFile> files;
  for (const char* n : names) files.push_back(GapFile{n, n});
  return find_gaps(files);
}

// Makes real strings out of the literals, so the comparison with a note's ids goes by content and
// not by pointer.
std::vector<std::string> list(std::initializer_list<const char*> items) { return {items.begin(), items.end()}; }

// The names go to find_gaps in the order written, and the notes must come back in the order
// written. A case with {} for its notes expects silence.
struct GapCase {
  std::vector<const char*> names;
  std::vector<GapNote> notes;
};

class FindGaps : public ::testing::TestWithParam<GapCase> {};

// A failed case is reported by its index, as the suites below name their cases case0, case1 and so
// on, so inserting a row renames the ones after it.
TEST_P(FindGaps, ReadsMissingStemsFromTheNames) {
  std::vector<GapFile> files;
  for (const char* n : GetParam().names) files.push_back(GapFile{n, n});
  const auto notes = find_gaps(files);
  // A wrong count has to stop the test, since the loop indexes both lists with one counter. The
  // check for an empty list keeps notes[0] from being read when nothing came back.
  ASSERT_EQ(notes.size(), GetParam().notes.size()) << (notes.empty() ? "" : notes[0].message);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(notes[i].message, GetParam().notes[i].message);
    EXPECT_EQ(notes[i].ids, GetParam().notes[i].ids);
  }
}

// The rows pin when a hole earns a note. Two files around one hole do (1, 3), but two holes are
// noted for 1, 2, 5 and not for 1, 4. Three holes are noted for 1 to 4 and 8 but not for 1, 2, 3,
// 7, and the four holes in 1 to 5 and 10 are passed over. A series may start at 1 or 2, yet 3, 5
// stays silent, as do bare numbers and numbers after V or take. Ids come back in number order, so
// Vox2, Vox1, Vox4 is listed as 1, 2, 4.
INSTANTIATE_TEST_SUITE_P(
    NumberedSeries, FindGaps,
    ::testing::Values(
        GapCase{{"Vox 1.wav", "Vox 2.wav", "Vox 4.wav"},
                {{list({"Vox 1.wav", "Vox 2.wav", "Vox 4.wav"}),
                  "Vox 3 seems to be missing: there's Vox 1, Vox 2, and Vox 4."}}},
        GapCase{{"Vox 1.wav", "Vox 3.wav"},
                {{list({"Vox 1.wav", "Vox 3.wav"}), "Vox 2 seems to be missing: there's Vox 1 and Vox 3."}}},
        GapCase{{"Vox 1.wav", "Vox 2.wav", "Vox 5.wav"},
                {{list({"Vox 1.wav", "Vox 2.wav", "Vox 5.wav"}),
                  "Vox 3 and Vox 4 seem to be missing: there's Vox 1, Vox 2, and Vox 5."}}},
        GapCase{{"Vox 1.wav", "Vox 4.wav"}, {}},
        GapCase{{"Vox 1.wav", "Vox 2.wav", "Vox 3.wav", "Vox 4.wav", "Vox 8.wav"},
                {{list({"Vox 1.wav", "Vox 2.wav", "Vox 3.wav", "Vox 4.wav", "Vox 8.wav"}),
                  "Vox 5, Vox 6, and Vox 7 seem to be missing: there's Vox 1, Vox 2, Vox 3, Vox 4, and Vox 8."}}},
        GapCase{{"Vox 1.wav", "Vox 2.wav", "Vox 3.wav", "Vox 7.wav"}, {}},
        GapCase{{"Vox 1.wav", "Vox 2.wav", "Vox 3.wav", "Vox 4.wav", "Vox 5.wav", "Vox 10.wav"}, {}},
        GapCase{{"Vox 3.wav", "Vox 5.wav"}, {}},
        GapCase{{"Vox 2.wav", "Vox 4.wav"},
                {{list({"Vox 2.wav", "Vox 4.wav"}), "Vox 3 seems to be missing: there's Vox 2 and Vox 4."}}},
        GapCase{{"Stem 1.wav", "Stem 30.wav"}, {}}, GapCase{{"01.wav", "03.wav"}, {}},
        GapCase{{"Vocal V1.wav", "Vocal V3.wav"}, {}}, GapCase{{"Bass take 1.wav", "Bass take 3.wav"}, {}},
        GapCase{{"Gtr_01.wav", "Gtr-02.wav", "Gtr 05.wav"},
                {{list({"Gtr_01.wav", "Gtr-02.wav", "Gtr 05.wav"}),
                  "Gtr 3 and Gtr 4 seem to be missing: there's Gtr 1, Gtr 2, and Gtr 5."}}},
        GapCase{{"Vox 1.wav", "VOX 2.wav", "vox 4.wav"},
                {{list({"Vox 1.wav", "VOX 2.wav", "vox 4.wav"}),
                  "Vox 3 seems to be missing: there's Vox 1, Vox 2, and Vox 4."}}},
        GapCase{
            {"Vox 1.wav", "Vox 1.aif", "Vox 3.wav"},
            {{list({"Vox 1.wav", "Vox 1.aif", "Vox 3.wav"}), "Vox 2 seems to be missing: there's Vox 1 and Vox 3."}}},
        GapCase{{"Vox2.wav", "Vox1.wav", "Vox4.wav"},
                {{list({"Vox1.wav", "Vox2.wav", "Vox4.wav"}),
                  "Vox 3 seems to be missing: there's Vox 1, Vox 2, and Vox 4."}}},
        GapCase{{"Vox 1.backup", "Vox 3.backup"},
                {{list({"Vox 1.backup", "Vox 3.backup"}),
                  "Vox 2 backup seems to be missing: there's Vox 1 backup and Vox 3 backup."}}},
        GapCase{{"Kick 1 take 2.wav", "Kick 3 take 2.wav"},
                {{list({"Kick 1 take 2.wav", "Kick 3 take 2.wav"}),
                  "Kick 2 take 2 seems to be missing: there's Kick 1 take 2 and Kick 3 take 2."}}},
        GapCase{{"Chœur 1.wav", "Chœur 3.wav"},
                {{list({"Chœur 1.wav", "Chœur 3.wav"}), "Chœur 2 seems to be missing: there's Chœur 1 and Chœur 3."}}},
        // One series whatever form its accents are written in; the first file met names it.
        GapCase{{"Guitarra Ele\u0301ctrica 1.wav", "Guitarra Eléctrica 3.wav"},
                {{list({"Guitarra Ele\u0301ctrica 1.wav", "Guitarra Eléctrica 3.wav"}),
                  "Guitarra Ele\u0301ctrica 2 seems to be missing: there's Guitarra Ele\u0301ctrica 1 and Guitarra "
                  "Ele\u0301ctrica 3."}}},
        GapCase{{}, {}}, GapCase{{"Bass.wav", "Drums.wav"}, {}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The name offered for the other half copies the style of the side found: L gives R, Left gives
// Right, LEFT gives RIGHT and r gives l, with underscores shown as spaces. Matching is looser, so
// Piano L.wav is paired with piano right.aif. A name that is nothing but a side word gets no note,
// and two left halves that differ just in extension get a note apiece.
INSTANTIATE_TEST_SUITE_P(
    StereoHalves, FindGaps,
    ::testing::Values(
        GapCase{
            {"Piano L.wav"},
            {{list({"Piano L.wav"}),
              "There's a left side (Piano L) but no right side (Piano R). If it's a stereo pair, the other half may "
              "be missing."}}},
        GapCase{{"Pad Left.wav"},
                {{list({"Pad Left.wav"}),
                  "There's a left side (Pad Left) but no right side (Pad Right). If it's a stereo pair, the other half "
                  "may be missing."}}},
        GapCase{{"PAD LEFT.wav"},
                {{list({"PAD LEFT.wav"}),
                  "There's a left side (PAD LEFT) but no right side (PAD RIGHT). If it's a stereo pair, the other half "
                  "may be missing."}}},
        GapCase{{"pad_left.wav"},
                {{list({"pad_left.wav"}),
                  "There's a left side (pad left) but no right side (pad right). If it's a stereo pair, the other half "
                  "may be missing."}}},
        GapCase{{"Gtr r.wav"},
                {{list({"Gtr r.wav"}),
                  "There's a right side (Gtr r) but no left side (Gtr l). If it's a stereo pair, the other half may be "
                  "missing."}}},
        GapCase{{"Piano L.wav", "Piano R.wav"}, {}}, GapCase{{"Piano L.wav", "piano right.aif"}, {}},
        GapCase{{"L.wav"}, {}},
        GapCase{
            {"Piano L.wav", "Piano L.aif"},
            {{list({"Piano L.wav"}),
              "There's a left side (Piano L) but no right side (Piano R). If it's a stereo pair, the other half may "
              "be missing."},
             {list({"Piano L.aif"}),
              "There's a left side (Piano L) but no right side (Piano R). If it's a stereo pair, the other half may "
              "be missing."}}},
        // The last side word decides: "R Keys L" is a left half of "r keys #".
        GapCase{{"R Keys L.wav"},
                {{list({"R Keys L.wav"}),
                  "There's a left side (R Keys L) but no right side (R Keys R). If it's a stereo pair, the other half "
                  "may be missing."}}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The input starts with Strings and has Vox ahead of Gtr, so the expected order can't come from
// the input: Gtr before Vox among the series, then Bass before Strings among the halves.
TEST(FindGaps, SeriesNotesComeBeforeLoneHalvesAndEachInPatternOrder) {
  const auto notes = gaps_in({"Strings L.wav", "Vox 1.wav", "Vox 3.wav", "Bass L.wav", "Gtr 1.wav", "Gtr 3.wav"});
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0].ids, list({"Gtr 1.wav", "Gtr 3.wav"}));
  EXPECT_EQ(notes[1].ids, list({"Vox 1.wav", "Vox 3.wav"}));
  EXPECT_EQ(notes[2].ids, list({"Bass L.wav"}));
  EXPECT_EQ(notes[3].ids, list({"Strings L.wav"}));
}

// Either number in these names can be the one that varies while the other holds still. With Mic at
// 1 the kits are 1 and 3, and with Kit at 1 the mics are 1 and 3, so Kit 1 Mic 1 takes part in
// both notes. Kit 3 and Mic 3 have one file each, which leaves no gap to report.
TEST(FindGaps, AFileBelongsToEverySeriesItsNumbersMake) {
  const auto notes = gaps_in({"Kit 1 Mic 1.wav", "Kit 1 Mic 3.wav", "Kit 3 Mic 1.wav"});
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].message, "Kit 2 Mic 1 seems to be missing: there's Kit 1 Mic 1 and Kit 3 Mic 1.");
  EXPECT_EQ(notes[1].message, "Kit 1 Mic 2 seems to be missing: there's Kit 1 Mic 1 and Kit 1 Mic 3.");
}

TEST(SplitName, SplitsAtSeparatorsAndWhereAsciiDigitsMeetLetters) {
  // A token is either text or a 32-bit unsigned number, so the expected values spell out which one
  // they mean.
  const std::vector<NameToken> vox2 = {std::string("Vox"), std::uint32_t{2}};
  EXPECT_EQ(split_name("Vox2.wav"), vox2);
  const std::vector<NameToken> second = {std::uint32_t{2}, std::string("nd"), std::string("Take")};
  EXPECT_EQ(split_name("2nd [Take].aiff"), second);
  // Leading zeros vanish because the digits become a number: 007 is 7.
  const std::vector<NameToken> zeros = {std::string("Gtr"), std::uint32_t{7}};
  EXPECT_EQ(split_name("Gtr_007.wav"), zeros);
  // 99999999999 is above 4294967295, the largest 32-bit unsigned value, so the digits stay text
  // instead of wrapping round to another number.
  const std::vector<NameToken> huge = {std::string("Take"), std::string("99999999999")};
  EXPECT_EQ(split_name("Take 99999999999.wav"), huge);
  // A numeral that isn't an ASCII digit is part of a word.
  const std::vector<NameToken> roman = {std::string("Act\u2163")};
  EXPECT_EQ(split_name("Act\u2163.wav"), roman);
  // The ending .backup isn't dropped the way .wav and .aiff are, so it becomes the last word.
  const std::vector<NameToken> kept = {std::string("Vox"), std::uint32_t{1}, std::string("backup")};
  EXPECT_EQ(split_name("Vox 1.backup"), kept);
  // The accent here is a separate combining character after the e. It neither splits the word nor
  // gets merged with its letter.
  const std::vector<NameToken> apart = {std::string("Ele\u0301ctrica"), std::uint32_t{2}};
  EXPECT_EQ(split_name("Ele\u0301ctrica 2.wav"), apart);
  // Separators alone make no tokens, so callers can be handed an empty list.
  EXPECT_TRUE(split_name("--.wav").empty());
}

TEST(AndList, JoinsLikeEnglishWithASerialComma) {
  EXPECT_EQ(and_list(std::vector<std::string>{}), "");
  EXPECT_EQ(and_list(list({"A"})), "A");
  // Two items take no comma; the comma before "and" starts with the third item.
  EXPECT_EQ(and_list(list({"A", "B"})), "A and B");
  EXPECT_EQ(and_list(list({"A", "B", "C"})), "A, B, and C");
}

}  // namespace
}  // namespace vorn::review
