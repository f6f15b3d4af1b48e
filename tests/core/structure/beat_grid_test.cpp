#include "core/structure/beat_grid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/support/beat_logits.hpp"

namespace vorn::structure {
namespace {

TEST(BeatPeriod, FromTheIntervalsNearTheHistogramsPeak) {
  struct Case {
    const char* what;
    std::vector<double> beats;
    std::optional<double> want;
  };
  // Alternating 0.45 and 0.9 s intervals: the heavier 0.9 s would be the period, and the intervals near half
  // of it carry more than a quarter of the weight, so it halves.
  std::vector<double> slow_with_halves = {0.0};
  for (int i = 0; i < 24; ++i) slow_with_halves.push_back(slow_with_halves.back() + (i % 2 == 0 ? 0.45 : 0.9));
  // 0.2 s beats (too fast) with a few 0.4 s intervals among them.
  std::vector<double> fast_with_doubles = {0.0};
  for (int i = 0; i < 30; ++i) fast_with_doubles.push_back(fast_with_doubles.back() + (i % 4 == 0 ? 0.44 : 0.22));
  const Case cases[] = {
      {"steady 0.5 s", test::even_beats(0.0, 0.5, 20), 0.5},
      {"steady 0.9 s stays", test::even_beats(0.0, 0.9, 20), 0.9},
      {"seven intervals", test::even_beats(0.0, 0.5, 8), std::nullopt},
      {"intervals out of range", test::even_beats(0.0, 2.5, 20), std::nullopt},
      {"slow with halves", slow_with_halves, 0.45},
      {"fast with doubles", fast_with_doubles, 0.44},
  };
  for (const auto& c : cases) {
    const auto got = beat_period(c.beats);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (got) EXPECT_NEAR(*got, *c.want, 1e-9) << c.what;
  }
}

TEST(IntervalsNear, KeepsThoseWithinTheToleranceInOrder) {
  // 0.54 is 8 % above 0.5 exactly: not within.
  const std::vector<double> intervals = {0.5, 0.53, 0.54, 0.47, 0.6, 0.25};
  EXPECT_EQ(intervals_near(intervals, 0.5, std::log2(1.08)), (std::vector<double>{0.5, 0.53, 0.47}));
}

// Logits for beats at `times` over `seconds`.
std::vector<float> logits_for(const std::vector<double>& times, double seconds) {
  return test::logits_with_peaks(static_cast<std::size_t>(seconds * 50.0) + 1, times);
}

TEST(RegularBeatGrid, FillsMissedBeatsAndIgnoresStrayOnes) {
  // 0.5 s beats from 1.0 to 20.5 s; the model misses three and hears two strays.
  const std::vector<double> truth = test::even_beats(1.0, 0.5, 40);
  std::vector<double> heard;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    if (i != 10 && i != 11 && i != 25) heard.push_back(truth[i]);
  }
  heard.push_back(7.26);
  heard.push_back(15.2);
  std::sort(heard.begin(), heard.end());
  const std::vector<float> logits = logits_for(heard, 22.0);
  const auto grid = regular_beat_grid(heard, logits, 1.0, 20.5, {});
  ASSERT_TRUE(grid);
  ASSERT_EQ(grid->times.size(), truth.size());
  for (std::size_t i = 0; i < truth.size(); ++i) EXPECT_NEAR(grid->times[i], truth[i], 1e-6) << i;
  EXPECT_EQ(std::count(grid->filled.begin(), grid->filled.end(), std::uint8_t{1}), 3);
  EXPECT_EQ(grid->filled[10], 1);
}

TEST(RegularBeatGrid, StopsAQuarterPeriodBeyondTheMusicAndNeverBeforeZero) {
  // Model beats from 2.0 to 11.5 s at 0.5 s; the walk extends them across the music span with predictions.
  const std::vector<double> heard = test::even_beats(2.0, 0.5, 20);
  const std::vector<float> logits = logits_for(heard, 22.0);
  struct Limit {
    double music_start;
    double music_end;
    double first;
    double last;
  };
  const Limit limits[] = {
      {0.0, 14.0, 0.0, 14.0},   // the walk back stops before 0 s
      {0.9, 14.0, 1.0, 14.0},   // 0.5 lies 0.4 s before the start
      {0.8, 14.1, 1.0, 14.0},   // 0.5 lies 0.3 s before the start: beyond a quarter period
      {0.6, 14.13, 0.5, 14.0},  // 0.5 lies 0.1 s before it; 14.5 is 0.37 s past the end
  };
  for (const auto& c : limits) {
    const auto grid = regular_beat_grid(heard, logits, c.music_start, c.music_end, {});
    ASSERT_TRUE(grid) << c.music_start;
    EXPECT_NEAR(grid->times.front(), c.first, 1e-6) << c.music_start;
    EXPECT_NEAR(grid->times.back(), c.last, 1e-6) << c.music_end;
  }
}

TEST(RegularBeatGrid, FollowsASuddenChangeOfTempoOnEitherSideOfTheSteadiestRun) {
  // Songs that jump from one tempo to another at a bar line, the model hearing every beat: the walk starts in the
  // longer section and must cross into the other without leaving beats between the real ones.
  struct Case {
    const char* what;
    double first_period;
    std::size_t first_beats;
    double second_period;
    std::size_t second_beats;
  };
  const Case cases[] = {
      {"92 then 124 BPM, the walk crosses backwards", 60.0 / 92.0, 112, 60.0 / 124.0, 120},
      {"124 then 92 BPM, the walk crosses forwards", 60.0 / 124.0, 120, 60.0 / 92.0, 112},
      {"92 then 124 BPM, the walk crosses forwards", 60.0 / 92.0, 128, 60.0 / 124.0, 96},
      {"a slide of a tenth, 120 to 132 BPM", 0.5, 96, 60.0 / 132.0, 64},
  };
  for (const auto& c : cases) {
    std::vector<double> truth = test::even_beats(1.0, c.first_period, c.first_beats);
    const std::vector<double> second =
        test::even_beats(truth.back() + c.second_period, c.second_period, c.second_beats);
    truth.insert(truth.end(), second.begin(), second.end());
    const double end = truth.back() + 0.1;
    const auto grid = regular_beat_grid(truth, logits_for(truth, end + 1.0), 1.0, end, {});
    ASSERT_TRUE(grid) << c.what;
    ASSERT_EQ(grid->times.size(), truth.size()) << c.what;
    for (std::size_t i = 0; i < truth.size(); ++i)
      ASSERT_NEAR(grid->times[i], truth[i], 1e-6) << c.what << ", beat " << i;
  }
}

TEST(RegularBeatGrid, KeepsEveryBeatOfAPlayerWhoPushesTheTempo) {
  // A drummer easing from 100 to 112 BPM over 160 beats, each beat up to 8 ms off, the model missing every
  // seventh: the walk follows without taking back beats it had right, and fills the missed ones near their place.
  std::vector<double> truth = {1.0};
  for (std::size_t i = 1; i < 160; ++i) {
    const double bpm = 100.0 + 12.0 * static_cast<double>(i) / 160.0;
    truth.push_back(truth.back() + 60.0 / bpm);
  }
  std::vector<double> played;
  std::vector<double> heard;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    played.push_back(truth[i] + 0.008 * std::sin(static_cast<double>(i) * 2.3));
    if (i % 7 != 3) heard.push_back(played.back());
  }
  const double end = played.back() + 0.1;
  const auto grid = regular_beat_grid(heard, logits_for(heard, end + 1.0), 1.0, end, {});
  ASSERT_TRUE(grid);
  ASSERT_EQ(grid->times.size(), played.size());
  for (std::size_t i = 0; i < played.size(); ++i) {
    if (i % 7 != 3) {
      EXPECT_NEAR(grid->times[i], played[i], 1e-6) << i;
    } else {
      EXPECT_NEAR(grid->times[i], played[i], 0.03) << i;
    }
  }
}

TEST(RegularBeatGrid, NoneWithTooFewBeatsOrTooLittleEvidence) {
  const std::vector<double> fifteen = test::even_beats(1.0, 0.5, 15);
  EXPECT_FALSE(regular_beat_grid(fifteen, logits_for(fifteen, 10.0), 1.0, 8.0, {}));
  // Sixteen beats at the start of a long song: most grid beats would be predictions.
  const std::vector<double> sixteen = test::even_beats(1.0, 0.5, 16);
  EXPECT_FALSE(regular_beat_grid(sixteen, logits_for(sixteen, 40.0), 1.0, 38.0, {}));
}

TEST(RegularBeatGrid, SnapsToActivationPeaksTheBeatPickerDidNotReport) {
  // Beats every 0.5 s, but the model's logits at 6.0 s and 6.5 s peak only at −1 (above −2, below 0): the walk
  // takes them as evidence, not as predictions.
  const std::vector<double> truth = test::even_beats(1.0, 0.5, 30);
  std::vector<double> heard;
  for (const double t : truth) {
    if (t != 6.0 && t != 6.5) heard.push_back(t);
  }
  std::vector<float> logits = logits_for(heard, 17.0);
  logits[300] = -1.0f;
  logits[325] = -1.0f;
  const auto grid = regular_beat_grid(heard, logits, 1.0, 15.5, {});
  ASSERT_TRUE(grid);
  ASSERT_EQ(grid->times.size(), truth.size());
  EXPECT_EQ(std::count(grid->filled.begin(), grid->filled.end(), std::uint8_t{1}), 0);
}

// A click train: a short burst of 1.0 at each time, silence between.
std::vector<float> clicks(const std::vector<double>& times, double seconds) {
  std::vector<float> out(static_cast<std::size_t>(seconds * 22050.0), 0.0f);
  for (const double t : times) {
    const auto at = static_cast<std::size_t>(std::llround(t * 22050.0));
    for (std::size_t i = at; i < at + 200 && i < out.size(); ++i) out[i] = 1.0f;
  }
  return out;
}

TEST(RegularBeatGrid, MovesAStraightGridOntoTheDrumAttacks) {
  // The model hears every beat 20 ms late; the drums play on time.
  const std::vector<double> truth = test::even_beats(1.0, 0.5, 40);
  std::vector<double> late;
  for (const double t : truth) late.push_back(t + 0.02);
  const std::vector<float> logits = logits_for(late, 22.0);
  const std::vector<float> drums = clicks(truth, 22.0);
  const auto aligned = regular_beat_grid(late, logits, 1.0, 20.5, drums);
  ASSERT_TRUE(aligned);
  ASSERT_EQ(aligned->times.size(), truth.size());
  // The attack is found to the millisecond block: up to 2 ms early.
  for (std::size_t i = 0; i < truth.size(); ++i) EXPECT_NEAR(aligned->times[i], truth[i] - 0.001, 0.0015) << i;

  // Drums whose attacks scatter by ±15 ms around the beats leave the grid where the line put it.
  std::vector<double> scattered;
  for (std::size_t i = 0; i < truth.size(); ++i) scattered.push_back(truth[i] + (i % 2 == 0 ? 0.015 : -0.015));
  const auto left = regular_beat_grid(late, logits, 1.0, 20.5, clicks(scattered, 22.0));
  ASSERT_TRUE(left);
  for (std::size_t i = 0; i < late.size(); ++i) EXPECT_NEAR(left->times[i], late[i], 1e-6) << i;
}

TEST(DrumOffsets, TheAttackRelativeToEachTimeWhereTheWindowFits) {
  const std::vector<float> drums = clicks({1.0, 2.01}, 3.0);
  const std::vector<double> got = drum_offsets(std::vector<double>{0.02, 1.0, 2.0, 2.98}, drums);
  ASSERT_EQ(got.size(), 2u);  // 0.02 s starts before the signal, 2.98 s runs past it
  // To the millisecond block: the start of the block before the one the click starts in.
  EXPECT_NEAR(got[0], -0.001, 0.0015);
  EXPECT_NEAR(got[1], 0.009, 0.0015);
}

TEST(FilledBeatGrid, FillsWideGapsAndExtendsTheEnds) {
  struct Case {
    const char* what;
    std::vector<double> beats;
    double music_start;
    double music_end;
    std::vector<double> want;
    std::vector<std::uint8_t> filled;
  };
  const Case cases[] = {
      {"three beats pass", {1.0, 1.5, 2.5}, 0.0, 10.0, {1.0, 1.5, 2.5}, {0, 0, 0}},
      {"a gap of 2.4 intervals gets one beat",
       {2.0, 2.5, 3.0, 4.2, 4.7},
       2.0,
       4.7,
       {2.0, 2.5, 3.0, 3.6, 4.2, 4.7},
       {0, 0, 0, 1, 0, 0}},
      {"a gap of 1.6 intervals stays", {2.0, 2.5, 3.0, 3.8, 4.3}, 2.0, 4.3, {2.0, 2.5, 3.0, 3.8, 4.3}, {0, 0, 0, 0, 0}},
      {"the ends reach the music span",
       {2.0, 2.5, 3.0, 3.5},
       0.9,
       4.6,
       {1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5},
       {1, 1, 0, 0, 0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    const BeatGrid grid = filled_beat_grid(c.beats, c.music_start, c.music_end);
    ASSERT_EQ(grid.times.size(), c.want.size()) << c.what;
    for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_NEAR(grid.times[i], c.want[i], 1e-9) << c.what << " " << i;
    EXPECT_EQ(grid.filled, c.filled) << c.what;
  }
}

TEST(FitBeatLine, NeedsSixteenBeatsOnEvidence) {
  BeatGrid grid;
  grid.times = test::even_beats(1.0, 0.5, 20);
  grid.filled.assign(20, 0);
  for (std::size_t i = 0; i < 5; ++i) grid.filled[i] = 1;
  EXPECT_FALSE(fit_beat_line(grid));
  grid.filled[0] = 0;
  const auto fit = fit_beat_line(grid);
  ASSERT_TRUE(fit);
  EXPECT_NEAR(fit->slope, 0.5, 1e-12);
  EXPECT_NEAR(fit->intercept, 1.0, 1e-12);
  EXPECT_NEAR(fit->rms, 0.0, 1e-12);
}

}  // namespace
}  // namespace vorn::structure
