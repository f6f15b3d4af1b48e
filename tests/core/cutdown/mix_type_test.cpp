#include "core/cutdown/mix_type.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::cutdown {
namespace {

TEST(CutdownMixType, WordsRoundTripAndAnythingElseIsRefused) {
  for (const MixType type : kMixTypes) EXPECT_EQ(mix_type_from_word(mix_type_word(type)), type);
  EXPECT_EQ(mix_type_label(MixType::Instrumental), "Instrumental");
  // Only the exact lower-case words: these reach file names.
  for (const char* word : {"Full", "", "full ", "../full", "underscore/x"}) {
    EXPECT_FALSE(mix_type_from_word(word).has_value()) << word;
  }
  const auto refused = parse_mix_type("karaoke");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(core_error_message(refused.error()), "A cutdown mix is full, instrumental or underscore, not \"karaoke\".");
}

TEST(CutdownMixType, TimesBecomeFramesByRoundingHalvesToEvenAndDurationsByTruncating) {
  struct Case {
    double seconds;
    std::uint32_t rate;
    std::uint64_t at;
    std::uint64_t lasting;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {1.0, 48000, 48000, 48000},
      {2.5 / 48000.0, 48000, 2, 2},  // 2.5 frames: the even neighbour, and 2 whole frames
      {3.5 / 48000.0, 48000, 4, 3},
      {0.99999 / 44100.0, 44100, 1, 0},
      {-1.0, 44100, 0, 0},
      {nan, 44100, 0, 0},
      {1e300, 44100, std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frame_at_time(c.seconds, c.rate), c.at) << c.seconds;
    EXPECT_EQ(frames_of_duration(c.seconds, c.rate), c.lasting) << c.seconds;
  }
}

}  // namespace
}  // namespace vorn::cutdown
