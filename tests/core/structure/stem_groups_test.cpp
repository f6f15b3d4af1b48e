#include "core/structure/stem_groups.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/structure/numeric.hpp"

namespace vorn::structure {
namespace {

// `seconds` of analysis signal at 22,050 Hz holding `value` from `from` to `to` seconds and silence elsewhere.
std::vector<float> held(double seconds, double from, double to, float value) {
  std::vector<float> s(static_cast<std::size_t>(seconds * kAnalysisRate), 0.0f);
  const auto first = static_cast<std::size_t>(from * kAnalysisRate);
  const auto last = std::min(s.size(), static_cast<std::size_t>(to * kAnalysisRate));
  for (std::size_t i = first; i < last; ++i) s[i] = value;
  return s;
}

std::vector<std::span<const float>> views(const std::vector<std::vector<float>>& signals) {
  return {signals.begin(), signals.end()};
}

TEST(StructureStemGroups, GroupsFollowTheFixedOrderNotTheStems) {
  using Words = std::vector<std::string>;
  struct Case {
    Words roles;
    Words want;
  };
  const std::vector<Case> cases = {
      {{"vocal", "drums", "vocal"}, {"drums", "vocal"}},
      {{"keys", "guitar"}, {"keys", "guitar"}},
      {{"guitar", "keys"}, {"keys", "guitar"}},
      {{"other"}, {"other"}},
      {{"fx", "lead", "pads", "bass", "vocal", "other", "guitar", "keys", "drums"},
       {"drums", "bass", "keys", "guitar", "pads", "lead", "vocal", "fx", "other"}},
      // Whole words, byte for byte: neither another spelling nor a role outside the nine makes a group.
      {{"Vocal", "vocals", "drum", "", "skip"}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(stem_groups(c.roles), c.want) << testing::PrintToString(c.roles);
}

TEST(StructureStemGroups, AGroupSumsItsStemsWithoutScaling) {
  // Two vocals at 0.1 sum to 0.2 (-13.98 dB); the drums alone hold 0.05 (-26.02 dB); a role outside the nine
  // (-6.02 dB) makes no group but keeps its own envelope and mask.
  const std::vector<std::string> roles = {"vocal", "drums", "vocal", "choir"};
  const std::vector<std::vector<float>> signals = {held(4, 0, 4, 0.1f), held(4, 0, 4, 0.05f), held(4, 0, 4, 0.1f),
                                                   held(4, 0, 4, 0.5f)};
  const StemLevels levels = stem_levels(roles, views(signals));

  ASSERT_EQ(levels.groups, (std::vector<std::string>{"drums", "vocal"}));
  ASSERT_EQ(levels.group_envelopes.size(), 2u);
  ASSERT_EQ(levels.stem_envelopes.size(), 4u);
  ASSERT_EQ(levels.group_masks.size(), 2u);
  ASSERT_EQ(levels.stem_masks.size(), 4u);
  const std::size_t frames = 4 * kAnalysisRate / kFrameHop + 1;
  for (const auto& e : levels.group_envelopes) EXPECT_EQ(e.size(), frames);
  for (const auto& e : levels.stem_envelopes) EXPECT_EQ(e.size(), frames);

  const std::size_t mid = frames / 2;
  EXPECT_NEAR(levels.group_envelopes[0][mid], 20 * std::log10(0.05), 1e-4);
  EXPECT_NEAR(levels.group_envelopes[1][mid], 20 * std::log10(0.2), 1e-4);
  EXPECT_NEAR(levels.stem_envelopes[0][mid], 20 * std::log10(0.1), 1e-4);
  EXPECT_NEAR(levels.stem_envelopes[3][mid], 20 * std::log10(0.5), 1e-4);
  EXPECT_EQ(levels.stem_masks[3][mid], 1);
}

TEST(StructureStemGroups, ASilentStemReadsSilenceAndNeverPlays) {
  const std::vector<std::string> roles = {"vocal", "vocal"};
  const std::vector<std::vector<float>> signals = {held(3, 1, 2, 0.1f), held(3, 0, 0, 0.0f)};
  const StemLevels levels = stem_levels(roles, views(signals));

  for (const double db : levels.stem_envelopes[1]) EXPECT_NEAR(db, kSilenceDb, 1e-9);
  for (const auto flag : levels.stem_masks[1]) EXPECT_EQ(flag, 0);
  // The group is the singing stem alone.
  EXPECT_EQ(levels.group_envelopes[0], levels.stem_envelopes[0]);
  EXPECT_EQ(levels.group_masks[0], levels.stem_masks[0]);
}

TEST(StructureStemGroups, APartPlaysWithinThirtyDbOfItsOwnLoudLevel) {
  // A pad at 0.3 for the first second, then 40 dB down: the quiet second is below 30 dB under its loud level.
  std::vector<float> pad = held(2, 0, 1, 0.3f);
  for (std::size_t i = kAnalysisRate; i < pad.size(); ++i) pad[i] = 0.003f;
  const std::vector<std::string> roles = {"pads"};
  const std::vector<std::vector<float>> signals = {pad};
  const StemLevels levels = stem_levels(roles, views(signals));
  const auto& mask = levels.group_masks[0];
  EXPECT_EQ(mask[25], 1);
  EXPECT_EQ(mask[49], 1);
  EXPECT_EQ(mask[51], 0);
  EXPECT_EQ(mask[75], 0);
  EXPECT_EQ(levels.stem_masks[0], mask);
}

}  // namespace
}  // namespace vorn::structure
