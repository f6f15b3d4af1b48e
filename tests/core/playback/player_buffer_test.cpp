// The queue between a file's decode thread and the output, and the gains the render thread reads.

#include "core/playback/player_buffer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/playback/stereo.hpp"

namespace vorn::playback {
namespace {

// Samples are interleaved two to a frame, so write counts samples while pull answers frames: 200
// samples go in and 100 frames come out.
TEST(PlayerBufferPull, HandsOverWhatIsQueuedAndSilenceForTheRest) {
  PlayerBuffer buffer(48000, 1.0);
  std::vector<float> queued(200);
  for (std::size_t i = 0; i < queued.size(); ++i) queued[i] = static_cast<float>(i + 1) / 1000.0F;
  ASSERT_EQ(buffer.write(queued), 200u);
  // The fill of 7 shows that pull writes the whole block: the zeros from index 200 on have to come
  // from it, not from the vector.
  std::vector<float> out(1024, 7.0F);
  EXPECT_EQ(buffer.pull(out), 100u);
  EXPECT_EQ(out[199], 0.2F);
  EXPECT_EQ(out[200], 0.0F);
  EXPECT_EQ(out[1023], 0.0F);
  EXPECT_EQ(buffer.frames_played(), 100u);
  EXPECT_EQ(buffer.pull(out), 0u);
  EXPECT_EQ(buffer.frames_played(), 100u);
}

TEST(PlayerBufferWrite, TakesNoMoreThanAQuarterSecondAheadAndWholeFramesOnly) {
  PlayerBuffer buffer(48000, 1.0);
  // 30000 has to stay above kCapacity, so that the first write is cut to the free room and the
  // second finds none.
  std::vector<float> lots(30000, 0.1F);
  EXPECT_EQ(buffer.write(lots), PlayerBuffer::kCapacity);
  EXPECT_EQ(buffer.write(lots), 0u);
  std::vector<float> out(3);  // one frame and a half: only the whole frame is taken
  EXPECT_EQ(buffer.pull(out), 1u);
  // The pull freed two samples. Of the three offered two fit, which is one whole frame, and the
  // queue is full again.
  EXPECT_EQ(buffer.write(std::vector<float>(3, 0.2F)), 2u);
  EXPECT_EQ(buffer.queued_samples(), PlayerBuffer::kCapacity);
}

TEST(PlayerBufferGain, IsHeldToZeroToFourAndAboveOneIsLimitedBelowClipping) {
  struct Case {
    double gain;
    float heard;  // of a sample at 0.1
  };
  // Gains below 0 and NaN are heard as 0, and 5.0 is held to 4: 0.1 × 4 = 0.4, too low for the
  // limiter to change it.
  const Case cases[] = {
      {1.0, 0.1F}, {0.5, 0.05F}, {0.0, 0.0F}, {-1.0, 0.0F}, {std::numeric_limits<double>::quiet_NaN(), 0.0F},
      {5.0, 0.4F}};
  for (const Case& c : cases) {
    PlayerBuffer buffer(48000, c.gain);
    ASSERT_EQ(buffer.write(std::vector<float>(64, 0.1F)), 64u);
    std::vector<float> out(64);
    buffer.pull(out);
    EXPECT_NEAR(out[10], c.heard, 1e-6) << c.gain;
  }
  PlayerBuffer loud(48000, 4.0);
  ASSERT_EQ(loud.write(std::vector<float>(64, 0.5F)), 64u);
  std::vector<float> out(64);
  loud.pull(out);
  EXPECT_NEAR(out[0], BlockLimiter::kThreshold, 1e-6);  // 2.0 pulled down, not clipped at 1
}

TEST(PlayerBufferPlaying, LastsWhileDecodingGoesOnOrFramesRemainAndEndsOnStop) {
  PlayerBuffer buffer(48000, 1.0);
  EXPECT_TRUE(buffer.playing());
  ASSERT_EQ(buffer.write(std::vector<float>(4, 0.1F)), 4u);
  buffer.finish(std::nullopt);
  EXPECT_TRUE(buffer.playing());  // two frames still to hear
  std::vector<float> out(8);
  // Room for four frames drains the two that are left in one pull. With decoding finished and the
  // queue empty, playing turns false.
  buffer.pull(out);
  EXPECT_FALSE(buffer.playing());

  PlayerBuffer stopped(48000, 1.0);
  stopped.request_stop();
  EXPECT_FALSE(stopped.playing());
  PlayerBuffer failed(48000, 1.0);
  failed.finish("That file can't be decoded.");
  EXPECT_EQ(failed.error(), "That file can't be decoded.");
}

TEST(StereoSpread, MonoDevicesHearTheAverageAndWiderOnesSilenceBeyondTheSecondChannel) {
  const std::vector<float> stereo = {0.2F, 0.4F, -0.2F, 0.0F};
  struct Case {
    std::uint16_t channels;
    std::vector<float> block;
  };
  const Case cases[] = {{1, {0.3F, -0.1F}}, {2, {0.2F, 0.4F, -0.2F, 0.0F}}, {3, {0.2F, 0.4F, 0.0F, -0.2F, 0.0F, 0.0F}}};
  for (const Case& c : cases) {
    // No 9 may survive: on three channels the samples at index 2 and 5 must be written as 0.
    std::vector<float> block(c.block.size(), 9.0F);
    spread_stereo(stereo, block, c.channels, 2);
    for (std::size_t i = 0; i < block.size(); ++i) EXPECT_NEAR(block[i], c.block[i], 1e-7) << c.channels << ":" << i;
  }
  std::vector<float> folded;
  // Channels past the second are dropped, not mixed in: 0.3 and 0.6 leave no trace.
  fold_to_stereo(std::vector<float>{0.1F, 0.2F, 0.3F, 0.4F, 0.5F, 0.6F}, 3, folded);
  EXPECT_EQ(folded, (std::vector<float>{0.1F, 0.2F, 0.4F, 0.5F}));
}

}  // namespace
}  // namespace vorn::playback
