#include "core/structure/bar_levels.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/structure/numeric.hpp"

namespace vorn::structure {
namespace {

TEST(StructureBarLevels, ABarCoversTheFramesBetweenItsLines) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double start;
    double end;
    std::size_t frames;
    BarWindow want;
  };
  const std::vector<Case> cases = {
      {"two seconds", 1.00, 3.00, 1000, {50, 150}},
      {"halves to even at both ends", 0.01, 0.03, 1000, {0, 2}},
      {"ends past the audio", 19.0, 25.0, 1000, {950, 999}},
      {"shorter than a frame", 2.0, 2.004, 1000, {100, 101}},
      {"starts on the last frame", 19.98, 21.0, 1000, {999, 1000}},
      {"starts past the audio", 30.0, 32.0, 1000, {999, 1000}},
      {"ends before the audio", -1.0, -0.5, 1000, {0, 1}},
      {"ends at NaN", 2.0, nan, 1000, {100, 101}},
      {"a grid of one frame", 0.0, 2.0, 1, {0, 1}},
      {"a grid of no frames", 0.0, 2.0, 0, {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(bar_window(c.start, c.end, c.frames), c.want) << c.name;
}

TEST(StructureBarLevels, APartPlaysInABarFromAQuarterOfItsFramesOn) {
  // One bar over frames 50 .. 149; the group and the stem are set in the first `set` frames of it.
  const std::vector<double> bars = {1.0, 3.0};
  const std::vector<double> mix(1000, -20.0);
  struct Case {
    std::size_t set;
    std::uint8_t want;
  };
  for (const Case c : {Case{0, 0}, Case{24, 0}, Case{25, 1}, Case{100, 1}}) {
    ActivityMask mask(1000, 0);
    for (std::size_t f = 50; f < 50 + c.set; ++f) mask[f] = 1;
    // Frames just outside the window count for nothing.
    mask[49] = 1;
    mask[150] = 1;
    StemLevels levels;
    levels.groups = {"bass"};
    levels.group_envelopes = {mix};
    levels.group_masks = {mask};
    levels.stem_envelopes = {mix};
    levels.stem_masks = {mask};
    const BarLevels rows = bar_levels(bars, mix, levels);
    EXPECT_EQ(rows.active, (std::vector<std::vector<std::uint8_t>>{{c.want}})) << c.set;
    EXPECT_EQ(rows.stem_active, (std::vector<std::vector<std::uint8_t>>{{c.want}})) << c.set;
  }
}

TEST(StructureBarLevels, LevelsAreMeanPowerAndGroupLevelsTenthsOfADb) {
  // Bar 0 is a steady -10 dB; bar 1 half at 0 dB and half at silence, which averages to 3 dB down, not to the
  // mean of the dB values; bar 2 reads silence throughout.
  std::vector<double> mix(300, -10.0);
  for (std::size_t f = 100; f < 150; ++f) mix[f] = 0.0;
  for (std::size_t f = 150; f < 200; ++f) mix[f] = kSilenceDb;
  for (std::size_t f = 200; f < 300; ++f) mix[f] = kSilenceDb;
  StemLevels levels;
  levels.groups = {"drums", "pads"};
  levels.group_envelopes = {mix, std::vector<double>(300, kSilenceDb)};
  levels.group_masks = {ActivityMask(300, 1), ActivityMask(300, 0)};
  const BarLevels rows = bar_levels(std::vector<double>{0.0, 2.0, 4.0, 6.0}, mix, levels);

  ASSERT_EQ(rows.bar_db.size(), 3u);
  EXPECT_NEAR(rows.bar_db[0], -9.99999999996, 1e-11);
  EXPECT_EQ(round_to(rows.bar_db[0], 2), -10.0);
  EXPECT_NEAR(rows.bar_db[1], 10 * std::log10(0.5), 1e-6);
  EXPECT_EQ(round_to(rows.bar_db[2], 2), -116.99);
  // The pads read silence everywhere: 10·log10(2.002·10^-12).
  const std::vector<std::vector<double>> group_db = {{-10.0, -117.0}, {-3.0, -117.0}, {-117.0, -117.0}};
  EXPECT_EQ(rows.group_db, group_db);
  const std::vector<std::vector<std::uint8_t>> active = {{1, 0}, {1, 0}, {1, 0}};
  EXPECT_EQ(rows.active, active);
  // No stems, so no stem columns, but a row per bar all the same.
  EXPECT_EQ(rows.stem_active, (std::vector<std::vector<std::uint8_t>>(3)));
}

TEST(StructureBarLevels, WithoutGroupsEveryBarHasEmptyGroupRowsAndItsStemColumns) {
  const std::vector<double> mix(500, -30.0);
  StemLevels levels;
  levels.stem_envelopes = {mix, mix};
  levels.stem_masks = {ActivityMask(500, 1), ActivityMask(500, 0)};
  const BarLevels rows = bar_levels(std::vector<double>{0.0, 2.0, 4.0}, mix, levels);
  EXPECT_EQ(rows.active, (std::vector<std::vector<std::uint8_t>>(2)));
  EXPECT_EQ(rows.group_db, (std::vector<std::vector<double>>(2)));
  EXPECT_EQ(rows.stem_active, (std::vector<std::vector<std::uint8_t>>{{1, 0}, {1, 0}}));

  // Fewer than two bar lines make no bars at all.
  const BarLevels none = bar_levels(std::vector<double>{1.0}, mix, levels);
  EXPECT_TRUE(none.bar_db.empty());
  EXPECT_TRUE(none.stem_active.empty());
}

TEST(StructureBarLevels, AWindowCutToNothingReadsSilentAndInactive) {
  // A group envelope and a stem mask shorter than the mix's: the last bar lies past both.
  const std::vector<double> mix(300, -10.0);
  StemLevels levels;
  levels.groups = {"keys"};
  levels.group_envelopes = {std::vector<double>(100, -10.0)};
  levels.group_masks = {ActivityMask(100, 1)};
  levels.stem_masks = {ActivityMask(100, 1)};
  const BarLevels rows = bar_levels(std::vector<double>{0.0, 2.0, 4.0}, mix, levels);
  EXPECT_EQ(rows.group_db, (std::vector<std::vector<double>>{{-10.0}, {-120.0}}));
  EXPECT_EQ(rows.active, (std::vector<std::vector<std::uint8_t>>{{1}, {0}}));
  EXPECT_EQ(rows.stem_active, (std::vector<std::vector<std::uint8_t>>{{1}, {0}}));
}

TEST(StructureBarLevels, BarMeanAveragesDecibelsOverTheBarWindow) {
  std::vector<double> envelope(200);
  for (std::size_t f = 0; f < envelope.size(); ++f) envelope[f] = -static_cast<double>(f);
  const std::vector<double> bars = {0.0, 1.0, 2.0, 10.0};
  EXPECT_DOUBLE_EQ(bar_mean(bars, 0, envelope, 200), -24.5);  // frames 0 .. 49
  EXPECT_DOUBLE_EQ(bar_mean(bars, 1, envelope, 200), -74.5);  // frames 50 .. 99
  // The last bar runs past the grid: frames 100 .. 198.
  EXPECT_DOUBLE_EQ(bar_mean(bars, 2, envelope, 200), -149.0);
  // An envelope shorter than the grid cuts the window: frames 100 .. 119.
  EXPECT_DOUBLE_EQ(bar_mean(bars, 2, std::span(envelope).first(120), 200), -109.5);
  EXPECT_TRUE(std::isnan(bar_mean(bars, 2, std::span(envelope).first(90), 200)));
}

// `seconds` of analysis signal holding `value` from `from` to `to` seconds and silence elsewhere.
std::vector<float> held(double seconds, double from, double to, float value) {
  std::vector<float> s(static_cast<std::size_t>(seconds * kAnalysisRate), 0.0f);
  for (auto i = static_cast<std::size_t>(from * kAnalysisRate); i < static_cast<std::size_t>(to * kAnalysisRate); ++i) {
    s[i] = value;
  }
  return s;
}

TEST(StructureBarLevels, AVocalInBarsThreeToSixAndAPadThatFades) {
  // Ten two-second bars. The vocal sings from 6 s to 14 s (bars 3 to 6); the pad starts at 0.2 and fades by 3 dB
  // a second, so each bar's pad level is 6 dB under the one before and it stops playing once it falls more than
  // 30 dB under its loud start, in bar 5.
  const double seconds = 20.0;
  const std::vector<float> vocal = held(seconds, 6.0, 14.0, 0.1f);
  std::vector<float> pad(vocal.size());
  for (std::size_t i = 0; i < pad.size(); ++i) {
    const double t = static_cast<double>(i) / kAnalysisRate;
    pad[i] = static_cast<float>(0.2 * std::pow(10.0, -3.0 * t / 20.0));
  }
  const std::vector<std::string> roles = {"pads", "vocal"};
  const std::vector<std::span<const float>> signals = {pad, vocal};
  const StemLevels levels = stem_levels(roles, signals);
  std::vector<float> mix(pad.size());
  for (std::size_t i = 0; i < mix.size(); ++i) mix[i] = pad[i] + vocal[i];
  const std::vector<double> mix_envelope = rms_db_envelope(mix, kLevelWindow);
  std::vector<double> bars;
  for (int j = 0; j <= 10; ++j) bars.push_back(2.0 * j);

  const BarLevels rows = bar_levels(bars, mix_envelope, levels);
  ASSERT_EQ(rows.active.size(), 10u);
  for (std::size_t j = 0; j < 10; ++j) {
    const std::uint8_t sings = j >= 3 && j <= 6 ? 1 : 0;
    const std::uint8_t pad_plays = j <= 5 ? 1 : 0;
    EXPECT_EQ(rows.active[j], (std::vector<std::uint8_t>{pad_plays, sings})) << "bar " << j;
    EXPECT_EQ(rows.stem_active[j], rows.active[j]) << "bar " << j;
  }
  for (std::size_t j = 2; j < 9; ++j) {
    EXPECT_NEAR(rows.group_db[j - 1][0] - rows.group_db[j][0], 6.0, 0.11) << "bar " << j;
  }
  // Where the vocal sings the song is louder than the pad alone; after it the mix is the pad.
  EXPECT_GT(rows.bar_db[3], rows.group_db[3][0] + 1.0);
  EXPECT_NEAR(rows.bar_db[8], rows.group_db[8][0], 0.06);
}

}  // namespace
}  // namespace vorn::structure
