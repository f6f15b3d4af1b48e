#include "core/cutdown/join_checks.hpp"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::cutdown {
namespace {

constexpr std::uint32_t kRate = 44100;

// Harmonics of 110 Hz, harmonic k at amplitude gain / k^tilt, for `seconds`: with a steep tilt a dark tone, with
// none a bright one. Every harmonic starts from phase 0, so whole seconds join seamlessly.
std::vector<StereoFrame> harmonics(double seconds, double tilt, double gain) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<StereoFrame> out(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    double x = 0.0;
    for (int k = 1; k <= 40; ++k) {
      x += gain / std::pow(k, tilt) * std::sin(2.0 * std::numbers::pi * 110.0 * k * static_cast<double>(i) / kRate);
    }
    out[i] = {static_cast<float>(x), static_cast<float>(x)};
  }
  return out;
}

// A song of 10 s: a dark section, then from 6 s a bright one of about the same loudness.
std::vector<StereoFrame> two_section_song() {
  auto song = harmonics(6.0, 2.0, 0.25);
  const auto bright = harmonics(4.0, 0.0, 0.0269);
  song.insert(song.end(), bright.begin(), bright.end());
  return song;
}

std::vector<StereoFrame> cut(const std::vector<StereoFrame>& source, double from, double to) {
  return {source.begin() + static_cast<std::ptrdiff_t>(from * kRate),
          source.begin() + static_cast<std::ptrdiff_t>(to * kRate)};
}

std::vector<StereoFrame> joined(const std::vector<StereoFrame>& a, const std::vector<StereoFrame>& b) {
  auto out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// The song played to 3 s, then on from `in_src` for `seconds`.
std::vector<StereoFrame> edit_of(const std::vector<StereoFrame>& song, double in_src, double seconds) {
  return joined(cut(song, 0.0, 3.0), cut(song, in_src, in_src + seconds));
}

enum class Fault { None, Click, LevelStep, ToneChange };

struct Case {
  std::string name;
  Fault fault;
  double in_src;
};

class CutdownJoinChecks : public testing::TestWithParam<Case> {};

TEST_P(CutdownJoinChecks, AJoinFailsOnlyTheCheckItsFaultBelongsTo) {
  const auto& c = GetParam();
  const auto song = two_section_song();
  auto edit = edit_of(song, c.in_src, 3.0);
  const auto join = static_cast<std::size_t>(3.0 * kRate);
  if (c.fault == Fault::Click) {
    edit[join].left += 0.5f;
  }
  if (c.fault == Fault::LevelStep) {
    // 3 dB up, faded in over the 200 ms around the join so that no single step is sharper than the music's.
    const auto ramp = static_cast<std::size_t>(0.1 * kRate);
    for (std::size_t i = join - ramp; i < edit.size(); ++i) {
      const double x = std::min(static_cast<double>(i - (join - ramp)) / (2.0 * ramp), 1.0);
      const auto gain = static_cast<float>(std::pow(10.0, 3.0 / 20.0 * x));
      edit[i].left *= gain;
      edit[i].right *= gain;
    }
  }
  const std::vector<JoinPosition> joins{{.at = 3.0, .out_src = 3.0, .in_src = c.in_src}};

  const auto checks = check_joins(edit, song, kRate, joins);

  ASSERT_EQ(checks.size(), 1u);
  const JoinCheck& check = checks[0];
  EXPECT_EQ(check.clicks, c.fault == Fault::Click) << check.edit_click << " against " << check.source_click;
  EXPECT_EQ(check.level_ok, c.fault != Fault::LevelStep) << check.edit_step << " against " << check.in_step;
  EXPECT_EQ(check.tone_ok, c.fault != Fault::ToneChange) << check.edit_tone << " against " << check.source_tone;
  if (c.fault == Fault::None) {
    // A steady tone across a clean join neither dips nor changes colour.
    EXPECT_LT(std::fabs(check.edit_step), 0.5);
    EXPECT_LT(check.edit_tone, 0.5);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Joins, CutdownJoinChecks,
    testing::Values(Case{"Clean", Fault::None, 4.0}, Case{"Click", Fault::Click, 4.0},
                    Case{"ThreeDecibelStep", Fault::LevelStep, 4.0},
                    // From the dark section into the bright one, where neither source point changes colour.
                    Case{"SuddenToneChange", Fault::ToneChange, 7.0}),
    [](const auto& info) { return info.param.name; });

TEST(CutdownJoinCheck, AToneChangeTheSourceItselfHasAtTheInPointPasses) {
  // Entering the song at its own section change: the edit changes colour exactly as the song does there.
  const auto song = two_section_song();
  const auto edit = edit_of(song, 6.0, 3.0);
  const std::vector<JoinPosition> joins{{.at = 3.0, .out_src = 3.0, .in_src = 6.0}};

  const auto check = check_joins(edit, song, kRate, joins).at(0);

  EXPECT_GT(check.edit_tone, 3.0);
  EXPECT_GT(check.source_tone, 3.0);
  EXPECT_TRUE(check.tone_ok);
  EXPECT_FALSE(check.clicks);
}

TEST(CutdownJoinCheck, ALevelStepMatchingTheSourcesOwnStepAtTheInPointPasses) {
  // The song gets 3 LU louder at 6 s; an edit that enters there gets louder by the same step.
  auto song = harmonics(10.0, 2.0, 0.25);
  const auto step = static_cast<std::size_t>(6.0 * kRate);
  for (std::size_t i = step; i < song.size(); ++i) {
    song[i].left *= static_cast<float>(std::pow(10.0, 3.0 / 20.0));
    song[i].right *= static_cast<float>(std::pow(10.0, 3.0 / 20.0));
  }
  const auto edit = edit_of(song, 6.0, 3.0);
  const std::vector<JoinPosition> joins{{.at = 3.0, .out_src = 3.0, .in_src = 6.0}};

  const auto check = check_joins(edit, song, kRate, joins).at(0);

  EXPECT_NEAR(check.edit_step, 3.0, 0.05);
  EXPECT_NEAR(check.in_step, 3.0, 0.05);
  EXPECT_NEAR(check.out_step, 0.0, 0.05);
  EXPECT_LE(check.mismatch, 0.05);
  EXPECT_TRUE(check.level_ok);
}

TEST(CutdownJoinCheck, AClickAtAShiftedCutIsFoundUnlessItLiesWithin15MillisecondsOfAnEnd) {
  const auto song = harmonics(10.0, 2.0, 0.25);
  auto edit = edit_of(song, 4.0, 3.0);
  const double end = static_cast<double>(edit.size()) / kRate;
  edit[static_cast<std::size_t>(3.2 * kRate)].right -= 0.5f;
  edit[edit.size() - 100].right -= 0.5f;

  const std::vector<JoinPosition> joins{
      {.at = 3.0, .out_src = 3.0, .in_src = 4.0},
      {.at = 3.0, .out_src = 3.0, .in_src = 4.0, .shifted_at = {3.2}},
      {.at = 3.0, .out_src = 3.0, .in_src = 4.0, .shifted_at = {end - 100.0 / kRate}},
  };
  const auto checks = check_joins(edit, song, kRate, joins);

  ASSERT_EQ(checks.size(), 3u);
  EXPECT_FALSE(checks[0].clicks);
  EXPECT_TRUE(checks[1].clicks);
  EXPECT_GT(checks[1].edit_click, 0.4);
  EXPECT_FALSE(checks[2].clicks);
  EXPECT_EQ(checks[2].edit_click, checks[0].edit_click);
}

TEST(CutdownJoinCheck, AJoinInSilenceDoesNotClickAndItsTailAndLeadAreCopied) {
  const std::vector<StereoFrame> silence(static_cast<std::size_t>(6 * kRate));
  const std::vector<JoinPosition> joins{
      {.at = 2.0004, .out_src = 2.0, .in_src = 4.0, .tail = 0.25, .lead_sounding = true}};

  const auto check = check_joins(silence, silence, kRate, joins).at(0);

  EXPECT_EQ(check.edit_click, 0.0);
  EXPECT_EQ(check.source_click, 0.0);
  EXPECT_FALSE(check.clicks);
  EXPECT_EQ(check.time, 2.0);
  EXPECT_EQ(check.tail, 0.25);
  EXPECT_TRUE(check.lead_sounding);
  EXPECT_EQ(check.edit_tone, 0.0);
  EXPECT_TRUE(check.tone_ok);
}

TEST(CutdownJoinCheck, AJoinNearTheStartMeasuresWhatThereIs) {
  // 10 ms in: the loudness before is too short a block (-120 LUFS) and there is no tone before the join.
  const auto song = harmonics(4.0, 2.0, 0.25);
  const std::vector<JoinPosition> joins{{.at = 0.01, .out_src = 2.0, .in_src = 2.0}};

  const auto check = check_joins(song, song, kRate, joins).at(0);

  EXPECT_GT(check.edit_step, 100.0);
  EXPECT_EQ(check.edit_tone, 0.0);
  EXPECT_FALSE(check.level_ok);
}

TEST(CutdownJoinCheck, AMixWithoutAPremixIsMeasuredAgainstSilence) {
  const auto song = harmonics(8.0, 2.0, 0.25);
  auto edit = edit_of(song, 4.0, 3.0);
  const std::vector<JoinPosition> joins{{.at = 3.0, .out_src = 3.0, .in_src = 4.0}};

  const auto check = check_joins(edit, {}, kRate, joins).at(0);

  EXPECT_EQ(check.source_click, 0.0);
  EXPECT_EQ(check.in_step, 0.0);
  EXPECT_TRUE(check.clicks);  // any music at all is sharper than silence
  EXPECT_TRUE(check.level_ok);
}

}  // namespace
}  // namespace vorn::cutdown
