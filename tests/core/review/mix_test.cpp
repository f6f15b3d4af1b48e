/*
 * Checks a mix from its JSON form to the words shown for it: reading and writing records, keeping
 * a mix in a session folder, finding the track that plays a file, and describing a channel. The
 * JSON tests splice a channel or bus into an otherwise valid document, then look at the record or
 * at the text written back. The matching and wording tests build Mix values directly, so they
 * don't depend on the reader. Written text is compared literally, which makes key order and number
 * format part of the contract.
 */
#include "core/review/mix.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/review/mix_json.hpp"
#include "tests/support/channel_mix.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::review {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A document with one track, one bus and a master, with `channel` as the track's channel and `bus` as the bus.
std::string mix_document(std::string_view channel, std::string_view bus = R"({"id":"b1","name":"Drums","color":null,
    "role":"submix","channel":{"mute":false,"solo":false,"sends":[],"devices":[],"automated":false}})") {
  // Both arguments are pasted in unchecked, so a broken fragment reaches the reader as it stands.
  // The text around them is valid, which ties a refusal to the fragment.
  return std::string(R"({"source":"Song.dawproject","tempo":120,"tracks":[{"id":"t1","name":"Kick","color":"#ff0000",
      "channel":)") +
         std::string(channel) + R"(,"files":["audio/kick.wav"]}],"buses":[)" + std::string(bus) +
         R"(],"master":{"mute":false,"solo":false,"sends":[],"devices":[],"automated":false}})";
}

// Leaves out volumeDb, pan and output, the channel keys that may be missing.
constexpr std::string_view kPlainChannel = R"({"mute":false,"solo":false,"sends":[],"devices":[],"automated":false})";

TEST(MixRecords, ReadMissingOptionalsAsNotGivenAndWriteThemAsNull) {
  auto mix = json::read_text<Mix>(mix_document(kPlainChannel));
  ASSERT_TRUE(mix.has_value()) << mix.error().text();
  const ChannelMix& channel = mix->tracks.at(0).channel;
  EXPECT_FALSE(channel.volume_db.has_value());
  EXPECT_FALSE(channel.pan.has_value());
  EXPECT_FALSE(channel.output.has_value());
  // Reading and writing aren't mirror images: the three keys absent from the input come back as
  // explicit nulls.
  EXPECT_EQ(
      json::write_compact(channel).value(),
      R"({"volumeDb":null,"pan":null,"mute":false,"solo":false,"output":null,"sends":[],"devices":[],"automated":false})");
}

TEST(MixRecords, WriteLevelsInPlainDecimals) {
  // The send is given as an array in the order target, level, pre, enabled. It is written back as
  // an object with named keys, so the short form is accepted but not kept.
  auto mix = json::read_text<Mix>(mix_document(
      R"({"volumeDb":-6,"pan":0.35,"mute":true,"solo":false,"sends":[["b1",-12.5,true,false]],"devices":[],"automated":true})"));
  ASSERT_TRUE(mix.has_value()) << mix.error().text();
  const ChannelMix& channel = mix->tracks.at(0).channel;
  // Comparing floats exactly works here because -6 and -12.5 have exact binary forms.
  EXPECT_EQ(channel.volume_db, -6.0f);
  EXPECT_EQ(channel.sends, (std::vector<SendMix>{{"b1", -12.5f, true, false}}));
  // A whole number gains ".0", so -6 becomes -6.0. Pan has no exact float form, yet must come out
  // as 0.35 and not as the longer digits seen when the float is widened to double.
  EXPECT_EQ(json::write_compact(channel).value(),
            R"({"volumeDb":-6.0,"pan":0.35,"mute":true,"solo":false,"output":null,)"
            R"("sends":[{"to":"b1","levelDb":-12.5,"pre":true,"enabled":false}],"devices":[],"automated":true})");
  EXPECT_TRUE(json::write_compact(*mix).value().starts_with(R"({"source":"Song.dawproject","tempo":120.0,)"));
}

TEST(MixRecords, WriteKeysInDeclaredOrderAndDropUnknownOnes) {
  // The keys come in scrambled order, and the unknown one holds a nested object with an array, so
  // the reader has to skip a whole value and still find "pan" after it.
  const std::string channel =
      R"({"automated":false,"devices":[],"sends":[],"solo":true,"mute":false,"future":{"x":[1,2]},"pan":-1,"volumeDb":0})";
  auto mix = json::read_text<Mix>(mix_document(channel));
  ASSERT_TRUE(mix.has_value()) << mix.error().text();
  EXPECT_EQ(
      json::write_compact(mix->tracks.at(0).channel).value(),
      R"({"volumeDb":0.0,"pan":-1.0,"mute":false,"solo":true,"output":null,"sends":[],"devices":[],"automated":false})");
}

TEST(MixRecords, RefuseTheWholeDocumentForOneBrokenRule) {
  // Each entry breaks one rule. A role is required and can't be null, though the color beside it
  // can. A repeated key is refused instead of letting the last one win, null doesn't stand for an
  // empty list, and a send array needs exactly four items: three and five both fail.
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
      {"level as text",
       mix_document(R"({"volumeDb":"-6","mute":false,"solo":false,"sends":[],"devices":[],"automated":false})")},
      {"send array too short",
       mix_document(R"({"mute":false,"solo":false,"sends":[["b1",null,false]],"devices":[],"automated":false})")},
      {"send array too long",
       mix_document(
           R"({"mute":false,"solo":false,"sends":[["b1",null,false,true,1]],"devices":[],"automated":false})")},
      {"sends as null", mix_document(R"({"mute":false,"solo":false,"sends":null,"devices":[],"automated":false})")},
      {"text after the document", mix_document(kPlainChannel) + " {}"},
  };
  for (const auto& [what, text] : cases) EXPECT_FALSE(json::read_text<Mix>(text).has_value()) << what;
}

TEST(MixRecords, ReadEmptyFileListsAndArrayForms) {
  // Records may also be arrays with values in field order: source, tempo, tracks, buses, master.
  // The track mixes both forms, being an array that holds an object channel, and the master is an
  // array of eight channel values. Moving a field in one of these records would change what such
  // input means.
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
  // Fills nearly every optional field, so a value lost on the way to disk or back shows up in the
  // final comparison. The levels, pan and tempo have exact binary forms, which keeps decimal
  // rounding out of it.
  mix.tracks.push_back(
      {"t1",
       "Kick",
       "#aa0000",
       ChannelMix{-3.5f,
                  -0.25f,
                  false,
                  true,
                  "b1",
                  {{"b2", -10.0f, false, true}},
                  {{"Vst3Plugin", "Pro-Q", "FabFilter", true, "plugins/q.vstpreset", std::nullopt, "<Vst3Plugin/>"}},
                  true},
       {"audio/kick.wav"}});
  mix.buses.push_back({"b1", "Drums", std::nullopt, "submix", ChannelMix{}});
  ASSERT_TRUE(write_session_mix(dir.path(), mix).has_value());
  // Looks at the raw file first: unlike the compact form used above, the kept file is indented by
  // two spaces. Reading it back alone would not notice a change of layout.
  const std::string text = test::slurp(dir / ".vorn-mix.json");
  EXPECT_TRUE(text.starts_with("{\n  \"source\": \"Song.dawproject\",\n  \"tempo\": 92.5,\n")) << text;
  EXPECT_EQ(read_session_mix(dir.path()), mix);
}

TEST(MixRecords, ReadNothingFromAFolderWithoutAGoodMixFile) {
  TempDir dir;
  EXPECT_EQ(read_session_mix(dir.path()), std::nullopt);
  // Well-formed JSON, but a source alone doesn't make a mix. The answer is the same as for a
  // missing file, so callers can't tell the two apart.
  dir.write(".vorn-mix.json", R"({"source":"x"})");
  EXPECT_EQ(read_session_mix(dir.path()), std::nullopt);
}

// A mix whose tracks, named "t0", "t1", …, list these files.
Mix mix_listing(const std::vector<std::vector<std::string>>& files_per_track) {
  Mix mix;
  for (std::size_t i = 0; i < files_per_track.size(); ++i) {
    mix.tracks.push_back(
        TrackMix{"t" + std::to_string(i), "Track " + std::to_string(i), std::nullopt, {}, files_per_track[i]});
  }
  return mix;
}

TEST(MatchMixFiles, FindsTheTrackThatPlaysTheFile) {
  struct Case {
    std::vector<std::vector<std::string>> tracks;
    std::string path;
    std::optional<std::string> track;  // the id of the answer, none for no match
  };
  // A full path match wins, ignoring case, slash direction and leading "./" pairs. Failing that,
  // the bare file name decides, but only if a single track has it: "stems/vox.wav" finds nothing
  // when t0 and t1 both list a vox.wav, while two vox.wav files within t1 still give t1. Accents
  // are matched across their two spellings, not dropped, so "Cafe Vox.wav" isn't taken for the
  // accented name.
  const std::vector<Case> cases = {
      {{{"./drums/kick.wav"}}, "Drums\\Kick.WAV", "t0"},
      {{{"other.wav"}, {"a/b.wav"}, {"A/B.wav"}}, "a/b.wav", "t1"},
      {{{"Audio/Kick.wav"}, {"Audio/Snare.wav"}}, "kick.wav", "t0"},
      {{{"a/vox.wav"}, {"b/vox.wav"}}, "stems/vox.wav", std::nullopt},
      {{{"a/vox.wav"}, {"stems/vox.wav"}}, "stems/vox.wav", "t1"},
      {{{"x/kick.wav"}, {"a/vox.wav", "b/vox.wav"}}, "c/vox.wav", "t1"},
      {{{"take 1.wav"}}, "././take 1.wav", "t0"},
      {{{"./././take 1.wav"}}, "take 1.wav", "t0"},
      {{{"a/./take.wav"}, {"b/take.wav"}}, "a/take.wav", std::nullopt},  // only leading "./" pairs go
      {{{"Ωmega/ΣΟΦΟΣ 1.wav"}}, "ωmega/σοφος 1.wav", "t0"},              // full case mapping, final sigma too
      // The project composes its accents, the scanned name writes them apart as a Mac does, and the other way round.
      {{{"Audio/Caf\u00e9 V\u00f6x.wav"}, {"Audio/Cafe Vox.wav"}}, "Audio/Cafe\u0301 Vo\u0308x.wav", "t0"},
      {{{"Caf\u00e9/Cafe\u0301.wav"}}, "cafe\u0301/caf\u00e9.wav", "t0"},
      {{{"a/\u00e9.wav"}, {"b/e\u0301.wav"}}, "c/\u00e9.wav", std::nullopt},  // the same name in two tracks
      {{{"Kick.wav"}}, "Kick.wav.bak", std::nullopt},
      {{{}, {}}, "kick.wav", std::nullopt},
      {{}, "kick.wav", std::nullopt},
  };
  for (const auto& c : cases) {
    // Must outlive the pointer found below, which points into this mix.
    const Mix mix = mix_listing(c.tracks);
    const TrackMix* found = match_mix_files(mix, c.path);
    // No match comes back as a null pointer, turned here into an empty optional so that both
    // outcomes compare with the expected id.
    EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.track) << c.path;
  }
}

TEST(MatchMixFiles, AnswersWithTheMixsOwnTrack) {
  const Mix mix = mix_listing({{"a.wav"}, {"b.wav"}});
  // Compares addresses, not contents: the answer is the element inside the mix, so it lasts only
  // as long as that mix and its track list stay in place.
  EXPECT_EQ(match_mix_files(mix, "B.WAV"), &mix.tracks[1]);
}

TEST(DescribeChannelMix, TellsTheSettingsInWords) {
  Mix mix;
  // The buses are here to turn ids into names, so "b1" is shown as "Drum Bus" and "r1" as "Plate".
  mix.buses.push_back({"b1", "Drum Bus", std::nullopt, "submix", ChannelMix{}});
  mix.buses.push_back({"r1", "Plate", std::nullopt, "effect", ChannelMix{}});
  // The two devices differ on purpose: this one has a summary and no vendor, the next has a
  // vendor, no summary and is switched off.
  const DeviceMix eq{"Equalizer", "EQ Eight", std::nullopt, true, std::nullopt, "low cut at 80 Hz", "<Equalizer/>"};
  const DeviceMix clap{"ClapPlugin", "Squash", "Acme", false, std::nullopt, std::nullopt, "<ClapPlugin/>"};
  struct Case {
    ChannelMix channel;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {ChannelMix{}, {}},
      {test::channel_with([](ChannelMix& c) {
         // Levels of -100 dB and -120 dB both read as −∞. A pan of 0.005 is half a percent and
         // still reads as centre.
         c.volume_db = -120.0f;
         c.pan = 0.005f;
       }),
       {"Fader −∞ · Pan centre"}},
      {test::channel_with([](ChannelMix& c) { c.volume_db = -100.0f; }), {"Fader −∞"}},
      {test::channel_with([](ChannelMix& c) {
         // Levels are rounded to one decimal and carry a sign, so 3.26 gives +3.3. Pan becomes a
         // percentage with a side in place of the minus. The parts keep a fixed order within one
         // line.
         c.volume_db = 3.26f;
         c.pan = -0.35f;
         c.mute = c.solo = c.automated = true;
       }),
       {"Fader +3.3 dB · Pan 35% left · Muted · Soloed · Fader/pan automated"}},
      {test::channel_with([](ChannelMix& c) {
         // Zero is a given value, unlike a missing one, so it still gets a fader entry, with a
         // plus sign.
         c.volume_db = 0.0f;
         c.pan = 1.0f;
       }),
       {"Fader +0.0 dB · Pan 100% right"}},
      {test::channel_with([](ChannelMix& c) { c.output = "b1"; }), {"Output → Drum Bus"}},
      {test::channel_with([](ChannelMix& c) { c.output = "gone"; }), {}},
      {test::channel_with([](ChannelMix& c) {
         // An unknown send target is called "a return", whereas the unknown output above gives no
         // line at all. The second send has no level, so the "at … dB" part is left out.
         c.sends = {{"r1", -12.0f, true, true}, {"nowhere", std::nullopt, false, false}};
       }),
       {"Send → Plate at -12.0 dB (pre-fader)", "Send → a return (off)"}},
      {test::channel_with([&](ChannelMix& c) {
         c.mute = true;
         // Devices are numbered from 1 in list order, each on its own line after the settings. The
         // raw markup in the last field doesn't appear.
         c.devices = {eq, clap};
       }),
       {"Muted", "1. EQ Eight [EQ]: low cut at 80 Hz", "2. Squash (Acme) [CLAP] (bypassed)"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(describe_channel_mix(cases[i].channel, mix), cases[i].lines) << "case " << i;
  }
}

TEST(DeviceDisplayName, NamesTheKindShortly) {
  // Kinds are matched with exact case, so "vst3plugin" is not "Vst3Plugin". Whatever isn't
  // recognised, the empty kind included, gets the general word "Device".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Equalizer", "EQ"},      {"Compressor", "Compressor"}, {"Limiter", "Limiter"}, {"NoiseGate", "Gate"},
      {"AuPlugin", "AU"},       {"Vst2Plugin", "VST2"},       {"Vst3Plugin", "VST3"}, {"ClapPlugin", "CLAP"},
      {"vst3plugin", "Device"}, {"BuiltinDevice", "Device"},  {"", "Device"},
  };
  for (const auto& [kind, word] : cases) EXPECT_EQ(device_display_name(kind), word) << kind;
}

}  // namespace
}  // namespace vorn::review
