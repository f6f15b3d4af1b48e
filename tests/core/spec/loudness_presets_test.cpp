/*
 * Pins the table of loudness presets and the lookup by id. One test walks the whole table in order
 * and fetches every entry again through `loudness_preset_by_id`, so the list and the lookup must
 * agree; the other checks that near misses find nothing.
 */
#include "core/spec/loudness_presets.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn::delivery {
namespace {

TEST(LoudnessPresets, ElevenPresetsWithTheirNumbers) {
  struct Expected {
    std::string_view id;
    double target;
    double tolerance;
    double ceiling;
    PresetKind kind;
  };
  const Expected expected[] = {
      {"ebu-r128", -23, 0.5, -1, PresetKind::Broadcast},   {"atsc-a85", -24, 2, -2, PresetKind::Broadcast},
      {"op-59", -24, 1, -2, PresetKind::Broadcast},        {"spotify", -14, 1, -1, PresetKind::Streaming},
      {"apple-music", -16, 1, -1, PresetKind::Streaming},  {"youtube", -14, 1, -1, PresetKind::Streaming},
      {"amazon-music", -14, 1, -1, PresetKind::Streaming}, {"tidal", -14, 1, -1, PresetKind::Streaming},
      {"deezer", -15, 1, -1, PresetKind::Streaming},       {"apple-podcasts", -16, 1, -1, PresetKind::Streaming},
      {"soundcloud", -14, 1, -1, PresetKind::Streaming},
  };
  const auto presets = loudness_presets();
  // The loop below indexes `expected` by the size of `presets`, so a mismatch has to stop the test
  // here.
  ASSERT_EQ(presets.size(), std::size(expected));
  for (std::size_t i = 0; i < presets.size(); ++i) {
    // Comparing by index fixes the order of the presets as well as their content.
    EXPECT_EQ(presets[i].id, expected[i].id);
    const auto found = loudness_preset_by_id(expected[i].id);
    ASSERT_TRUE(found) << expected[i].id;
    EXPECT_EQ(found->id, expected[i].id);
    EXPECT_EQ(found->target_lufs, expected[i].target) << expected[i].id;
    EXPECT_EQ(found->tolerance_lu, expected[i].tolerance) << expected[i].id;
    EXPECT_EQ(found->true_peak_max_dbtp, expected[i].ceiling) << expected[i].id;
    EXPECT_EQ(found->kind, expected[i].kind) << expected[i].id;
    EXPECT_FALSE(found->name.empty());
    EXPECT_EQ(found->note.back(), '.');
  }
  EXPECT_EQ(loudness_preset_by_id("ebu-r128")->name, "EBU R128 (European broadcast)");
}

TEST(LoudnessPresets, AnIdIsMatchedWholeAndExactly) {
  // The misses cover different case, a trailing space, a leading part, an empty id and a trailing
  // part.
  for (const std::string_view id : {"EBU-R128", "ebu-r128 ", "ebu", "", "r128"}) {
    EXPECT_FALSE(loudness_preset_by_id(id)) << id;
  }
}

}  // namespace
}  // namespace vorn::delivery
