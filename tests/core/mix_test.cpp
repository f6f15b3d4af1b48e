/*
 * Feeds small JSON documents to the mix reader, checks what the compact writer makes of the
 * records, and takes a whole Mix through its file in a session folder. Where a test is about a
 * single channel or bus, mix_document supplies a valid remainder, so the outcome hangs on the part
 * the test passes in. Reading is all or nothing: a broken rule yields an error and no partly
 * filled Mix. The reader accepts more shapes than the writer produces, so several tests compare
 * the written text with a fixed string instead of with their input.
 */
#include "core/mix.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mix_json.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A document with one track, one bus and a master, with `channel` as the track's channel and `bus` as the bus.
std::string mix_document(std::string_view channel, std::string_view bus = R"({"id":"b1","name":"Drums","color":null,
    "role":"submix","channel":{"mute":false,"solo":false,"sends":[],"devices":[],"automated":false}})") {
  // Both arguments are pasted in as raw JSON without a check, so a repeated key or a value of the
  // wrong type reaches the reader just as the test wrote it.
  return std::string(R"({"source":"Song.dawproject","tempo":120,"tracks":[{"id":"t1","name":"Kick","color":"#ff0000",
      "channel":)") +
         std::string(channel) + R"(,"files":["audio/kick.wav"]}],"buses":[)" + std::string(bus) +
         R"(],"master":{"mute":false,"solo":false,"sends":[],"devices":[],"automated":false}})";
}

// Leaves out volumeDb, pan and output, which a channel may lack. The refusal cases reuse it where
// the fault lies elsewhere, in the bus or after the document.
constexpr std::string_view kPlainChannel = R"({"mute":false,"solo":false,"sends":[],"devices":[],"automated":false})";

TEST(MixRecords, ReadMissingOptionalsAsNotGivenAndWriteThemAsNull) {
  auto mix = json::read_text<Mix>(mix_document(kPlainChannel));
  ASSERT_TRUE(mix.has_value()) << mix.error().text();
  // The reference points into mix, so mix has to outlive it.
  const ChannelMix& channel = mix->tracks.at(0).channel;
  EXPECT_FALSE(channel.volume_db.has_value());
  EXPECT_FALSE(channel.pan.has_value());
  EXPECT_FALSE(channel.output.has_value());
  EXPECT_EQ(json::write_compact(channel).value(),
            R"({"volumeDb":null,"pan":null,"mute":false,"solo":false,"output":null,"sends":[],"devices":[],"automated":false})");
}

TEST(MixRecords, WriteLevelsInPlainDecimals) {
  // The send is given by position, as target, level, pre and enabled. It comes back out as an
  // object with keys, so the written text differs from the input.
  auto mix = json::read_text<Mix>(mix_document(
      R"({"volumeDb":-6,"pan":0.35,"mute":true,"solo":false,"sends":[["b1",-12.5,true,false]],"devices":[],"automated":true})"));
  ASSERT_TRUE(mix.has_value()) << mix.error().text();
  const ChannelMix& channel = mix->tracks.at(0).channel;
  EXPECT_EQ(channel.volume_db, -6.0f);
  EXPECT_EQ(channel.sends, (std::vector<SendMix>{{"b1", -12.5f, true, false}}));
  // 0.35 has no exact binary form: the writer has to print the short decimal, not the digits of
  // the nearest binary value. Whole numbers gain a ".0", so -6 becomes -6.0.
  EXPECT_EQ(json::write_compact(channel).value(),
            R"({"volumeDb":-6.0,"pan":0.35,"mute":true,"solo":false,"output":null,)"
            R"("sends":[{"to":"b1","levelDb":-12.5,"pre":true,"enabled":false}],"devices":[],"automated":true})");
  EXPECT_TRUE(json::write_compact(*mix).value().starts_with(R"({"source":"Song.dawproject","tempo":120.0,)"));
}

TEST(MixRecords, WriteKeysInDeclaredOrderAndDropUnknownOnes) {
  // The keys run backwards, and pan and volumeDb come after the unknown key. A reader that skipped
  // only part of the nested value would lose them. The level 0 must come out as 0.0, not null,
  // because zero is a given level.
  const std::string channel =
      R"({"automated":false,"devices":[],"sends":[],"solo":true,"mute":false,"future":{"x":[1,2]},"pan":-1,"volumeDb":0})";
  auto mix = json::read_text<Mix>(mix_document(channel));
  ASSERT_TRUE(mix.has_value()) << mix.error().text();
  EXPECT_EQ(json::write_compact(mix->tracks.at(0).channel).value(),
            R"({"volumeDb":0.0,"pan":-1.0,"mute":false,"solo":true,"output":null,"sends":[],"devices":[],"automated":false})");
}

TEST(MixRecords, RefuseTheWholeDocumentForOneBrokenRule) {
  // Each text is meant to break one rule only. The two bus cases keep a null color, which the
  // default bus has as well, so the role is what gets them refused. A send array has exactly four
  // places: three and five both fail.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"bus without role",
       mix_document(kPlainChannel, R"({"id":"b1","name":"B","color":null,"channel":{"mute":false,"solo":false,
         "sends":[],"devices":[],"automated":false}})")},
      {"bus with null role", mix_document(kPlainChannel, R"({"id":"b1","name":"B","color":null,"role":null,
         "channel":{"mute":false,"solo":false,"sends":[],"devices":[],"automated":false}})")},
      {"mute as a number", mix_document(R"({"mute":0,"solo":false,"sends":[],"devices":[],"automated":false})")},
      {"solo as null", mix_document(R"({"mute":false,"solo":null,"sends":[],"devices":[],"automated":false})")},
      {"pan twice",
       mix_document(R"({"pan":0.1,"pan":0.2,"mute":false,"solo":false,"sends":[],"devices":[],"automated":false})")},
      {"level as text", mix_document(R"({"volumeDb":"-6","mute":false,"solo":false,"sends":[],"devices":[],"automated":false})")},
      {"send array too short",
       mix_document(R"({"mute":false,"solo":false,"sends":[["b1",null,false]],"devices":[],"automated":false})")},
      {"send array too long",
       mix_document(R"({"mute":false,"solo":false,"sends":[["b1",null,false,true,1]],"devices":[],"automated":false})")},
      {"sends as null", mix_document(R"({"mute":false,"solo":false,"sends":null,"devices":[],"automated":false})")},
      {"text after the document", mix_document(kPlainChannel) + " {}"},
  };
  for (const auto& [what, text] : cases) EXPECT_FALSE(json::read_text<Mix>(text).has_value()) << what;
}

TEST(MixRecords, ReadEmptyFileListsAndArrayForms) {
  // Records are read by position here: source "", tempo null, the tracks, no buses, then the
  // master with its eight values from volumeDb to automated. The track's channel is still an
  // object, so the two forms may be mixed within one document.
  auto mix = json::read_text<Mix>(R"(["", null, [["t","T",null,)" + std::string(kPlainChannel) +
                                  R"(,[]]], [], [null,null,false,false,null,[],[],false]])");
  ASSERT_TRUE(mix.has_value()) << mix.error().text();
  EXPECT_TRUE(mix->tracks.at(0).files.empty());
  EXPECT_FALSE(mix->tempo.has_value());
}

TEST(MixRecords, RoundTripThroughTheKeptFile) {
  TempDir dir;
  Mix mix;
  mix.source = "Song.dawproject";
  mix.tempo = 92.5f;
  // The send goes to b2, which no bus in this mix has; neither writing nor reading refuses it. The
  // levels are exact in binary, so the comparison at the end doesn't depend on rounding.
  mix.tracks.push_back({"t1", "Kick", "#aa0000", ChannelMix{-3.5f, -0.25f, false, true, "b1", {{"b2", -10.0f, false, true}},
                        {{"Vst3Plugin", "Pro-Q", "FabFilter", true, "plugins/q.vstpreset", std::nullopt, "<Vst3Plugin/>"}},
                        true},
                        {"audio/kick.wav"}});
  // A bus without a color and with a default channel takes the empty values through the file too.
  mix.buses.push_back({"b1", "Drums", std::nullopt, "submix", ChannelMix{}});
  ASSERT_TRUE(write_session_mix(dir.path(), mix).has_value());
  const std::string text = test::slurp(dir / ".vorn-mix.json");
  EXPECT_TRUE(text.starts_with("{\n  \"source\": \"Song.dawproject\",\n  \"tempo\": 92.5,\n")) << text;
  EXPECT_EQ(read_session_mix(dir.path()), mix);
}

TEST(MixRecords, ReadNothingFromAFolderWithoutAGoodMixFile) {
  TempDir dir;
  EXPECT_EQ(read_session_mix(dir.path()), std::nullopt);
  // Valid JSON that lacks the other parts of a mix gives the same answer as no file at all, so a
  // caller can't tell the two apart.
  dir.write(".vorn-mix.json", R"({"source":"x"})");
  EXPECT_EQ(read_session_mix(dir.path()), std::nullopt);
}

TEST(DeviceDisplayName, NamesTheKindShortly) {
  // Kinds match by exact spelling, case included: "vst3plugin" falls back to "Device", as an
  // unknown or empty kind does.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Equalizer", "EQ"},  {"Compressor", "Compressor"}, {"Limiter", "Limiter"}, {"NoiseGate", "Gate"},
      {"AuPlugin", "AU"},   {"Vst2Plugin", "VST2"},       {"Vst3Plugin", "VST3"}, {"ClapPlugin", "CLAP"},
      {"vst3plugin", "Device"}, {"BuiltinDevice", "Device"}, {"", "Device"},
  };
  for (const auto& [kind, word] : cases) EXPECT_EQ(device_display_name(kind), word) << kind;
}

}  // namespace
}  // namespace vorn
