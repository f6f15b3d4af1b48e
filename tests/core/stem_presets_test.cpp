/*
 * Pins the built-in stem presets: their order, their settings and the JSON they turn into. The
 * expected values are written out in full, so a changed preset shows up here as a difference.
 * Several tests pick a preset by its position in builtin_stem_presets(), which makes that order
 * part of what is checked.
 */
#include "core/stem_presets.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/stem_presets_json.hpp"
#include "tests/core/json/support.hpp"

namespace vorn {
namespace {

std::vector<std::string> mix_names(const StemPreset& preset) {
  std::vector<std::string> names;
  for (const auto& mix : preset.alternates) names.push_back(mix.name);
  return names;
}

TEST(StemPresets, SixPresetsWithTheirSettings) {
  struct Case {
    std::string id;
    std::string name;
    StemsMode mode;
    std::vector<std::string> mixes;
    std::string alt_naming;
    std::optional<std::uint32_t> sample_rate;
    bool write_stems;
    bool keep_reference;
    bool asks_picture;
    bool zip;
  };
  const std::string by_key = "{title}_{mix}_{bpm}_{key}";
  const std::string by_mix = "{title}_{mix}";
  // The rows stand in the order builtin_stem_presets() returns, because the loop pairs them by
  // index; the size check before it keeps that index inside both lists. An unset sample_rate is
  // written to JSON as null.
  const Case cases[] = {
      {"library", "Production music library", StemsMode::Grouped,
       {"Full Mix", "Instrumental", "Underscore", "Drums & Bass", "Rhythm", "Sparse"}, by_key, 48000, true, false,
       false, true},
      {"sync", "Sync / trailer", StemsMode::Grouped, {"Full Mix", "Instrumental"}, by_key, 48000, true, false, false,
       true},
      {"dub", "Film / TV dub", StemsMode::Grouped, {"Full Mix"}, by_mix, 48000, true, false, true, false},
      {"mixEngineer", "Mix engineer handoff", StemsMode::AllChannels, {}, "", std::nullopt, true, false, false, true},
      {"mastering", "Mastering", StemsMode::Grouped, {"Full Mix"}, by_mix, std::nullopt, false, true, false, true},
      {"dj", "DJ / remix 4-stem pack", StemsMode::Grouped, {"Full Mix", "Instrumental"}, by_key, std::nullopt, true,
       false, false, true},
  };
  const auto presets = builtin_stem_presets();
  ASSERT_EQ(presets.size(), std::size(cases));
  for (std::size_t i = 0; i < presets.size(); ++i) {
    const auto& p = presets[i];
    const auto& c = cases[i];
    EXPECT_EQ(p.id, c.id);
    EXPECT_EQ(p.name, c.name) << c.id;
    EXPECT_EQ(p.mode, c.mode) << c.id;
    EXPECT_EQ(mix_names(p), c.mixes) << c.id;
    EXPECT_EQ(p.alt_naming, c.alt_naming) << c.id;
    EXPECT_EQ(p.sample_rate, c.sample_rate) << c.id;
    EXPECT_EQ(p.format, SampleFormat::I24) << c.id;
    EXPECT_EQ(p.write_stems, c.write_stems) << c.id;
    EXPECT_EQ(p.keep_reference, c.keep_reference) << c.id;
    EXPECT_EQ(p.asks_picture, c.asks_picture) << c.id;
    EXPECT_EQ(p.zip, c.zip) << c.id;
    // A layout is expected for dj alone, so for the other five presets empty() must be true.
    EXPECT_EQ(p.layout.empty(), c.id != "dj") << c.id;
    EXPECT_TRUE(p.about.ends_with('.')) << c.id;
    for (const auto& mix : p.alternates) EXPECT_FALSE(mix.without_lead || mix.compare_with) << c.id;
  }
  EXPECT_EQ(presets[4].about,
            "The stereo mix summed clean at 24-bit (no limiting), with your reference tracks beside it, checked for "
            "3 dB headroom.");
}

TEST(StemPresets, TheDjPackSplitsIntoFourStems) {
  using G = StemGroup;
  // back() is the dj preset. Its four stems take in ten groups, 2 + 1 + 6 + 1, the same ten that
  // the library's Full Mix lists, so no group of that mix is left without a stem.
  EXPECT_EQ(builtin_stem_presets().back().layout,
            (std::vector<OutStem>{{"Drums", {G::Drums, G::Percussion}},
                                  {"Bass", {G::Bass}},
                                  {"Music", {G::Keys, G::Guitars, G::Synths, G::StringsBrass, G::Fx, G::Other}},
                                  {"Vocals", {G::Vocals}}}));
}

TEST(StemPresets, BuiltInMixesSkipUnknownKeysAndKeepTheOrder) {
  // One unknown key and one repeated key. "holiday" is passed over without an error, and "sparse"
  // gives a mix each time it is named, in the caller's order and not that of any built-in list.
  const std::array<std::string_view, 4> keys{"sparse", "holiday", "fullMix", "sparse"};
  std::vector<std::string> names;
  for (const auto& mix : builtin_alt_mixes(keys)) names.push_back(mix.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Sparse", "Full Mix", "Sparse"}));
}

TEST(StemPresets, WritesThePresetKeysInOrder) {
  // Index 3 is the preset with neither mixes nor layout, so it shows that empty lists are written
  // as [] and not left out.
  EXPECT_EQ(json_examples::compact(builtin_stem_presets()[3]),
            R"({"id":"mixEngineer","name":"Mix engineer handoff","about":"Every channel as its own file, at the )"
            R"(session's rate, 24-bit, all from bar 1.","mode":"allChannels","layout":[],"writeStems":true,)"
            R"("alternates":[],"altNaming":"","sampleRate":null,"format":"i24","keepReference":false,)"
            R"("asksPicture":false,"zip":true})");
  const std::string library = json_examples::compact(builtin_stem_presets()[0]);
  EXPECT_NE(library.find(R"("alternates":[{"name":"Full Mix","groups":["drums","percussion","bass","keys",)"
                         R"("guitars","synths","stringsBrass","vocals","fx","other"],"withoutLead":false,)"
                         R"("compareWith":null},)"),
            std::string::npos)
      << library;
  // Here guitars come before keys, the reverse of Full Mix: groups are written in the order the
  // mix holds them.
  EXPECT_NE(library.find(R"({"name":"Rhythm","groups":["drums","percussion","bass","guitars","keys"],)"),
            std::string::npos);
}

}  // namespace
}  // namespace vorn
