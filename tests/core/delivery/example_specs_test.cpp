#include "core/delivery/example_specs.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace vorn::delivery {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kCaution =
    " A Vorn example, not the destination's official spec: check the source before you rely on it.";

TEST(ExampleSpecs, ANewExampleIsTheSkeletonInFileOrder) {
  EXPECT_EQ(new_example_spec("Library", "https://example.org/guide", "Stems, please.").dump(),
            R"({"vornspec":5,"name":"Library","revision":1,"author":"Vorn Audio","notes":"Stems, please. A Vorn )"
            R"(example, not the destination's official spec: check the source before you rely on it.",)"
            R"("audio":{"sampleRates":[],"bitDepths":[],"formats":[],"channels":[]},"naming":null,"versions":[],)"
            R"("requireStems":false,"loudness":null,"truePeak":null,"maxLengthVarianceSecs":null,"nullTest":null,)"
            R"("origin":{"kind":"vornExample","source":"https://example.org/guide","checked":"2026-10-18"}})");
}

TEST(ExampleSpecs, PresetAudioRuleIs48kWavWithTheGivenLists) {
  const std::array<std::uint16_t, 2> depths{16, 24};
  const std::array<std::uint16_t, 3> channels{2, 1, 2};
  EXPECT_EQ(preset_audio_rule(depths, channels).dump(),
            R"({"sampleRates":[48000],"bitDepths":[16,24],"formats":["wav"],"channels":[2,1,2]})");
  EXPECT_EQ(preset_audio_rule({}, {}).dump(),
            R"({"sampleRates":[48000],"bitDepths":[],"formats":["wav"],"channels":[]})");
}

TEST(ExampleSpecs, QualityRuleWritesTheSwitchesAlwaysAndTheLimitOnlyWhenSet) {
  EXPECT_EQ(quality_rule(QualitySwitches{}).dump(),
            R"({"noClipping":false,"noSilentFiles":false,"noLimiting":false,"noDualMono":false,"appliesTo":"all"})");
  EXPECT_EQ(quality_rule({.no_clipping = false, .no_silent_files = false, .no_limiting = true, .min_headroom_db = 3.0})
                .dump(),
            R"({"noClipping":false,"noSilentFiles":false,"minHeadroomDb":3.0,"noLimiting":true,"noDualMono":false,)"
            R"("appliesTo":"all"})");
}

TEST(ExampleSpecs, TheLibraryAndSyncExamplesWithTheirRules) {
  const auto examples = example_specs();
  ASSERT_EQ(examples.size(), 2u);
  EXPECT_EQ(examples, example_specs());
  for (const auto& spec : examples) {
    EXPECT_EQ(spec["revision"], 1);
    EXPECT_EQ(spec["author"], "Vorn Audio");
    EXPECT_FALSE(spec.contains("id"));
    EXPECT_EQ(spec["origin"]["kind"], "vornExample");
    EXPECT_EQ(spec["origin"]["checked"], "2026-10-18");
    EXPECT_TRUE(spec["notes"].get<std::string>().ends_with(kCaution)) << spec["name"];
  }

  const Json& library = examples[0];
  EXPECT_EQ(library["name"], "Production music library, ALIBI-style");
  EXPECT_TRUE(library["origin"]["source"].get<std::string>().starts_with("https://")) << library["origin"];
  EXPECT_EQ(library["audio"].dump(),
            R"({"sampleRates":[48000],"bitDepths":[24],"formats":["wav","aiff"],"channels":[]})");
  EXPECT_EQ(library["versions"], Json::array({"fullMix", "instrumental"}));
  EXPECT_EQ(library["requireStems"], true);
  EXPECT_EQ(library["maxLengthVarianceFrames"], 0);
  EXPECT_TRUE(library["maxLengthVarianceSecs"].is_null());
  EXPECT_TRUE(library["nullTest"].is_null());
  EXPECT_EQ(library["quality"].dump(),
            R"({"noClipping":true,"noSilentFiles":true,"minHeadroomDb":3.0,"noLimiting":true,"noDualMono":false,)"
            R"("appliesTo":"all"})");
  EXPECT_EQ(library["stemsStartTogether"].dump(), R"({"toleranceFrames":0})");
  EXPECT_EQ(library["severity"].dump(), R"({"limiting":"warningOnly"})");

  const Json& sync = examples[1];
  EXPECT_EQ(sync["name"], "Sync library package");
  EXPECT_EQ(sync["audio"].dump(), R"({"sampleRates":[48000],"bitDepths":[24],"formats":["wav"],"channels":[2]})");
  EXPECT_EQ(sync["versions"], Json::array({"fullMix", "instrumental", "cut60", "cut30", "cut15"}));
  EXPECT_EQ(sync["truePeak"].dump(), R"({"maxDbtp":-1.0,"appliesTo":"mixes"})");
  EXPECT_EQ(sync["maxLengthVarianceSecs"], 0.5);
  EXPECT_FALSE(sync.contains("maxLengthVarianceFrames"));
  EXPECT_EQ(sync["nullTest"].dump(), R"({"maxResidualDb":-50.0})");
  EXPECT_FALSE(sync.contains("severity"));
}

TEST(ExampleSpecs, ExamplesKeepTheFileKeyOrder) {
  const auto library = example_specs()[0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : library.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"vornspec", "name", "revision", "author", "notes", "audio", "naming",
                                            "versions", "requireStems", "loudness", "truePeak", "maxLengthVarianceSecs",
                                            "maxLengthVarianceFrames", "nullTest", "quality", "stemsStartTogether",
                                            "severity", "origin"}));
}

}  // namespace
}  // namespace vorn::delivery
