/*
 * Checks which stems each cutdown mix plays, how lead bars are muted in the underscore, and what
 * the summed premixes contain. The stems hold one constant frame throughout, so a gain or a sum
 * can be read straight from a single sample. Stem choice and shaping are tested first through
 * stems_for_mix, then prepare_mixes_parallel is checked for the sums and for mixes that equal the
 * full one.
 */
#include "core/cutdown/mix_stems.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::cutdown {
namespace {

using structure::Roles;
using structure::StemAudio;
using structure::StemAudioSet;
using structure::StereoFrame;
using structure::StructureMap;

// Left is 0.5 and right -0.25, values a float holds exactly, so sums of a few stems can be
// compared with ==.
StemAudioSet steady_stems(std::uint32_t rate, std::size_t frames, const std::vector<std::string>& roles) {
  StemAudioSet set;
  set.rate = rate;
  for (const auto& role : roles) {
    StemAudio stem;
    stem.name = role;
    stem.role = role;
    stem.audio.assign(frames, StereoFrame{0.5f, -0.25f});
    set.stems.push_back(std::move(stem));
  }
  return set;
}

// Gives one more entry than there are bars, because the last one is the end of the final bar: 2
// bars give 0, 2 and 4 s.
StructureMap two_second_bars(std::size_t bars) {
  StructureMap map;
  for (std::size_t b = 0; b <= bars; ++b) map.bars.push_back(2.0 * static_cast<double>(b));
  return map;
}

std::vector<std::size_t> indices_of(const std::vector<MixStem>& stems) {
  std::vector<std::size_t> indices;
  for (const auto& stem : stems) indices.push_back(stem.stem);
  return indices;
}

TEST(MixStems, EachMixLeavesOutItsRolesAndTheVocalLikeStems) {
  // drums 0, vocal 1, lead 2, fx 3, keys 4 (vocal-like), pads 5
  const auto set = steady_stems(100, 400, {"drums", "vocal", "lead", "fx", "keys", "pads"});
  Roles roles;
  roles.vocal_like = {4};
  struct Case {
    MixType type;
    std::vector<std::size_t> plays;
  };
  // Stem 4 has a role that would otherwise play, but being vocal-like it drops out of both reduced
  // mixes and stays in the full one.
  for (const Case& c : {Case{MixType::Full, {0, 1, 2, 3, 4, 5}}, Case{MixType::Instrumental, {0, 2, 3, 5}},
                        Case{MixType::Underscore, {0, 5}}}) {
    const auto stems = stems_for_mix(two_second_bars(2), set, roles, c.type);
    EXPECT_EQ(indices_of(stems), c.plays) << mix_type_word(c.type);
    for (const auto& stem : stems) EXPECT_FALSE(stem.shaped) << stem.stem;
  }
}

TEST(MixStems, AnUnderscoreLeadLineIsMutedInItsBarsWithRampsAcrossEachSwitch) {
  constexpr std::uint32_t kRate = 48'000;
  const auto set = steady_stems(kRate, 20 * kRate, {"drums", "keys"});
  Roles roles;
  // The number is the stem's index in the set, here the keys, followed by one flag per bar.
  roles.lead_bars.push_back({1, std::vector<bool>(10, false)});
  // Bars 8 and 9 run from 16 s to 20 s, the end of the stem.
  roles.lead_bars[0].bars[8] = roles.lead_bars[0].bars[9] = true;
  const auto map = two_second_bars(10);

  for (const MixType plain : {MixType::Full, MixType::Instrumental}) {
    EXPECT_FALSE(stems_for_mix(map, set, roles, plain)[1].shaped) << mix_type_word(plain);
  }
  const auto underscore = stems_for_mix(map, set, roles, MixType::Underscore);
  ASSERT_EQ(underscore.size(), 2u);
  ASSERT_TRUE(underscore[1].shaped);
  const auto& shaped = *underscore[1].shaped;
  ASSERT_EQ(shaped.size(), set.stems[1].audio.size());
  // Dividing by the constant left sample turns the shaped audio back into the gain applied to it.
  const auto gain = [&](std::size_t i) { return shaped[i].left / 0.5f; };
  // The ramp is centred on the switch: it starts 720 frames before frame 768,000, passes one half
  // there and reaches zero by 719 frames after it.
  const std::size_t mute = 16 * kRate;
  const std::size_t half = 720;  // 15 ms
  EXPECT_FLOAT_EQ(gain(mute - half - 2), 1.0f);
  EXPECT_FLOAT_EQ(gain(mute - half - 1), 1.0f);
  EXPECT_NEAR(gain(mute), 0.5f, 0.01f);
  EXPECT_FLOAT_EQ(gain(mute + half - 1), 0.0f);
  EXPECT_FLOAT_EQ(gain(18 * kRate), 0.0f);
  // The gain may never rise on its way down, which rules out ripples between the points checked
  // above.
  for (std::size_t i = mute - half; i + 1 < mute + half; ++i) ASSERT_LE(gain(i + 1), gain(i)) << i;
  EXPECT_FLOAT_EQ(shaped[18 * kRate].right, 0.0f);
  // The mute runs to the stem's last frame, so there is no switch and no ramp back.
  EXPECT_FLOAT_EQ(gain(shaped.size() - 1), 0.0f);
  EXPECT_FLOAT_EQ(gain(shaped.size() - half), 0.0f);
}

TEST(MixStems, ALeadBarInsideTheSongRampsBackUpAfterIt) {
  constexpr std::uint32_t kRate = 1'000;
  const auto set = steady_stems(kRate, 10 * kRate, {"keys"});
  Roles roles;
  roles.lead_bars.push_back({0, {false, true, false, false, false}});
  // Copied out, since the vector returned by stems_for_mix is gone after this statement. Bar 1
  // covers frames 2,000 to 4,000.
  const auto shaped = *stems_for_mix(two_second_bars(5), set, roles, MixType::Underscore)[0].shaped;
  // 30 ms at 1 kHz: 15 frames either side of each switch.
  EXPECT_FLOAT_EQ(shaped[1984].left, 0.5f);
  EXPECT_FLOAT_EQ(shaped[2014].left, 0.0f);
  EXPECT_FLOAT_EQ(shaped[3984].left, 0.0f);
  EXPECT_FLOAT_EQ(shaped[4014].left, 0.5f);
  EXPECT_GT(shaped[4000].left, 0.0f);
  EXPECT_LT(shaped[4000].left, 0.5f);
}

TEST(MixStems, MixesAreSameAsFullOnlyWhenTheyPlayEveryStemUnshaped) {
  const auto map = two_second_bars(2);
  {
    const auto set = steady_stems(100, 400, {"drums", "bass", "keys"});
    const auto mixes = prepare_mixes_parallel(map, set, Roles{});
    EXPECT_EQ(mixes[0].type, MixType::Full);
    // The flag is for the other mixes; the full mix doesn't carry it even though it trivially
    // equals itself.
    EXPECT_FALSE(mixes[0].same_as_full);
    EXPECT_TRUE(mixes[1].same_as_full);
    EXPECT_TRUE(mixes[2].same_as_full);
    ASSERT_TRUE(mixes[2].premix);
    // Three stems of 0.5 add up to 1.5: the premix is a plain sum, not limited to 1.
    EXPECT_EQ(mixes[2].premix->front(), (StereoFrame{1.5f, -0.75f}));
  }
  {
    // Only vocals: nothing is left for the other two mixes.
    const auto set = steady_stems(100, 400, {"vocal", "vocal"});
    const auto mixes = prepare_mixes_parallel(map, set, Roles{});
    EXPECT_TRUE(mixes[0].premix);
    for (const auto& mix : {mixes[1], mixes[2]}) {
      EXPECT_TRUE(mix.stems.empty());
      EXPECT_FALSE(mix.premix);
      EXPECT_FALSE(mix.same_as_full);
    }
  }
  {
    // A shaped stem sums into the premix as shaped.
    const auto set = steady_stems(1'000, 10'000, {"drums", "keys"});
    Roles roles;
    roles.lead_bars.push_back({1, {false, true, false, false, false}});
    const auto mixes = prepare_mixes_parallel(two_second_bars(5), set, roles);
    EXPECT_FALSE(mixes[2].same_as_full);
    // Frame 3,000 is at 3 s, inside the muted bar, so only the drums are left. Frame 500 lies
    // before it and has both stems.
    EXPECT_EQ((*mixes[2].premix)[3000], (StereoFrame{0.5f, -0.25f}));
    EXPECT_EQ((*mixes[2].premix)[500], (StereoFrame{1.0f, -0.5f}));
  }
}

}  // namespace
}  // namespace vorn::cutdown
