#include "core/cutdown/render_measures.hpp"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::cutdown {
namespace {

constexpr std::uint32_t kRate = 48000;  // 48 frames a millisecond

std::vector<StereoFrame> silence(double seconds) {
  return std::vector<StereoFrame>(static_cast<std::size_t>(seconds * kRate));
}

// A sine of `amplitude` (450 Hz: whole cycles in every 20 ms block) on both channels over [from, to) seconds of
// `frames`.
void add_sine(std::vector<StereoFrame>& frames, double from, double to, double amplitude, double hz = 450.0) {
  const auto end = std::min(frames.size(), static_cast<std::size_t>(to * kRate));
  for (auto i = static_cast<std::size_t>(from * kRate); i < end; ++i) {
    const auto x =
        static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
    frames[i].left += x;
    frames[i].right += x;
  }
}

// A hit at `at` seconds: a 440 Hz sine decaying by 60 dB in `decay` seconds.
void add_hit(std::vector<StereoFrame>& frames, double at, double amplitude, double decay) {
  const auto start = static_cast<std::size_t>(at * kRate);
  for (std::size_t i = start; i < frames.size(); ++i) {
    const double t = static_cast<double>(i - start) / kRate;
    const auto x =
        static_cast<float>(amplitude * std::pow(10.0, -3.0 * t / decay) * std::sin(2.0 * std::numbers::pi * 440.0 * t));
    frames[i].left += x;
    frames[i].right += x;
  }
}

// Drum sounds held at a level over [from, to) seconds of two seconds: a square wave, so every millisecond peaks at
// it.
struct HeldLayer {
  double from;
  double to;
  float level;
};

std::vector<StereoFrame> held_layers(const std::vector<HeldLayer>& layers) {
  auto stem = silence(2.0);
  for (const HeldLayer& l : layers) {
    for (auto i = static_cast<std::size_t>(std::llround(l.from * kRate));
         i < static_cast<std::size_t>(std::llround(l.to * kRate)); ++i) {
      const float x = i % 2 == 0 ? l.level : -l.level;
      stem[i].left += x;
      stem[i].right += x;
    }
  }
  return stem;
}

TEST(CutdownDrumOnset, TheSharpestDrumHitNearABarLineIsFoundToTheMillisecond) {
  // A click 10 ms after the bar line at 1 s, split over two drum stems: neither alone rises by more than 0.02
  // and the sum finds it; the answer is the millisecond block before the click's, 3 ms earlier still.
  auto kick = silence(2.0);
  auto snare = silence(2.0);
  const auto click = static_cast<std::size_t>(1.010 * kRate) + 5;
  kick[click] = {0.015f, 0.015f};
  snare[click] = {0.015f, 0.015f};
  const std::vector<std::span<const StereoFrame>> drums{kick, snare};
  const std::size_t window_start = static_cast<std::size_t>(0.96 * kRate);
  const std::size_t block_before = (click - window_start) / 48 - 1;
  const double want = static_cast<double>(window_start + block_before * 48) / kRate - 1.0 - 0.003;

  EXPECT_NEAR(drum_onset_offset(drums, kRate, 1.0), want, 1e-9);
  EXPECT_NEAR(drum_onset_offset(drums, kRate, 1.0), 0.006, 1e-9);
  const std::vector<std::span<const StereoFrame>> kick_alone{kick};
  EXPECT_EQ(drum_onset_offset(kick_alone, kRate, 1.0), 0.0);
}

TEST(CutdownDrumOnset, AHitIsCutWhereItsAttackBeginsNotWhereItRisesMostSteeply) {
  // Drum sounds held at a level (a square wave, so every millisecond peaks at it) from a time on. The steepest
  // millisecond rise is at 1.015 s in the first two cases; the cut must still fall before the hit's first
  // millisecond, which a sound ringing on from before the window, above a quarter of the hit, is not.
  struct Case {
    const char* name;
    std::vector<HeldLayer> layers;
    double begins;  // where the hit begins: the cut falls 1 ms + 3 ms before its first loud millisecond
  };
  const std::vector<Case> cases = {
      {"a kick with a crash coming in over it", {{1.000, 1.3, 0.3f}, {1.015, 1.3, 0.5f}}, 1.000},
      {"a crash swelling over a kick", {{1.000, 1.3, 0.05f}, {1.005, 1.3, 0.2f}, {1.015, 1.3, 0.5f}}, 1.005},
      {"a hit over a cymbal ringing from before", {{0.0, 1.3, 0.3f}, {1.010, 1.3, 0.5f}}, 1.010},
      {"a click alone", {{1.010, 1.011, 0.9f}}, 1.010},
  };
  for (const Case& c : cases) {
    const auto stem = held_layers(c.layers);
    const std::vector<std::span<const StereoFrame>> drums{stem};
    EXPECT_NEAR(drum_onset_offset(drums, kRate, 1.0), c.begins - 0.001 - 1.0 - 0.003, 1e-9) << c.name;
    const auto begins = drum_attack_start(drums, kRate, 1.0);
    ASSERT_TRUE(begins) << c.name;
    EXPECT_NEAR(*begins, c.begins - 0.001, 1e-9) << c.name;
  }
}

TEST(CutdownDrumOnset, AHitWhoseBodyDipsIsCutBeforeItsFirstCycleWhereverTheBarLineIsHeard) {
  // A kick whose body drops to a tenth between its cycles (1.008-1.010 s) with a ride coming in over it at
  // 1.020 s, the steepest rise; and a kick whose cycles fall silent for 2 ms apart, its third cycle the loudest.
  // Heard bar lines a few milliseconds either side of the hit must all find where it begins, within the
  // millisecond before it, whatever the millisecond grid the window lays over it.
  struct Case {
    const char* name;
    std::vector<HeldLayer> layers;
  };
  const std::vector<Case> cases = {
      {"a kick dipping under a ride",
       {{1.000, 1.3, 0.03f}, {1.000, 1.008, 0.27f}, {1.010, 1.3, 0.27f}, {1.020, 1.3, 0.5f}}},
      {"a kick's cycles", {{1.000, 1.008, 0.3f}, {1.010, 1.018, 0.3f}, {1.020, 1.3, 0.6f}}},
  };
  for (const Case& c : cases) {
    const auto stem = held_layers(c.layers);
    const std::vector<std::span<const StereoFrame>> drums{stem};
    for (const double line : {0.9937, 0.997, 1.0, 1.0021, 1.0055, 1.0094}) {
      const auto begins = drum_attack_start(drums, kRate, line);
      ASSERT_TRUE(begins) << c.name << " heard at " << line;
      EXPECT_LE(*begins, 1.000) << c.name << " heard at " << line;
      EXPECT_GE(*begins, 0.998) << c.name << " heard at " << line;
    }
  }
}

TEST(CutdownDrumOnset, IsZeroWithoutDrumsOrWhereTheWindowLeavesTheFirstDrumStem) {
  auto kick = silence(1.0);
  kick[static_cast<std::size_t>(0.02 * kRate)] = {1.0f, 1.0f};
  kick[static_cast<std::size_t>(0.98 * kRate)] = {1.0f, 1.0f};
  const std::vector<std::span<const StereoFrame>> drums{kick};
  EXPECT_EQ(drum_onset_offset({}, kRate, 0.5), 0.0);
  EXPECT_EQ(drum_onset_offset(drums, kRate, 0.03), 0.0);  // less than 40 ms from the start
  EXPECT_EQ(drum_onset_offset(drums, kRate, 0.97), 0.0);  // the window ends past the stem
  EXPECT_NE(drum_onset_offset(drums, kRate, 0.95), 0.0);
}

TEST(CutdownBlockLevels, WholeBlocksOnlyAsPowerLevels) {
  std::vector<float> mono(10, 1.0f);
  mono[4] = 0.0f;
  mono[5] = 0.0f;
  mono[6] = 0.0f;
  mono[7] = 0.0f;
  const auto levels = block_power_db(mono, 4);
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_NEAR(levels[0], 0.0, 1e-9);
  EXPECT_NEAR(levels[1], -120.0, 1e-9);
}

struct ThresholdCase {
  std::string name;
  double amplitude;  // of a sine over the whole stem
  double want;
};

class CutdownActivityThreshold : public testing::TestWithParam<ThresholdCase> {};

TEST_P(CutdownActivityThreshold, Is30DecibelsBelowTheLoudLevelButNeverBelowMinus60) {
  auto stem = silence(2.0);
  add_sine(stem, 0.0, 2.0, GetParam().amplitude);
  EXPECT_NEAR(activity_threshold_db(mono_mixdown(stem), kRate), GetParam().want, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Levels, CutdownActivityThreshold,
                         testing::Values(ThresholdCase{"Silent", 0.0, -60.0},
                                         // A sine's power is half its amplitude squared: -3.01 dB at full scale.
                                         ThresholdCase{"FullScale", 1.0, -3.0103 - 30.0},
                                         ThresholdCase{"Quiet", 0.01, -60.0}),
                         [](const auto& info) { return info.param.name; });

TEST(CutdownActivityThreshold, QuietStretchesDoNotLowerTheLoudLevel) {
  // A quarter of the stem loud, the rest silent: the silent blocks are left out, so the threshold follows the loud.
  auto stem = silence(4.0);
  add_sine(stem, 0.0, 1.0, 1.0);
  EXPECT_NEAR(activity_threshold_db(mono_mixdown(stem), kRate), -33.01, 0.01);
}

TEST(CutdownEndFade, FadesOnlyTheRangeFromItsStartTowardsMinus48Decibels) {
  std::vector<float> gains(12, 0.5f);
  end_fade(gains, 2, 10);
  EXPECT_EQ(gains[0], 0.5f);
  EXPECT_EQ(gains[1], 0.5f);
  EXPECT_FLOAT_EQ(gains[2], 0.5f);
  // Half way the curve is cos(π/4) × 10^(-24/20).
  EXPECT_NEAR(gains[6], 0.5 * std::cos(std::numbers::pi / 4) * std::pow(10.0, -24.0 / 20.0), 1e-7);
  for (std::size_t i = 3; i < 10; ++i) EXPECT_LT(gains[i], gains[i - 1]);
  EXPECT_EQ(gains[10], 0.5f);
  EXPECT_EQ(gains[11], 0.5f);

  auto untouched = gains;
  end_fade(untouched, 5, 5);
  EXPECT_EQ(untouched, gains);
  EXPECT_EQ(end_fade_gain(0, 0), 1.0);
}

TEST(CutdownMonoMixdown, IsMadeOnceOnFirstNeed) {
  const std::vector<StereoFrame> stem{{1.0f, 0.0f}, {0.25f, 0.75f}, {-1.0f, 1.0f}};
  LazyMonoMixdown mono(stem);
  const auto first = mono.samples();
  EXPECT_EQ(std::vector<float>(first.begin(), first.end()), (std::vector<float>{0.5f, 0.5f, 0.0f}));
  EXPECT_EQ(mono.samples().data(), first.data());
}

struct RingingCase {
  std::string name;
  std::vector<StereoFrame> stem;
  double cut;
  double want;
};

std::vector<RingingCase> ringing_cases() {
  std::vector<RingingCase> cases;
  auto held = silence(3.0);
  add_sine(held, 0.0, 3.0, 0.5);
  cases.push_back({"HeldNote", held, 1.0, 0.0});
  // A hit at 0.9 s decaying by 60 dB in 0.4 s: more than 3 dB down 50 ms after a cut at 1 s, then a hit 6 dB
  // louder than the 20 ms before the cut lands 200 ms after it.
  auto hits = silence(3.0);
  add_hit(hits, 0.9, 0.5, 0.4);
  add_hit(hits, 1.2, 1.0, 0.4);
  cases.push_back({"DecayUntilTheNextHit", hits, 1.0, 0.2});
  auto lone = silence(3.0);
  add_hit(lone, 0.9, 0.5, 0.4);
  cases.push_back({"DecayWithNothingAfter", lone, 1.0, 0.6});
  // Near the end the window is cut short.
  auto late = silence(1.3);
  add_hit(late, 0.9, 0.5, 0.4);
  cases.push_back({"DecayIntoTheEnd", late, 1.0, 0.3});
  cases.push_back({"Silence", silence(3.0), 1.0, 0.0});
  cases.push_back({"CutAtTheStart", held, 0.0, 0.0});
  return cases;
}

class CutdownRingingTail : public testing::TestWithParam<RingingCase> {};

TEST_P(CutdownRingingTail, IsHowLongTheSoundRingsAfterTheCutUntilTheNextAttack) {
  const auto& c = GetParam();
  EXPECT_NEAR(ringing_tail_at_cut(c.stem, kRate, c.cut), c.want, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutdownRingingTail, testing::ValuesIn(ringing_cases()),
                         [](const auto& info) { return info.param.name; });

struct TailCase {
  std::string name;
  double incoming_amplitude;  // of a sine over 1 s to 2 s
  double tail_amplitude;      // of a sine over 0 s to 1 s, whose last 0.2 s is the tail
  double tail_seconds;
  bool want;
};

class CutdownCarriedTail : public testing::TestWithParam<TailCase> {};

TEST_P(CutdownCarriedTail, IsCarriedOnlyWhenAtLeast6DecibelsLouderThanWhatComesIn) {
  const auto& c = GetParam();
  auto stem = silence(2.0);
  add_sine(stem, 0.0, 1.0, c.tail_amplitude);
  add_sine(stem, 1.0, 2.0, c.incoming_amplitude);
  const auto incoming = static_cast<std::int64_t>(1.0 * kRate);
  const auto outgoing = static_cast<std::int64_t>(0.8 * kRate);
  EXPECT_EQ(tail_outweighs_incoming(stem, kRate, incoming, outgoing, c.tail_seconds), c.want);
}

INSTANTIATE_TEST_SUITE_P(Levels, CutdownCarriedTail,
                         testing::Values(TailCase{"OverSilence", 0.0, 1e-8, 0.2,
                                                  true},  // -180 dB in, about -163 dB tail
                                         TailCase{"EqualLevels", 0.5, 0.5, 0.2, false},
                                         TailCase{"FiveDecibelsLouder", 0.5, 0.5 * 1.778, 0.2, false},
                                         TailCase{"SevenDecibelsLouder", 0.5, 0.5 * 2.239, 0.2, true},
                                         TailCase{"ShorterThanAFrame", 0.0, 0.5, 0.5 / kRate, false}),
                         [](const auto& info) { return info.param.name; });

TEST(CutdownCarriedTail, StretchesPastTheEndsAreCutOrEmpty) {
  auto stem = silence(1.0);
  add_sine(stem, 0.0, 1.0, 0.5);
  // An incoming stretch from before the first frame is measured from there; a tail past the end is empty (-156 dB)
  // and loses to any incoming level but silence.
  EXPECT_FALSE(tail_outweighs_incoming(stem, kRate, -100, 2 * kRate, 0.1));
  EXPECT_TRUE(tail_outweighs_incoming(silence(1.0), kRate, -100, 2 * kRate, 0.1));
}

TEST(CutdownLeadAtCut, SoundsWhenLoudInTheLast20MillisecondsBeforeTheCut) {
  auto sung = silence(6.0);
  add_sine(sung, 0.0, 3.0, 0.5);
  auto stopped = silence(6.0);
  add_sine(stopped, 0.0, 2.98, 0.5);
  // Above a low threshold but much quieter than the lead's usual level in the 4 s around the cut.
  auto faded = silence(6.0);
  add_sine(faded, 0.0, 2.9, 0.5);
  add_sine(faded, 2.9, 3.0, 0.01);
  auto opening = silence(6.0);
  add_sine(opening, 0.0, 1.0, 0.5);
  const double threshold = -40.0;

  EXPECT_TRUE(lead_sounding_at_cut(mono_mixdown(sung), kRate, threshold, 3.0));
  EXPECT_FALSE(lead_sounding_at_cut(mono_mixdown(stopped), kRate, threshold, 3.0));
  EXPECT_FALSE(lead_sounding_at_cut(mono_mixdown(faded), kRate, -60.0, 3.0));
  EXPECT_FALSE(lead_sounding_at_cut(mono_mixdown(sung), kRate, 0.0, 3.0));  // below its threshold
  // Within 2 s of the start the window starts at frame 0.
  EXPECT_TRUE(lead_sounding_at_cut(mono_mixdown(opening), kRate, threshold, 0.5));
  EXPECT_FALSE(lead_sounding_at_cut(mono_mixdown(opening), kRate, threshold, 0.0));
}

}  // namespace
}  // namespace vorn::cutdown
