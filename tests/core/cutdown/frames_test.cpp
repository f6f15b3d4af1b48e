/*
 * Checks the conversion of seconds to frame counts, the addition of frame counts at the 64-bit
 * limits and the writing of lengths as text, in three tests that share no state.
 */
#include "core/cutdown/frames.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::cutdown {
namespace {

TEST(CutdownFrames, TimesRoundHalvesToEvenAndDurationsTruncate) {
  struct Case {
    double seconds;
    std::uint32_t rate;
    // Signed, as a position may lie before the start; NaN gives 0 and huge values stop at the
    // type's limits.
    std::int64_t at;
    // Only whole frames count, so 3.5 frames last 3 though they round to position 4, and negative
    // times give 0.
    std::int64_t lasting;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr auto kMost = std::numeric_limits<std::int64_t>::max();
  const std::vector<Case> cases = {
      {1.0, 48000, 48000, 48000},
      {2.5 / 48000.0, 48000, 2, 2},  // 2.5 frames: the even neighbour, and 2 whole frames
      {3.5 / 48000.0, 48000, 4, 3},
      {0.99999 / 44100.0, 44100, 1, 0},
      {-1.0, 44100, -44100, 0},  // a position before the start; no duration
      {nan, 44100, 0, 0},
      {1e300, 44100, kMost, kMost},
      {-1e300, 44100, std::numeric_limits<std::int64_t>::min(), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_frames(c.seconds, c.rate), c.at) << c.seconds;
    EXPECT_EQ(trunc_frames(c.seconds, c.rate), c.lasting) << c.seconds;
  }
}

TEST(CutdownFrames, SumsSaturateAtTheEnds) {
  constexpr auto kMost = std::numeric_limits<std::int64_t>::max();
  constexpr auto kLeast = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(saturating_add(2, 3), 5);
  EXPECT_EQ(saturating_add(kMost, 1), kMost);
  EXPECT_EQ(saturating_add(kLeast, -1), kLeast);
  // Opposite signs can't overflow, so the sum stays exact: (2^63 - 1) - 2^63 = -1.
  EXPECT_EQ(saturating_add(kMost, kLeast), -1);
}

TEST(CutdownFrames, LengthsReadAsWholeNumbersOrTheirShortestForm) {
  const std::vector<std::pair<double, const char*>> cases = {
      {15.0, "15"}, {60.0, "60"}, {12.5, "12.5"}, {0.1, "0.1"}, {30.001, "30.001"}, {-2.0, "-2"}, {0.0, "0"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(seconds_text(seconds), text) << seconds;
}

}  // namespace
}  // namespace vorn::cutdown
