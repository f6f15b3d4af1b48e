#include "core/edits/overlap.hpp"

#include <string>

#include <gtest/gtest.h>

namespace vorn::edits {
namespace {

TEST(EditBars, AnEditsBarsAreEveryBarItsSegmentsPlayOnce) {
  EXPECT_EQ(bars_of_segments(std::vector<BarSegment>{{0, 4}, {2, 6}}), (BarSet{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(bars_of_segments(std::vector<BarSegment>{{8, 10}, {1, 3}}), (BarSet{1, 2, 8, 9}));
  EXPECT_TRUE(bars_of_segments(std::vector<BarSegment>{{3, 3}}).empty());
  EXPECT_TRUE(bars_of_segments(std::vector<BarSegment>{{5, 2}}).empty());
  EXPECT_EQ(collect_indices(BarSet{9, 2, 4}), (std::vector<std::uint64_t>{2, 4, 9}));
  EXPECT_EQ(shared_bar_count(BarSet{0, 1, 2, 7}, BarSet{2, 3, 7, 8}), 2U);
  EXPECT_EQ(shared_bar_count(BarSet{}, BarSet{2}), 0U);
}

TEST(EditOverlap, IsTheShareOfTheBarsEitherEditPlaysThatBothPlay) {
  struct Case {
    std::vector<BarSegment> a, b;
    double overlap;
  };
  const std::vector<Case> cases = {
      {{{0, 8}}, {{4, 12}}, 4.0 / 12.0}, {{{0, 8}, {16, 24}}, {{0, 8}, {16, 24}}, 1.0},
      {{{0, 4}}, {{4, 8}}, 0.0},         {{{0, 4}, {8, 12}}, {{2, 10}}, 4.0 / 12.0},
      {{{0, 4}, {2, 6}}, {{0, 6}}, 1.0},  // a bar played twice counts once
  };
  for (const Case& e : cases) {
    EXPECT_DOUBLE_EQ(edit_overlap(e.a, e.b), e.overlap);
    EXPECT_DOUBLE_EQ(edit_overlap(e.b, e.a), e.overlap);
  }
}

TEST(SectionLetters, AreTheOneByteLabelsOnceEachInByteOrder) {
  std::vector<structure::Section> sections;
  for (const char* label : {"intro", "B", "A", "b", "B", "bridge", "C", "quiet", "A"}) {
    structure::Section s;
    s.label = label;
    sections.push_back(s);
  }
  const auto letters = section_letters(sections);
  EXPECT_EQ(std::vector<std::string_view>(letters.begin(), letters.end()),
            (std::vector<std::string_view>{"A", "B", "C", "b"}));
  EXPECT_TRUE(section_letters({}).empty());
}

TEST(TakeCandidates, CopiesAtMostTheFirstNInOrder) {
  std::vector<cutdown::Candidate> ranked(3);
  for (std::size_t i = 0; i < ranked.size(); ++i) ranked[i].kind = "edit " + std::to_string(i);
  const auto two = take_candidates(ranked, 2);
  ASSERT_EQ(two.size(), 2U);
  EXPECT_EQ(two[0], ranked[0]);
  EXPECT_EQ(two[1], ranked[1]);
  EXPECT_EQ(take_candidates(ranked, 10), ranked);
  EXPECT_TRUE(take_candidates(ranked, 0).empty());
  EXPECT_EQ(ranked.size(), 3U);
}

TEST(CarryListsEqual, ComparesEveryFlagUpToTheGivenLength) {
  const std::vector<Carry> a = {{true, false, false}, {false, true, false}, {false, false, true}};
  std::vector<Carry> b = a;
  EXPECT_TRUE(carry_lists_equal(a, b, 3));
  for (std::size_t flag = 0; flag < 3; ++flag) {
    b = a;
    bool& changed = flag == 0 ? b[2].pickup : flag == 1 ? b[2].fill : b[2].finer;
    changed = !changed;
    EXPECT_FALSE(carry_lists_equal(a, b, 3)) << flag;
    EXPECT_TRUE(carry_lists_equal(a, b, 2)) << flag;
  }
  EXPECT_TRUE(carry_lists_equal({}, a, 0));
}

}  // namespace
}  // namespace vorn::edits
