#include "core/structure/signal_sums.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::structure {
namespace {

TEST(StructureSignalSums, TheFirstNonEmptySignalSetsTheLength) {
  using Signals = std::vector<std::vector<float>>;
  struct Case {
    Signals signals;
    std::vector<float> want;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{{}, {}}, {}},
      {{{}, {1, 2, 3}, {10, 10}, {1, 1, 1, 1}}, {12, 13, 4}},
      {{{0.5f, -0.5f}, {0.75f, 0.75f}}, {1.25f, 0.25f}},  // no scaling and no clipping above full scale
      {{{1, 2}, {}, {3, 4}}, {4, 6}},
  };
  for (const auto& c : cases) EXPECT_EQ(sum_signals(c.signals), c.want);

  // Borrowed stretches of longer signals sum the same way.
  const std::vector<float> a = {1, 2, 3, 4};
  const std::vector<float> b = {5, 6, 7, 8};
  const std::vector<std::span<const float>> views = {std::span(a).subspan(1), std::span(b).first(2)};
  EXPECT_EQ(sum_signals(views), (std::vector<float>{7, 9, 4}));
}

// A mask of `length` frames with frames first .. end - 1 set.
std::vector<std::uint8_t> mask_from(std::size_t length, std::size_t first, std::size_t end) {
  std::vector<std::uint8_t> mask(length, 0);
  for (std::size_t i = first; i < end; ++i) mask[i] = 1;
  return mask;
}

TEST(StructureSignalSums, ActivityRunsAcrossABoundaryWhenBothSidesMostlyPlay) {
  const auto all = mask_from(40, 0, 40);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> mask;
    double frame;
    std::size_t span;
    bool want;
  };
  std::vector<Case> cases = {
      {"inside a long run", all, 20, 7, true},
      {"frame must exceed the span", all, 7, 7, false},
      {"first frame that can", all, 8, 7, true},
      {"frame plus span reaches the end", all, 33, 7, false},
      {"last frame that can", all, 32, 7, true},
      {"no span", all, 20, 0, false},
      {"the run ends at the boundary", mask_from(40, 10, 20), 20, 7, false},
      {"the run starts at the boundary", mask_from(40, 20, 30), 20, 7, false},
  };
  // Five of seven on each side (0.714) carry on; four of seven (0.571) on one side do not.
  auto five_and_five = mask_from(40, 0, 0);
  for (const std::size_t i : {13, 14, 16, 18, 19, 20, 21, 23, 25, 26}) five_and_five[i] = 1;
  cases.push_back({"five of seven on both sides", five_and_five, 20, 7, true});
  auto four_before = five_and_five;
  four_before[13] = 0;
  cases.push_back({"four of seven before", four_before, 20, 7, false});
  auto four_after = five_and_five;
  four_after[26] = 0;
  cases.push_back({"four of seven after", four_after, 20, 7, false});

  for (const auto& c : cases) {
    const std::vector<double> times = {c.frame / 50.0};
    EXPECT_EQ(active_both_sides(times, c.mask.size(), c.mask, c.span), std::vector<bool>{c.want}) << c.name;
  }
}

TEST(StructureSignalSums, AnswersEveryBoundaryInOrderOnTheEnvelopeGrid) {
  const auto mask = mask_from(100, 30, 60);
  // On a grid of 50 frames: 0.9 s is frame 45 inside the run; 0.61 s rounds to frame 30, where the run starts;
  // -1 s clamps to frame 0; 5 s clamps to the grid's last frame, 49, still inside the run of the longer mask.
  const std::vector<double> times = {0.9, 0.61, -1.0, 5.0, 0.9};
  EXPECT_EQ(active_both_sides(times, 50, mask, 7), (std::vector<bool>{true, false, false, true, true}));
  EXPECT_TRUE(active_both_sides({}, 50, mask, 7).empty());
}

TEST(StructureKeySimilarity, ScoresRelativeKeysAndFourthsAndFifths) {
  const Key c_major{0, "major"};
  const Key a_minor{9, "minor"};
  struct Case {
    Key a;
    Key b;
    double want;
  };
  const std::vector<Case> cases = {
      {c_major, a_minor, 0.7},
      {a_minor, c_major, 0.7},
      {c_major, {7, "major"}, 0.7},
      {c_major, {5, "major"}, 0.7},
      {c_major, {2, "major"}, 0.0},
      {c_major, {0, "minor"}, 0.0},
      {a_minor, {4, "minor"}, 0.7},
      {a_minor, {2, "minor"}, 0.7},
      {{10, "major"}, {7, "minor"}, 0.7},  // Bb major and G minor: the relative minor wraps past B
      {{7, "minor"}, {10, "major"}, 0.7},
      {{10, "major"}, {3, "major"}, 0.7},  // Bb to Eb: a fourth across the octave
      {c_major, {9, "major"}, 0.0},
      {c_major, {7, "minor"}, 0.0},  // a fifth apart needs the same mode
      {c_major, c_major, 1.0},
      {a_minor, a_minor, 1.0},
      {{11, "minor"}, {11, "minor"}, 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_similarity(c.a, c.b), c.want)
        << c.a.tonic << ' ' << c.a.mode << " / " << c.b.tonic << ' ' << c.b.mode;
  }
}

}  // namespace
}  // namespace vorn::structure
