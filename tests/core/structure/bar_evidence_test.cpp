#include "core/structure/bar_evidence.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "tests/support/drum_grooves.hpp"

namespace vorn::structure {
namespace {

TEST(PeakNearBeats, LooksTwoFramesEachSideOfTheBeatsFrame) {
  // Frame f holds f, so the largest value in a window is its last frame.
  std::vector<double> envelope(10);
  for (std::size_t i = 0; i < envelope.size(); ++i) envelope[i] = static_cast<double>(i);
  struct Case {
    double time;
    double want;
  };
  const Case cases[] = {
      {0.0, 2.0},                 // frames 0 to 2
      {0.05, 4.0},                // 2.5 rounds to frame 2: frames 0 to 4
      {0.1, 7.0},   {0.16, 9.0},  // frame 8: the window stops at the last frame
      {-0.05, 0.0}, {0.2, 0.0},   // frame 10 is past the end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(peak_near_beats(envelope, std::vector<double>{c.time}, 2), std::vector<double>{c.want}) << c.time;
  }
  EXPECT_EQ(peak_near_beats({}, std::vector<double>{0.0, 1.0}, 2), (std::vector<double>{0.0, 0.0}));
  EXPECT_TRUE(peak_near_beats(envelope, {}, 2).empty());
  const std::vector<double> nans(5, std::nan(""));
  EXPECT_EQ(peak_near_beats(nans, std::vector<double>{0.04}, 2)[0], -std::numeric_limits<double>::infinity());
}

ChromaFrames chroma_of(std::vector<std::array<double, 12>> frames) {
  ChromaFrames chroma;
  chroma.frames = std::move(frames);
  return chroma;
}

std::array<double, 12> pitch(std::size_t pitch_class) {
  std::array<double, 12> frame{};
  frame[pitch_class] = 1.0;
  return frame;
}

TEST(ChromaChangeAtBeats, MeasuresHowFarThePitchContentMovesAcrossEachBeat) {
  // Pure C for 2 s, then pure G for 2 s.
  std::vector<std::array<double, 12>> frames(40, pitch(0));
  for (std::size_t i = 20; i < 40; ++i) frames[i] = pitch(7);
  const ChromaFrames chroma = chroma_of(frames);
  const std::vector<double> got = chroma_change_at_beats(std::vector<double>{1.0, 1.5, 2.0, 2.5, 5.0}, chroma);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_NEAR(got[0], 0.0, 1e-8);
  EXPECT_NEAR(got[1], 0.0, 1e-8);
  EXPECT_NEAR(got[2], 1.0, 1e-12);  // C before, G after: orthogonal
  EXPECT_NEAR(got[3], 0.0, 1e-8);
  EXPECT_EQ(got[4], 0.0);  // past the last frame both windows are empty
}

TEST(ChromaChangeAtBeats, SilenceOnBothSidesReadsAsFullChange) {
  const ChromaFrames chroma = chroma_of(std::vector<std::array<double, 12>>(30, std::array<double, 12>{}));
  EXPECT_EQ(chroma_change_at_beats(std::vector<double>{1.0}, chroma), std::vector<double>{1.0});
}

TEST(ChromaChangeAtBeats, CloseBeatsStillLookAtOneFrameBefore) {
  // At 10 frames a second, beats 0.05 s apart share a frame; the window before the second is that one frame.
  std::vector<std::array<double, 12>> frames(30, pitch(0));
  frames[10] = pitch(4);
  const std::vector<double> got = chroma_change_at_beats(std::vector<double>{1.0, 1.05, 1.6}, chroma_of(frames));
  // Before: frame 10 alone (E). After: frames 10 to 15, one E and five C; the cosine is 1/√26.
  EXPECT_NEAR(got[1], 1.0 - 1.0 / std::sqrt(26.0), 1e-8);
}

TEST(BarLineEvidence, FormsOnlyTheSequencesOfGroupsThatSound) {
  const test::Groove groove{.bpm = 120.0, .seconds = 8.0, .first_beat = 0.5};
  const std::vector<float> drums = test::drum_groove(groove, 22050);
  const std::vector<float> quiet(drums.size(), 0.001f);
  const std::vector<double> beats = test::groove_beats(groove);
  ChromaFrames chroma = chroma_frames(drums, false);
  const std::span<const float> drum_span(drums);
  const std::span<const float> quiet_span(quiet);

  const BarEvidence with_drums = bar_line_evidence(beats, chroma, std::span(&drum_span, 1), {});
  EXPECT_EQ(with_drums.tonal_change.size(), beats.size());
  ASSERT_TRUE(with_drums.low_onsets);
  ASSERT_TRUE(with_drums.high_onsets);
  EXPECT_EQ(with_drums.low_onsets->size(), beats.size());
  EXPECT_FALSE(with_drums.bass_change);
  // The kick opens every bar: its low band rises more on the bar's first beat than on the snare's second.
  EXPECT_GT((*with_drums.low_onsets)[4], (*with_drums.low_onsets)[5] + 3.0);

  const BarEvidence silent = bar_line_evidence(beats, chroma, std::span(&quiet_span, 1), std::span(&quiet_span, 1));
  EXPECT_FALSE(silent.low_onsets);
  EXPECT_FALSE(silent.high_onsets);
  EXPECT_FALSE(silent.bass_change);

  const BarEvidence with_bass = bar_line_evidence(beats, chroma, {}, std::span(&drum_span, 1));
  ASSERT_TRUE(with_bass.bass_change);
  EXPECT_EQ(with_bass.bass_change->size(), beats.size());
}

}  // namespace
}  // namespace vorn::structure
