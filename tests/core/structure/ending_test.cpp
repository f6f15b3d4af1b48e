#include "core/structure/ending.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vorn::structure {
namespace {

// Bar levels that climb by 1 dB a bar to -10 dB at `first`, then fall by `step` dB a bar to the last bar.
std::vector<double> climb_then_fall(std::size_t bars, std::size_t first, double step) {
  std::vector<double> db(bars);
  for (std::size_t b = 0; b < bars; ++b) {
    db[b] = b <= first ? -10.0 - static_cast<double>(first - b) : -10.0 - step * static_cast<double>(b - first);
  }
  return db;
}

// What the fade needs: bar levels, the groups playing in every bar, and a mix that never gives a hit.
struct FadeSong {
  std::vector<double> bar_db;
  std::vector<std::vector<std::uint8_t>> active;
  std::vector<std::vector<double>> group_db;  // every group 10 dB under the mix
  std::size_t intro_bar = 0;
  std::vector<double> bars;
  std::vector<double> mix;
  std::vector<SectionSpan> spans;

  explicit FadeSong(std::vector<double> levels) : bar_db(std::move(levels)) {
    active.assign(bar_db.size(), {1, 1, 1, 1, 1});
    for (const double db : bar_db) group_db.push_back(std::vector<double>(5, db - 10.0));
    for (std::size_t b = 0; b <= bar_db.size(); ++b) bars.push_back(2.0 * static_cast<double>(b));
    mix.assign(bar_db.size() * 100, -20.0);
    spans = {{0, bar_db.size()}};
  }

  EndingSummary ending() const {
    static const std::vector<std::string> groups = {"drums", "bass", "keys", "pads", "vocal"};
    return find_ending({.spans = spans,
                        .bar_db = bar_db,
                        .groups = groups,
                        .active = active,
                        .group_envelopes = {},
                        .group_db = group_db,
                        .intro_bar = intro_bar,
                        .bars = bars,
                        .mix_envelope = mix,
                        .loud_db = -20.0,
                        .music_end = static_cast<double>(mix.size() - 1) / 50.0,
                        .duration = static_cast<double>(mix.size()) / 50.0});
  }
};

TEST(Ending, ASteadyFallOverTheLastBarsFadesOutFromItsFirstBar) {
  struct Case {
    const char* what;
    FadeSong song;
    std::optional<std::uint64_t> fade_bar;
  };
  auto louder_by = [](double db) {
    FadeSong s(climb_then_fall(16, 7, 2.5));
    s.bar_db[11] = s.bar_db[10] + db;
    return s;
  };
  auto groups_left = [](std::size_t still) {
    FadeSong s(climb_then_fall(16, 7, 2.5));
    // A group that stops has no level left either.
    for (std::size_t g = still; g < 5; ++g) s.active[14][g] = 0, s.group_db[14][g] = -117.0;
    return s;
  };
  auto from_intro = [](std::size_t intro) {
    FadeSong s(climb_then_fall(16, 7, 2.5));
    s.intro_bar = intro;
    return s;
  };
  auto sudden_drop = [] {
    std::vector<double> db = climb_then_fall(16, 10, 0.0);
    db[15] = -22.0;
    return FadeSong(db);
  };
  // A fader pulled over the last `fading` bars of a section that holds its level within 0.4 dB:
  // the steps of a linear fall in dB, the first smaller as its bar is still loud at its start, and every group
  // under its activity floor at the second-to-last bar though its balance with the mix is kept.
  auto fader = [](std::size_t fading, double per_bar, std::size_t stopped) {
    std::vector<double> db = climb_then_fall(16, 9, 0.0);
    for (std::size_t b = 10; b < 16; ++b) db[b] = -10.0 + (b % 2 == 0 ? 0.2 : -0.2);
    const std::size_t start = 16 - fading;
    db[start] = db[start - 1] - per_bar / 3;
    for (std::size_t b = start + 1; b < 16; ++b) db[b] = db[b - 1] - per_bar;
    FadeSong s(db);
    for (std::size_t b = 0; b < 16; ++b)
      for (std::size_t g = 0; g < 5; ++g) s.group_db[b][g] = db[b] - 10.0 - (g < stopped && b >= start ? 80 : 0);
    s.active[14] = {0, 0, 0, 0, 0};
    return s;
  };
  // The same fader over an outro that starts 3.5 dB under the chorus before it, where three of the five groups
  // stopped playing: they stopped before the fader came down, so the fade is judged from where it falls.
  auto thinned_outro = [&fader] {
    FadeSong s = fader(3, 20.0, 0);
    for (std::size_t b = 8; b < 10; ++b) s.bar_db[b] = s.bar_db[10] + 3.5;
    for (std::size_t b = 0; b < 16; ++b) {
      for (std::size_t g = 2; g < 5; ++g) {
        if (b < 10) continue;
        s.active[b][g] = 0;
        s.group_db[b][g] = -117.0;
      }
    }
    return s;
  };
  const Case cases[] = {
      {"a fader over 3 bars of 20 dB", fader(3, 20.0, 0), 12},
      {"a fader over 5 bars of 12 dB", fader(5, 12.0, 0), 10},
      {"a fader over 3 bars as two of five groups stop", fader(3, 20.0, 2), 12},
      {"a fader over 3 bars as three of five groups stop", fader(3, 20.0, 3), std::nullopt},
      {"one sudden drop of 20 dB after flat bars", fader(1, 60.0, 0), std::nullopt},
      {"a fader over an outro the band thinned, a step under the chorus before it", thinned_outro(), 12},
      {"2.5 dB a bar over 8 bars", FadeSong(climb_then_fall(16, 7, 2.5)), 7},
      {"a fall longer than the last 12 bars", FadeSong(climb_then_fall(24, 3, 2.0)), 12},
      {"one bar 0.6 dB louder ends the run", louder_by(0.6), 11},
      {"one bar 0.5 dB louder does not", louder_by(0.5), 7},
      {"a fall of 10 dB over five bars", FadeSong(climb_then_fall(12, 7, 2.5)), 7},
      {"a fall of 9.9 dB", FadeSong(climb_then_fall(12, 7, 2.475)), std::nullopt},
      {"a run of four bars", FadeSong(climb_then_fall(12, 8, 4.0)), std::nullopt},
      {"three of five groups still playing", groups_left(3), 7},
      {"two of five groups still playing", groups_left(2), std::nullopt},
      {"one sudden drop after flat bars", sudden_drop(), std::nullopt},
      {"six bars from the intro", from_intro(10), 10},
      {"five bars from the intro", from_intro(11), std::nullopt},
  };
  for (const auto& c : cases) {
    const Ending e = c.song.ending().ending;
    EXPECT_EQ(e.fade_bar, c.fade_bar) << c.what;
    if (c.fade_bar) {
      EXPECT_EQ(e.kind, "fades out") << c.what;
      EXPECT_EQ(e.say, "fades out: cutdowns end on a button");
      EXPECT_FALSE(e.hit || e.hit_bar || e.tail || e.end) << c.what;
    } else {
      EXPECT_NE(e.kind, "fades out") << c.what;
      EXPECT_TRUE(e.hit && e.hit_bar && e.tail && e.end) << c.what;
    }
  }
}

TEST(Ending, NoGroupPlayingAtTheStartOfTheFallIsNoFade) {
  FadeSong song(climb_then_fall(16, 7, 2.5));
  song.active[7] = {0, 0, 0, 0, 0};
  EXPECT_FALSE(song.ending().ending.fade_bar);
}

// A mix envelope on the 50-a-second grid: a quiet bed that ripples by 1 dB (so that the rises have a typical size
// of 1 dB), a hit at `hit` frames that jumps to 0 dB, and after it whatever `after` gives for the frame's distance
// from the hit.
template <class After>
std::vector<double> hit_envelope(std::size_t frames, std::size_t hit, After after) {
  std::vector<double> db(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    db[i] = i < hit ? -60.0 - static_cast<double>(i % 2) : after(i - hit);
  }
  return db;
}

struct HitSong {
  explicit HitSong(std::vector<double> envelope) : mix(std::move(envelope)) {}

  std::vector<double> mix;
  std::vector<std::string> groups;
  std::vector<std::vector<double>> group_envelopes;  // one per group
  std::vector<double> bars = {0.0, 2.0, 4.0, 6.0, 8.0};
  std::optional<double> duration;  // the envelope's frames / 50 unless given

  double music_end() const {
    std::size_t last = 0;
    for (std::size_t i = 0; i < mix.size(); ++i) {
      if (mix[i] > -50.0) last = i;
    }
    return static_cast<double>(last) / 50.0;
  }

  Ending ending() const {
    const std::vector<SectionSpan> spans = {{0, bars.size() - 1}};
    const std::vector<double> bar_db(bars.size() - 1, -10.0);
    const std::vector<std::vector<std::uint8_t>> active(bar_db.size(), std::vector<std::uint8_t>(groups.size(), 1));
    return find_ending({.spans = spans,
                        .bar_db = bar_db,
                        .groups = groups,
                        .active = active,
                        .group_envelopes = group_envelopes,
                        .intro_bar = 0,
                        .bars = bars,
                        .mix_envelope = mix,
                        .loud_db = 0.0,
                        .music_end = music_end(),
                        .duration = duration.value_or(static_cast<double>(mix.size()) / 50.0)})
        .ending;
  }
};

TEST(Ending, ALastChordThatRingsDownIsARealEnding) {
  // 0 dB at the hit (frame 100, 2 s), falling 1 dB a frame: the last frame within 60 dB is 59 frames on.
  HitSong song{hit_envelope(300, 100, [](std::size_t k) { return -static_cast<double>(k); })};
  const Ending e = song.ending();
  EXPECT_EQ(e.kind, "real ending");
  EXPECT_EQ(e.say, "real ending");
  EXPECT_FALSE(e.fade_bar);
  EXPECT_EQ(e.hit, 2.0);
  EXPECT_EQ(e.hit_bar, 1u);
  EXPECT_EQ(e.end, 3.2);
  EXPECT_EQ(e.tail, 1.2);
}

TEST(Ending, TheSoundEndsNoLaterThanTheAudio) {
  // Still ringing at the last frame (2.98 s), but too quiet to count as a stop; the audio ends at 2.99 s.
  HitSong song{hit_envelope(150, 100, [](std::size_t k) {
    const auto x = static_cast<double>(k);
    return k < 45 ? -x : -45.0 - 0.1 * (x - 45.0);
  })};
  song.duration = 2.99;
  const Ending e = song.ending();
  EXPECT_EQ(e.kind, "real ending");
  EXPECT_EQ(e.end, 2.99);
  EXPECT_EQ(e.tail, 0.99);
}

TEST(Ending, AMixStillLoudAtItsLastFramesStopsDead) {
  // Loud from the hit to the end, rippling 1 dB: no 30 dB drop, so the stop is where the audio runs out.
  HitSong song{hit_envelope(300, 100, [](std::size_t k) { return -static_cast<double>(k % 2); })};
  const Ending e = song.ending();
  EXPECT_EQ(e.kind, "stops dead");
  EXPECT_EQ(e.say, "cut off while still sounding: cutdowns end on a button");
  EXPECT_EQ(e.hit, 2.0);
  EXPECT_EQ(e.end, 298.0 / 50.0);
  EXPECT_EQ(e.tail, 3.96);
}

TEST(Ending, AMixCutToSilenceStopsThreeFramesBeforeTheSilence) {
  // Loud from 2 s to frame 199, silent from frame 200 (4 s) on.
  HitSong song{hit_envelope(300, 100, [](std::size_t k) { return k < 100 ? -static_cast<double>(k % 2) : -120.0; })};
  const Ending e = song.ending();
  EXPECT_EQ(e.kind, "stops dead");
  EXPECT_EQ(e.end, 3.94);
}

TEST(Ending, WithoutALoudOnsetInTheLastTwelveSecondsTheHitIsTheEndOfTheMusic) {
  // One onset at 2 s, then 18 s of level music that rings down at 20 s.
  HitSong song{hit_envelope(
      1100, 100, [](std::size_t k) { return k < 900 ? -static_cast<double>(k % 2) : -static_cast<double>(k - 900); })};
  song.bars = {0.0, 8.0, 16.0, 24.0};
  const Ending e = song.ending();
  EXPECT_EQ(e.hit, song.music_end());
  EXPECT_EQ(e.hit, 20.98);
  EXPECT_EQ(e.hit_bar, 2u);
}

TEST(Ending, ADrumHitMovesTheHitOnlyWhenMoreThan50MillisecondsLater) {
  const auto ringing = [](std::size_t k) { return -static_cast<double>(k) * 0.5; };
  struct Case {
    std::size_t drum_frame;
    double hit;
  };
  const Case cases[] = {{102, 2.0}, {103, 2.06}, {120, 2.4}};
  for (const auto& c : cases) {
    HitSong song{hit_envelope(400, 100, ringing)};
    song.groups = {"drums", "bass"};
    song.group_envelopes = {hit_envelope(400, c.drum_frame, [](std::size_t k) { return k < 20 ? 0.0 : -80.0; }),
                            std::vector<double>(400, -120.0)};
    if (c.drum_frame > 103) song.mix[c.drum_frame - 1] += 2.0;  // the mix rises where the later hit lands
    const Ending e = song.ending();
    EXPECT_EQ(e.hit, c.hit) << c.drum_frame;
  }
}

TEST(Ending, AHitJustBeforeABarLineCountsInTheBarItStarts) {
  struct Case {
    double line;
    std::uint64_t bar;
  };
  // The hit is at 2.0 s.
  const Case cases[] = {{2.03, 1}, {2.06, 0}, {1.9, 1}};
  for (const auto& c : cases) {
    HitSong song{hit_envelope(300, 100, [](std::size_t k) { return -static_cast<double>(k); })};
    song.bars = {0.0, c.line, 4.0, 6.0};
    EXPECT_EQ(song.ending().hit_bar, c.bar) << c.line;
  }
}

TEST(Arc, IsEachSectionMeanLevelToATenthOfADecibel) {
  FadeSong song(std::vector<double>{-10.0, -10.5, -3.0, -3.25, -5.0, -5.0});
  song.spans = {{0, 2}, {2, 4}, {4, 4}, {4, 6}};
  const std::vector<double> arc = song.ending().arc;
  ASSERT_EQ(arc.size(), 4u);
  EXPECT_EQ(arc[0], -10.2);  // -10.25, halves to even
  EXPECT_EQ(arc[1], -3.1);   // -3.125
  EXPECT_TRUE(std::isnan(arc[2]));
  EXPECT_EQ(arc[3], -5.0);
}

}  // namespace
}  // namespace vorn::structure
