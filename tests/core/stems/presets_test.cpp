/*
 * Pins the built-in stem presets: their settings, the delivery spec each one carries as JSON, and
 * the text they are written as. Two tables are matched to the presets by position, and later tests
 * pick presets by index, so the order of the built-in list is part of what is checked. Specs are
 * compared as compact text or as JSON trees, and are also read back into a DeliverySpec, validated
 * and written again to show that nothing is lost. The remaining tests cover the four-stem layout
 * and the lookup of mixes by key.
 */
#include "core/stems/presets.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/spec/example_specs.hpp"
#include "core/spec/spec_json.hpp"
#include "core/spec/spec_read.hpp"
#include "core/stems/presets_json.hpp"
#include "tests/core/json/support.hpp"

namespace vorn::stems {
namespace {

// Keeps the alternates in preset order, so comparing the result with a list checks the order as
// well as the names.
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
    // Empty means the preset sets no rate of its own; it is written to JSON as null.
    std::optional<std::uint32_t> sample_rate;
    bool write_stems;
    bool keep_reference;
    bool asks_picture;
    bool zip;
  };
  const std::string by_key = "{title}_{mix}_{bpm}_{key}";
  const std::string by_mix = "{title}_{mix}";
  // Rows stand in the order of the built-in list. Dub is the one row that asks for a picture and
  // isn't zipped; mastering is the one that writes no stems and keeps the reference.
  const Case cases[] = {
      {"library",
       "Production music library",
       StemsMode::Grouped,
       {"Full Mix", "Instrumental", "Underscore", "Drums & Bass", "Rhythm", "Sparse"},
       by_key,
       48000,
       true,
       false,
       false,
       true},
      {"sync",
       "Sync / trailer",
       StemsMode::Grouped,
       {"Full Mix", "Instrumental"},
       by_key,
       48000,
       true,
       false,
       false,
       true},
      {"dub", "Film / TV dub", StemsMode::Grouped, {"Full Mix"}, by_mix, 48000, true, false, true, false},
      {"mixEngineer", "Mix engineer handoff", StemsMode::AllChannels, {}, "", std::nullopt, true, false, false, true},
      {"mastering", "Mastering", StemsMode::Grouped, {"Full Mix"}, by_mix, std::nullopt, false, true, false, true},
      {"dj",
       "DJ / remix 4-stem pack",
       StemsMode::Grouped,
       {"Full Mix", "Instrumental"},
       by_key,
       std::nullopt,
       true,
       false,
       false,
       true},
  };
  const auto presets = builtin_stem_presets();
  // Stops the test on a size mismatch, because the loop uses one index for both lists and would
  // read past the end of the cases if there were more presets than rows.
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
    // The format has no column in the table because all the presets share 24-bit.
    EXPECT_EQ(p.format, audio::SampleFormat::I24) << c.id;
    EXPECT_EQ(p.write_stems, c.write_stems) << c.id;
    EXPECT_EQ(p.keep_reference, c.keep_reference) << c.id;
    EXPECT_EQ(p.asks_picture, c.asks_picture) << c.id;
    EXPECT_EQ(p.zip, c.zip) << c.id;
    // Just the DJ preset carries a layout of its own; for the other ids the right side is true, so
    // the layout must be empty.
    EXPECT_EQ(p.layout.empty(), c.id != "dj") << c.id;
    EXPECT_TRUE(p.about.ends_with('.')) << c.id;
    // One expectation covers both flags, so neither may be set on an alternate. The mix engineer
    // preset has no alternates and passes through here without a check.
    for (const auto& mix : p.alternates) EXPECT_FALSE(mix.without_lead || mix.compare_with) << c.id;
  }
  // Index 4 is the mastering preset, the fifth row of the table above.
  EXPECT_EQ(presets[4].about,
            "The stereo mix summed clean at 24-bit (no limiting), with your reference tracks beside it, checked for "
            "3 dB headroom.");
}

// A spec's value under `key` as compact text, or "absent".
std::string spec_member(const StemPreset& preset, const std::string& key) {
  // The key is looked for first because reading a missing key from a const JSON object is
  // undefined. It also keeps two states apart: a key written as null gives "null", a key left out
  // gives "absent".
  return preset.spec.contains(key) ? preset.spec[key].dump() : "absent";
}

TEST(StemPresets, EachPresetCarriesItsDeliverySpec) {
  // Members are held as compact JSON text, so key order and number form count too: a headroom of
  // 3.0 has to dump as 3.0, not 3.
  struct Case {
    std::string name;
    std::string audio;
    std::string versions;
    std::string require_stems;
    // Zero and "absent" are different results: the library and dub specs write a variance of 0
    // frames, while the others leave the key out.
    std::string length_frames;
    std::string null_test;
    std::string together;
    std::string quality;
    std::string severity;
  };
  const std::string all_48k_24 = R"({"sampleRates":[48000],"bitDepths":[24],"formats":["wav"],"channels":[]})";
  const std::string full_and_instrumental = R"(["fullMix","instrumental"])";
  // Shared by the sync, dub and mix engineer rows. It has no minHeadroomDb because an unset
  // headroom is left out, not written as null; the library and mastering rows spell out their own
  // text with 3.0.
  const std::string clean_and_not_silent =
      R"({"noClipping":true,"noSilentFiles":true,"noLimiting":false,"noDualMono":false,"appliesTo":"all"})";
  const std::string exact = R"({"toleranceFrames":0})";
  const Case cases[] = {
      {"Production music library, ALIBI-style",
       R"({"sampleRates":[48000],"bitDepths":[24],"formats":["wav","aiff"],"channels":[]})", full_and_instrumental,
       "true", "0", "null", exact,
       R"({"noClipping":true,"noSilentFiles":true,"minHeadroomDb":3.0,"noLimiting":true,"noDualMono":false,)"
       R"("appliesTo":"all"})",
       R"({"limiting":"warningOnly"})"},
      {"Sync / trailer stems", R"({"sampleRates":[48000],"bitDepths":[24],"formats":["wav"],"channels":[2]})",
       full_and_instrumental, "true", "absent", R"({"maxResidualDb":-50.0})", exact, clean_and_not_silent, "absent"},
      {"Film / TV dub, music stems", all_48k_24, R"(["fullMix"])", "true", "0", R"({"maxResidualDb":-50.0})", exact,
       clean_and_not_silent, R"({"silence":"warningOnly"})"},
      {"Mix engineer handoff", R"({"sampleRates":[],"bitDepths":[24,32],"formats":["wav"],"channels":[]})", "[]",
       "false", "absent", "null", "absent", clean_and_not_silent, R"({"silence":"warningOnly"})"},
      {"Mastering handoff", R"({"sampleRates":[],"bitDepths":[24],"formats":["wav"],"channels":[2]})", R"(["fullMix"])",
       "false", "absent", "null", "absent",
       R"({"noClipping":true,"noSilentFiles":false,"minHeadroomDb":3.0,"noLimiting":true,"noDualMono":false,)"
       R"("appliesTo":"all"})",
       R"({"limiting":"warningOnly"})"},
      {"DJ / remix 4-stem pack", R"({"sampleRates":[44100,48000],"bitDepths":[24],"formats":["wav"],"channels":[2]})",
       full_and_instrumental, "true", "absent", "null", exact,
       R"({"noClipping":true,"noSilentFiles":false,"noLimiting":false,"noDualMono":false,"appliesTo":"all"})",
       "absent"},
  };
  const auto presets = builtin_stem_presets();
  // As in the settings table, rows and presets are paired by index, so the sizes must agree before
  // the loop starts.
  ASSERT_EQ(presets.size(), std::size(cases));
  for (std::size_t i = 0; i < presets.size(); ++i) {
    const auto& p = presets[i];
    const auto& c = cases[i];
    EXPECT_EQ(p.spec["name"], c.name) << p.id;
    EXPECT_EQ(spec_member(p, "audio"), c.audio) << p.id;
    EXPECT_EQ(spec_member(p, "versions"), c.versions) << p.id;
    EXPECT_EQ(spec_member(p, "requireStems"), c.require_stems) << p.id;
    EXPECT_EQ(spec_member(p, "maxLengthVarianceFrames"), c.length_frames) << p.id;
    EXPECT_EQ(spec_member(p, "nullTest"), c.null_test) << p.id;
    EXPECT_EQ(spec_member(p, "stemsStartTogether"), c.together) << p.id;
    EXPECT_EQ(spec_member(p, "quality"), c.quality) << p.id;
    EXPECT_EQ(spec_member(p, "severity"), c.severity) << p.id;
    // Only the sync preset's own notes leave out the example caution; every spec names where it came from.
    EXPECT_EQ(p.spec["notes"].get<std::string>().ends_with("check the source before you rely on it."), p.id != "sync")
        << p.id;
    EXPECT_EQ(p.spec["origin"]["kind"], "vornExample") << p.id;
    // Loudness is present with a null value here, unlike the optional keys that read as "absent"
    // above.
    EXPECT_TRUE(p.spec["loudness"].is_null()) << p.id;
  }
}

// An example spec in the JSON form a preset carries.
nlohmann::ordered_json example_value(const delivery::DeliverySpec& spec) {
  // If the spec can't be written, the result is a null JSON value, so a comparison with a preset's
  // spec fails instead of reading text that isn't there.
  const auto text = json::write_compact(spec);
  return text ? nlohmann::ordered_json::parse(*text) : nlohmann::ordered_json();
}

TEST(StemPresets, LibraryTakesTheAlibiExampleAndSyncChangesOnlyNameVersionsAndNotes) {
  const auto presets = builtin_stem_presets();
  const auto examples = delivery::example_specs();
  // The examples are also picked by index, so their names are confirmed before the comparison
  // relies on them.
  ASSERT_EQ(examples[0].name, "Production music library, ALIBI-style");
  EXPECT_EQ(presets[0].spec, example_value(examples[0]));

  // A copy, since three of its members are overwritten below. The checks on its own notes have to
  // run before that.
  auto sync = presets[1].spec;
  const auto sync_example = example_value(examples[1]);
  ASSERT_EQ(sync_example["name"], "Sync library package");
  EXPECT_TRUE(sync["notes"].get<std::string>().starts_with("A common sync and trailer delivery: 48 kHz 24-bit "));
  EXPECT_TRUE(sync["notes"].get<std::string>().ends_with("A Vorn example, not any agency's spec: check your brief."));
  // With these three members taken from the example, the full comparison fails on a difference in
  // any other member. Assigning to an existing key keeps its place, which matters because ordered
  // JSON objects compare key order too.
  for (const char* key : {"name", "versions", "notes"}) sync[key] = sync_example[key];
  EXPECT_EQ(sync, sync_example);
}

// What a preset hands the stems run reads as a spec and is free of problems, so it can be saved beside the stems.
TEST(StemPresets, EveryPresetSpecReadsAsASpecWithNoProblem) {
  for (const auto& preset : builtin_stem_presets()) {
    // The ordered spec goes through text to become a plain JSON tree, which sorts its keys, so
    // reading it can't depend on the order they were written in.
    const auto spec = json::read_tree<delivery::DeliverySpec>(nlohmann::json::parse(preset.spec.dump()));
    // Has to stop the test on failure, as the lines below dereference the spec.
    ASSERT_TRUE(spec) << preset.id << ": " << spec.error().text();
    EXPECT_EQ(delivery::validate_spec(*spec), std::vector<std::string>{}) << preset.id;
    // Writing the spec back must give the same JSON, so a member the reader ignored or changed
    // would show up here.
    EXPECT_EQ(example_value(*spec), preset.spec) << preset.id;
  }
}

// The DJ preset is reached as the last in the list. Its four stems take each of the ten groups
// that the library's Full Mix lists exactly once, with Music gathering six of them, Fx and Other
// included.
TEST(StemPresets, TheDjPackSplitsIntoFourStems) {
  using G = StemGroup;
  EXPECT_EQ(builtin_stem_presets().back().layout,
            (std::vector<OutStem>{{"Drums", {G::Drums, G::Percussion}},
                                  {"Bass", {G::Bass}},
                                  {"Music", {G::Keys, G::Guitars, G::Synths, G::StringsBrass, G::Fx, G::Other}},
                                  {"Vocals", {G::Vocals}}}));
}

TEST(StemPresets, BuiltInMixesSkipUnknownKeysAndKeepTheOrder) {
  // "holiday" matches no mix and is dropped without an error. The repeated "sparse" gives the mix
  // twice, and the result follows the order of the keys passed in.
  const std::array<std::string_view, 4> keys{"sparse", "holiday", "fullMix", "sparse"};
  std::vector<std::string> names;
  for (const auto& mix : builtin_alt_mixes(keys)) names.push_back(mix.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Sparse", "Full Mix", "Sparse"}));
}

TEST(StemPresets, WritesThePresetKeysInOrder) {
  // Compares the whole text of the mix engineer preset, index 3, so adding, renaming or moving a
  // key changes this test. Unset values such as sampleRate are written as null and empty lists as
  // [], while the spec leaves out its unset frame variance and headroom.
  EXPECT_EQ(json_examples::compact(builtin_stem_presets()[3]),
            R"({"id":"mixEngineer","name":"Mix engineer handoff","about":"Every channel as its own file, at the )"
            R"(session's rate, 24-bit, all from bar 1.","mode":"allChannels","layout":[],"writeStems":true,)"
            R"("alternates":[],"altNaming":"","sampleRate":null,"format":"i24","keepReference":false,)"
            R"("asksPicture":false,"zip":true,"spec":{"vornspec":5,"name":"Mix engineer handoff","revision":1,)"
            R"("author":"Vorn Audio","notes":"Every channel as its own file, all from bar 1 and the same length, )"
            R"(24-bit or 32-bit float at the session's rate, nothing clipped. Silent files are a warning: check )"
            R"(nothing was left muted. A Vorn example, not the destination's official spec: check the source before )"
            R"(you rely on it.","audio":{"sampleRates":[],"bitDepths":[24,32],"formats":["wav"],"channels":[]},)"
            R"("naming":null,"versions":[],"requireStems":false,"loudness":null,"truePeak":null,)"
            R"("maxLengthVarianceSecs":null,"nullTest":null,"quality":{"noClipping":true,"noSilentFiles":true,)"
            R"("noLimiting":false,"noDualMono":false,"appliesTo":"all"},"severity":{"silence":"warningOnly"},)"
            R"("origin":{"kind":"vornExample","source":"Common mix-prep requests from mix engineers (no single )"
            R"(engineer's): ask yours what they want.","checked":"2026-10-18"}}})");
  // Only two fragments of the library preset are searched for. The first shows a complete
  // alternate, with its two unset options written as false and null.
  const std::string library = json_examples::compact(builtin_stem_presets()[0]);
  EXPECT_NE(library.find(R"("alternates":[{"name":"Full Mix","groups":["drums","percussion","bass","keys",)"
                         R"("guitars","synths","stringsBrass","vocals","fx","other"],"withoutLead":false,)"
                         R"("compareWith":null},)"),
            std::string::npos)
      << library;
  // Groups are written in the order the mix lists them: Rhythm has guitars before keys, while Full
  // Mix has keys before guitars.
  EXPECT_NE(library.find(R"({"name":"Rhythm","groups":["drums","percussion","bass","guitars","keys"],)"),
            std::string::npos);
}

}  // namespace
}  // namespace vorn::stems
