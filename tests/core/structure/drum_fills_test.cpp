/*
 * Tests the steps of fill detection one by one and then the whole of drum_fills on synthetic
 * audio. Onset values become hits through onset_threshold and onset_peaks, hits are counted per
 * half bar, and busy_threshold says how many make a half busy. The end-to-end tests render a noisy
 * drum stem with bursts at chosen frames, pass it through stem_levels and expect one code per bar:
 * 0 for no fill, 1 for a fill in the second half, 2 for a whole bar.
 */
#include "core/structure/drum_fills.hpp"

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/structure/numeric.hpp"
#include "core/structure/stem_groups.hpp"

namespace vorn::structure {
namespace {

// A hit reaches the threshold and is not exceeded within 3 frames on either side. Frame 1 can be a
// hit, so near the ends the window is cut short; just the first and last frames are ruled out.
TEST(StructureDrumFills, HitsArePeaksOfTheOnsetsOverSevenFrames) {
  struct Case {
    const char* name;
    std::vector<double> onsets;
    double threshold;
    std::vector<std::size_t> want;
  };
  const std::vector<Case> cases = {
      {"the ends are never hits", {90, 0, 0, 0, 5, 0, 0, 0, 0, 90}, 3.0, {4}},
      {"equal neighbours are both hits", {0, 0, 8, 8, 0, 0, 0}, 3.0, {2, 3}},
      {"a larger value 3 frames on wins", {0, 6, 0, 0, 7, 0, 0, 0}, 3.0, {4}},
      {"4 frames apart both count", {0, 6, 0, 0, 0, 7, 0, 0}, 3.0, {1, 5}},
      {"at the threshold counts", {0, 3, 0, 2.9, 0, 0, 0, 0}, 3.0, {1}},
      {"too short to have a middle", {5, 9}, 3.0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(onset_peaks(c.onsets, c.threshold), c.want) << c.name;
}

TEST(StructureDrumFills, HalfBarsSplitAtTheMiddleWithoutRounding) {
  // Bars of one second (50 frames) from 0.5 s: bar 0 covers frames 25 .. 74, its middle frame 50.
  const std::vector<double> bars = {0.5, 1.5, 2.5};
  // Frames 24 and 125 fall outside both bars. A hit exactly on the middle frame, 50 or 100,
  // belongs to the second half, so bar 0 gets {1, 2} and bar 1, with 100 and 124, gets {0, 2}.
  const std::vector<std::size_t> peaks = {24, 25, 50, 51, 100, 124, 125};
  EXPECT_EQ(half_bar_counts(peaks, bars), (std::vector<HalfBarCounts>{{1, 2}, {0, 2}}));
  // A middle between frames: bar 0.01 s .. 0.05 s has its middle at frame 1.5.
  EXPECT_EQ(half_bar_counts(std::vector<std::size_t>{0, 1, 2}, std::vector<double>{0.01, 0.05}),
            (std::vector<HalfBarCounts>{{1, 1}}));
}

// The threshold is 1.6 times the median count plus 1, and never under 2.6, which is also the
// answer when there are no hits. In the last case, counting the four empty halves would pull the
// median down to 1 and the threshold to 2.6.
TEST(StructureDrumFills, AHalfIsBusyWithClearlyMoreHitsThanUsual) {
  using Counts = std::vector<HalfBarCounts>;
  struct Case {
    Counts counts;
    double want;
  };
  const std::vector<Case> cases = {
      {{}, 2.6},
      {{{0, 0}, {0, 0}}, 2.6},
      {{{1, 1}, {1, 1}}, 1.6 + 1.0},
      {{{2, 2}, {2, 2}}, 4.2},
      {{{3, 3}, {3, 3}}, 1.6 * 3 + 1.0},
      // Empty halves are left out of the median: it is that of 2, 2, 2, 8.
      {{{0, 2}, {0, 2}, {0, 2}, {0, 8}}, 4.2},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(busy_threshold(c.counts), c.want);
}

// A drum stem over `bars` two-second bars starting at 1 s: a quiet hi-hat hiss throughout, and a 10 ms burst at
// each hit, centred on a frame so that each hit is one rise of the onset envelope. `hits(b)` gives the frames of
// bar b's hits counted from its start (100 frames a bar); `gain(b)` scales the whole bar.
template <typename Hits, typename Gain>
std::vector<float> drum_stem(std::size_t bars, Hits hits, Gain gain) {
  const std::size_t start = kAnalysisRate;
  // One second of hiss before the first bar and one after the last leaves room for the burst on
  // frame 0, which begins 110 samples before its bar line.
  std::vector<float> s(start + bars * 2 * kAnalysisRate + kAnalysisRate, 0.0f);
  // The fixed seed gives the same noise sequence for each stem.
  std::mt19937 noise(7);
  std::uniform_real_distribution<float> hiss(-0.01f, 0.01f);
  for (float& x : s) x = hiss(noise);
  for (std::size_t b = 0; b < bars; ++b) {
    for (const std::size_t frame : hits(b)) {
      // Hits are placed in whole frames from the first bar: frame 25 of bar 2 is 225 hops after
      // start.
      const std::size_t centre = start + (b * 100 + frame) * kFrameHop;
      for (std::size_t k = 0; k < 220; ++k) {
        // A half sine that is 0 at the burst's first sample and peaks at k = 110, which is the
        // centre, so the burst swells in without a click of its own.
        const double window = std::sin(3.141592653589793 * static_cast<double>(k) / 220.0);
        s[centre - 110 + k] +=
            static_cast<float>(0.5 * window * std::sin(2 * 3.141592653589793 * 1000.0 * k / 22050.0));
      }
    }
    const std::size_t from = start + b * 2 * kAnalysisRate;
    // Applied after the bursts are added, so hiss and hits change level together and their balance
    // within the bar is kept.
    for (std::size_t i = from; i < from + 2 * kAnalysisRate; ++i) s[i] *= static_cast<float>(gain(b));
  }
  return s;
}

std::vector<double> bar_lines(std::size_t bars) {
  std::vector<double> lines;
  // One line more than there are bars, since the last bar needs an end: 16 bars give 17 lines, 1 s
  // to 33 s.
  for (std::size_t j = 0; j <= bars; ++j) lines.push_back(1.0 + 2.0 * static_cast<double>(j));
  return lines;
}

const std::vector<std::size_t> kBeats = {0, 25, 50, 75};                            // two hits in each half
const std::vector<std::size_t> kFillEnd = {0, 25, 50, 56, 62, 68, 74, 80, 86, 92};  // eight in the second half
// Hits are at least 6 frames apart, wider than the 3-frame reach of onset_peaks, so neighbours do
// not suppress each other.
const std::vector<std::size_t> kFillAll = {0, 6, 12, 18, 24, 30, 36, 42, 50, 56, 62, 68, 74, 80, 86, 92};

std::vector<std::uint8_t> fills_of(const std::vector<float>& drums, std::size_t bars) {
  const std::vector<std::string> roles = {"drums", "bass"};
  const std::vector<float> bass(drums.size(), 0.05f);
  // These spans view drums and bass without copying, so both vectors must live as long as the
  // spans are used. The order matches roles, which makes stem_envelopes[0] the drums.
  const std::vector<std::span<const float>> signals = {drums, bass};
  const StemLevels levels = stem_levels(roles, signals);
  const std::vector<std::span<const float>> drum_signals = {drums};
  const std::vector<double> lines = bar_lines(bars);
  return drum_fills({drum_signals, lines, levels.groups, levels.group_envelopes, levels.stem_envelopes[0].size()});
}

TEST(StructureDrumFills, AFillEndsEveryFourBarPhrase) {
  const auto last_of_phrase = [](std::size_t b) { return b % 4 == 3; };
  struct Case {
    const char* name;
    std::function<std::vector<std::size_t>(std::size_t)> hits;
    std::function<double(std::size_t)> gain;
    std::vector<std::uint8_t> want;
  };
  const auto steady = [](std::size_t) { return 1.0; };
  // In the first case 28 of the 32 halves hold two hits and four hold eight, so the median is 2
  // and the threshold 4.2, which eight hits clear. In the third, a gain of 0.3 lowers bar 11 by
  // about 10.5 dB; it has the same hits as bars 3, 7 and 15, yet is not reported.
  const std::vector<Case> cases = {
      {"a fill in the last bar of each phrase",
       [&](std::size_t b) { return last_of_phrase(b) ? kFillEnd : kBeats; },
       steady,
       {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"a whole bar of fill",
       [](std::size_t b) { return b == 7 ? kFillAll : kBeats; },
       steady,
       {0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a busy bar in a quiet break is no fill",
       [&](std::size_t b) { return last_of_phrase(b) ? kFillEnd : kBeats; },
       [](std::size_t b) { return b == 11 ? 0.3 : 1.0; },
       {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"the same hits in every half bar", [](std::size_t) { return kBeats; }, steady, std::vector<std::uint8_t>(16, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(fills_of(drum_stem(16, c.hits, c.gain), 16), c.want) << c.name;
}

TEST(StructureDrumFills, TooFewBarsOrNoDrumsMakeNoFills) {
  // The fill sits in bar 6 for both lengths, so the number of bars is what changes the result.
  const auto fill_last = [](std::size_t b) { return b == 6 ? kFillEnd : kBeats; };
  const auto steady = [](std::size_t) { return 1.0; };
  EXPECT_EQ(fills_of(drum_stem(7, fill_last, steady), 7), std::vector<std::uint8_t>(7, 0));
  // The eighth bar makes enough.
  const auto eight = fills_of(drum_stem(8, fill_last, steady), 8);
  EXPECT_EQ(eight, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 1, 0}));

  const std::vector<double> lines = bar_lines(12);
  const std::vector<std::string> groups = {"bass"};
  const std::vector<std::vector<double>> envelopes = {std::vector<double>(1500, -20.0)};
  // Without a drum signal the answer still has one entry per bar, all 0, not an empty vector.
  EXPECT_EQ(drum_fills({{}, lines, groups, envelopes, 1500}), std::vector<std::uint8_t>(12, 0));
}

TEST(StructureDrumFills, AHitRisesByAtLeastThreeDb) {
  struct Case {
    const char* name;
    std::vector<double> onsets;
    double want;
  };
  std::vector<double> sharp(100, 0.0);
  // Zeros are left out before ranking. The 95 rises put the percentile at rank 0.85 * 94 = 79.9,
  // between 16 and 17, giving 16.9; with the five zeros counted it would be 16.15.
  for (std::size_t i = 0; i < 100; ++i) sharp[i] = static_cast<double>(i % 20);  // 1 .. 19, five of each
  const std::vector<Case> cases = {
      {"no rise at all", std::vector<double>(50, 0.0), 3.0},
      {"nothing", {}, 3.0},
      {"only small rises", {0, 0.5, 1, 2, 0, 2.5}, 3.0},
      // The 85th percentile of the 95 rises above 0, between ranks 79 and 80: 16.9.
      {"sharp hits raise it", sharp, 16.9},
  };
  for (const auto& c : cases) EXPECT_NEAR(onset_threshold(c.onsets), c.want, 1e-9) << c.name;
}

}  // namespace
}  // namespace vorn::structure
