/*
 * Pins down how the stems records travel as JSON: which keys a request needs, what the others fall
 * back to, the exact sentence for each wrong shape, and the exact text of what is written. Reading
 * takes two steps, text to tree with `json::parse_tree` and tree to record with `json::read_tree`;
 * `read_request` joins them for requests that should succeed, and `tree_failure` supplies the
 * error sentence for those that should not. Written records are compared as compact text, so a
 * renamed, moved or dropped key fails a test. The last test leaves JSON aside and checks the table
 * of built-in alternate mixes.
 */
#include "core/stems/records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/stems/records_json.hpp"
#include "tests/core/json/support.hpp"

namespace vorn::stems {
namespace {

using json_examples::compact;
using json_examples::tree_failure;

// The same text that `request_with("")` builds, spelled out so that the test of the defaults shows
// its whole input.
constexpr std::string_view kSmallestRequest =
    R"({"projectName":"Song","destination":"/out","format":"i24","tracks":[]})";

// Uses EXPECT because the fatal ASSERT macros need a function returning void. After a failure it
// hands back a default request, so the caller's own comparisons still run and nothing reads a
// missing value.
StemsRequest read_request(std::string_view text) {
  auto tree = json::parse_tree(text);
  EXPECT_TRUE(tree) << text;
  if (!tree) return {};
  auto request = json::read_tree<StemsRequest>(*tree);
  EXPECT_TRUE(request) << text << ": " << (request ? "" : request.error().text());
  return request ? std::move(*request) : StemsRequest{};
}

// A request object holding the four required keys and `more` (a JSON fragment of further keys).
std::string request_with(std::string_view more) {
  // The closing brace is left off the literal so that further keys can follow, and the comma is
  // added only when there are some, as JSON allows no trailing comma. `"zip":true` gives
  // `..."tracks":[],"zip":true}`.
  return std::string(R"({"projectName":"Song","destination":"/out","format":"i24","tracks":[])") +
         (more.empty() ? "" : ",") + std::string(more) + "}";
}

// Absent keys must give the same request whatever the page leaves out. Of the three flags,
// `write_stems` alone is on by default, so a reader that filled absent flags with plain false
// would turn it off unnoticed.
TEST(StemsRequestJson, TheFourRequiredKeysAloneGiveEveryDefault) {
  const StemsRequest r = read_request(kSmallestRequest);
  EXPECT_EQ(r.project_name, "Song");
  EXPECT_EQ(r.destination, "/out");
  EXPECT_EQ(r.format, audio::SampleFormat::I24);
  EXPECT_EQ(r.mode, StemsMode::AllChannels);
  EXPECT_TRUE(r.write_stems);
  EXPECT_FALSE(r.zip);
  EXPECT_FALSE(r.keep_reference);
  EXPECT_TRUE(r.notes.empty() && r.alt_naming.empty());
  EXPECT_TRUE(r.set_aside.empty() && r.layout.empty() && r.group_of.empty() && r.alternates.empty());
  // These ten have to stay unset rather than hold an empty or zero value, so that "not given" can
  // still be told from a value.
  EXPECT_FALSE(r.sample_rate || r.tempo || r.key || r.genre || r.mood || r.null_against || r.picture || r.spec ||
               r.preset || r.tags);
}

// `id`, `name`, `about` and `asksPicture` match no field of the request and are passed over
// without an error. The list items come in both accepted forms, as objects and as arrays, mixed
// within one list.
TEST(StemsRequestJson, ReadsEveryKeyItKnowsAndIgnoresPresetKeys) {
  const StemsRequest r = read_request(request_with(
      R"("id":"dj","name":"DJ","about":"x","asksPicture":true,"sampleRate":48000,"tempo":92.5,)"
      R"("key":{"tonic":"A","mode":"minor"},"genre":null,"mood":"Dark","zip":true,"notes":"n","mode":"grouped",)"
      R"("layout":[{"name":"Drums","groups":["drums","drums"]},["Bass",["bass"]]],"writeStems":false,)"
      R"("alternates":[["Inst",[]],{"name":"Full","groups":["vocals"],"withoutLead":true,"compareWith":"a9"}],)"
      R"("altNaming":"{title}_{mix}","groupOf":{"a1":"percussion","nobody":"other"},"nullAgainst":"a9",)"
      R"("keepReference":true,"picture":{"lengthSecs":60},"spec":{"vornspec":1,"name":"x"},"preset":"dj",)"
      R"("tags":{"title":"Song"})"));
  EXPECT_EQ(r.sample_rate, 48000u);
  EXPECT_EQ(r.tempo, 92.5f);
  ASSERT_TRUE(r.key);
  EXPECT_EQ(r.key->tonic, "A");
  // A null for an optional key reads as unset. That holds for optionals only: `"notes":null` is
  // refused in the table of wrong shapes below, as notes is a plain string.
  EXPECT_FALSE(r.genre);
  EXPECT_EQ(r.mood, "Dark");
  EXPECT_TRUE(r.zip);
  EXPECT_EQ(r.mode, StemsMode::Grouped);
  // The doubled drums group stays doubled: reading keeps lists as they come, and neither sorts
  // them nor removes repeats.
  EXPECT_EQ(r.layout,
            (std::vector<OutStem>{{"Drums", {StemGroup::Drums, StemGroup::Drums}}, {"Bass", {StemGroup::Bass}}}));
  EXPECT_FALSE(r.write_stems);
  // The first mix came as an array of two values, `["Inst",[]]`, so its last two fields take their
  // defaults, false and unset.
  EXPECT_EQ(r.alternates,
            (std::vector<AltMix>{{"Inst", {}, false, std::nullopt}, {"Full", {StemGroup::Vocals}, true, "a9"}}));
  // The id `nobody` belongs to no track, and the request has no tracks at all, yet the entry is
  // kept: reading doesn't check ids against the track list.
  EXPECT_EQ(r.group_of,
            (std::map<std::string, StemGroup>{{"a1", StemGroup::Percussion}, {"nobody", StemGroup::Other}}));
  EXPECT_EQ(r.null_against, "a9");
  EXPECT_TRUE(r.keep_reference);
  EXPECT_EQ(r.picture, (PictureInfo{60.0, "", ""}));
  // The spec is compared as a JSON tree, so the order of its keys doesn't matter here.
  EXPECT_EQ(r.spec, nlohmann::json::parse(R"({"vornspec":1,"name":"x"})"));
  EXPECT_EQ(r.preset, "dj");
  EXPECT_EQ(r.tags, nlohmann::json::parse(R"({"title":"Song"})"));
}

// In the array form the position decides the field: name, destination, rate, format, tracks. An
// optional value in the middle can't be skipped, so the unset rate is written as null; everything
// after the fifth value may be left off and takes its default.
TEST(StemsRequestJson, TheArrayFormNeedsTheFirstFiveValues) {
  const StemsRequest r = read_request(R"(["Song","/out",null,"f32",[{"assetId":"a","name":"Kick","group":"drums"}]])");
  EXPECT_EQ(r.format, audio::SampleFormat::F32);
  EXPECT_FALSE(r.sample_rate);
  ASSERT_EQ(r.tracks.size(), 1u);
  EXPECT_TRUE(r.write_stems);
  // Four values stop just before the tracks. The sentence speaks of 24 elements, the full count,
  // although five are enough. The second text fills all 24 places with acceptable values and adds
  // a 25th, so only the length can be at fault.
  EXPECT_EQ(tree_failure<StemsRequest>(R"(["Song","/out",null,"f32"])"),
            "invalid length 4, expected struct StemsRequest with 24 elements");
  EXPECT_EQ(tree_failure<StemsRequest>(R"(["Song","/out",null,"f32",[],[],null,null,null,null,false,"",)"
                                       R"("allChannels",[],true,[],"",{},null,false,null,null,null,null,1])"),
            "invalid length 25, expected fewer elements in array");
}

TEST(StemsRequestJson, RefusesWrongShapesNamingTheKeyOrValue) {
  struct Case {
    std::string text;
    std::string sentence;
  };
  // Values are checked as their keys are read, before absent keys are looked for: `{"zip":"yes"}`
  // complains of the string, not of the missing name. Among absent keys the first in field order
  // is named, so a request without destination and tracks reports the destination. 4294967296 is 2
  // to the power 32, one more than a u32 holds. Variant names are matched with their case, and
  // `reference` is no stem group.
  const Case cases[] = {
      {"{}", "missing field `projectName`"},
      {R"({"projectName":"S","format":"i24"})", "missing field `destination`"},
      {R"({"zip":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {"\"Song\"", "invalid type: string \"Song\", expected struct StemsRequest"},
      {request_with(R"("notes":null)"), "invalid type: null, expected a string"},
      {request_with(R"("sampleRate":48000.0)"), "invalid type: floating point `48000.0`, expected u32"},
      {request_with(R"("sampleRate":-1)"), "invalid value: integer `-1`, expected u32"},
      {request_with(R"("sampleRate":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      {request_with(R"("mode":"Grouped")"), "unknown variant `Grouped`, expected `allChannels` or `grouped`"},
      {request_with(R"("groupOf":{"a":"Percussion"})"),
       "unknown variant `Percussion`, expected one of `drums`, `percussion`, `bass`, `keys`, `guitars`, `synths`, "
       "`stringsBrass`, `vocals`, `fx`, `other`"},
      {request_with(R"("layout":{})"), "invalid type: map, expected a sequence"},
      {request_with(R"("layout":[["Drums"]])"), "invalid length 1, expected struct OutStem with 2 elements"},
      {request_with(R"("layout":[["Drums",[],1]])"), "invalid length 3, expected fewer elements in array"},
      {request_with(R"("layout":[{"groups":"drums"}])"), "invalid type: string \"drums\", expected a sequence"},
      {request_with(R"("layout":[{}])"), "missing field `name`"},
      {request_with(R"("alternates":[["a",[],false,null,1]])"), "invalid length 5, expected fewer elements in array"},
      {request_with(R"("alternates":[{"name":"a","groups":["reference"]}])"),
       "unknown variant `reference`, expected one of `drums`, `percussion`, `bass`, `keys`, `guitars`, `synths`, "
       "`stringsBrass`, `vocals`, `fx`, `other`"},
      {request_with(R"("alternates":[{"name":"a","groups":[],"withoutLead":"no"}])"),
       "invalid type: string \"no\", expected a boolean"},
      {request_with(R"("spec":"ALIBI")"), "invalid type: string \"ALIBI\", expected struct DeliverySpec"},
      {request_with(R"("tags":{"bpm":120})"), "invalid type: integer `120`, expected a string"},
      {request_with(R"("tags":[])"), "invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) EXPECT_EQ(tree_failure<StemsRequest>(c.text), c.sentence) << c.text;
}

// All four keys are written whatever they hold, with an unset `compareWith` as null rather than
// left out. The second mix repeats a group to show that order and repeats survive both ways.
TEST(AltMixJson, WritesEveryKeyAndReadsItBack) {
  const AltMix mixes[] = {
      {"Full Mix", {}, false, std::nullopt},
      {"No Lead", {StemGroup::Drums, StemGroup::Drums, StemGroup::Other}, true, "a7"},
  };
  const std::string written[] = {
      R"({"name":"Full Mix","groups":[],"withoutLead":false,"compareWith":null})",
      R"({"name":"No Lead","groups":["drums","drums","other"],"withoutLead":true,"compareWith":"a7"})",
  };
  for (std::size_t i = 0; i < std::size(mixes); ++i) {
    EXPECT_EQ(compact(mixes[i]), written[i]);
    auto tree = json::parse_tree(written[i]);
    ASSERT_TRUE(tree);
    EXPECT_EQ(json::read_tree<AltMix>(*tree), mixes[i]);
  }
}

// Two kinds of "nothing" differ here: an unset `changes` is written as null, while an unset
// `goesInto` or a stem's unset `compareWith` leaves its key out. Sample rate and format aren't
// set, so the text also fixes their defaults, 48000 and `i24`.
TEST(StemsPlanJson, WritesTheKeysInOrderWithNullsAndLeavesOutTheAbsentLinks) {
  StemsPlan plan;
  plan.folder_name = "Song Stems (Vorn Audio)";
  plan.out_dir = "/out/Song Stems (Vorn Audio)";
  plan.length_secs = 12.5;
  plan.stems = {{"a1", "Kick", "Drums/Kick.wav", "Kick.wav", 0.0, std::nullopt, std::nullopt},
                {"a2", "Vox", "Vox.wav", "Vox.wav", 1.5, "44.1 kHz to 48 kHz", "Vocals"}};
  plan.total_bytes = 1000;
  plan.mode = StemsMode::Grouped;
  // The trailing track numbers and the optional index, here and in the alternates, don't appear in
  // the expected text: they serve the run and must not reach the page.
  plan.grouped = {{"Drums", "Stems/Drums.wav", {"Kick"}, std::nullopt, {0}, std::nullopt}};
  plan.alternates = {{"Full Mix", "Stems/Full.wav", {"Kick", "Vox"}, "Bounce", {0, 1}, 1}};
  plan.notes = {"One note."};
  // The raw strings need the `j` delimiter because the folder name ends in a bracket followed by a
  // quote, which would close a plain raw string early.
  EXPECT_EQ(compact(plan),
            R"j({"folderName":"Song Stems (Vorn Audio)","outDir":"/out/Song Stems (Vorn Audio)","sampleRate":48000,)j"
            R"j("format":"i24","tempo":null,"tempoSource":null,"key":null,"keySource":null,"genre":null,"mood":null,)j"
            R"j("lengthSecs":12.5,"stems":[{"assetId":"a1","name":"Kick","sourceRel":"Drums/Kick.wav",)j"
            R"j("file":"Kick.wav","leadSecs":0.0,"changes":null},{"assetId":"a2","name":"Vox","sourceRel":"Vox.wav",)j"
            R"j("file":"Vox.wav","leadSecs":1.5,"changes":"44.1 kHz to 48 kHz","goesInto":"Vocals"}],)j"
            R"j("totalBytes":1000,"spaceShort":false,"zip":false,"notes":["One note."],"mode":"grouped",)j"
            R"j("grouped":[{"name":"Drums","file":"Stems/Drums.wav","tracks":["Kick"]}],)j"
            R"j("alternates":[{"name":"Full Mix","file":"Stems/Full.wav","tracks":["Kick","Vox"],)j"
            R"j("compareWith":"Bounce"}],"nullAgainst":null,"picture":null,"specFile":null,"preset":null,)j"
            R"j("tags":null})j");
}

TEST(StemsResultJson, WritesTheKeysInOrderAndReadsBackWhatItWrote) {
  const double inf = std::numeric_limits<double>::infinity();
  // The second span ends at infinity, which JSON has no number for. It is written as null, so this
  // one value can't survive the way back.
  StemsResult result{"/out/Song Stems",
                     3,
                     4096,
                     "/out/Song Stems/Info sheet.pdf",
                     "/out/Song Stems.zip",
                     {StemSum{"Stems/Drums.wav", -0.5, 12, {{1.0, 1.25}, {2.0, inf}}, "Clipped."}},
                     {StemNullTest{"The grouped stems against Bounce", -92.25, true, "They null."},
                      StemNullTest{"Vorn's Full Mix against Bounce", std::nullopt, std::nullopt, "Silent."}},
                     std::nullopt,
                     {"A note."}};
  const std::string text = compact(result);
  EXPECT_EQ(text,
            R"({"outDir":"/out/Song Stems","files":3,"bytes":4096,"sheetPath":"/out/Song Stems/Info sheet.pdf",)"
            R"("zipPath":"/out/Song Stems.zip","sums":[{"file":"Stems/Drums.wav","peakDbfs":-0.5,"overSamples":12,)"
            R"("overSpans":[[1.0,1.25],[2.0,null]],"said":"Clipped."}],"nullTests":[{"what":)"
            R"("The grouped stems against Bounce","residualDb":-92.25,"passed":true,"said":"They null."},)"
            R"({"what":"Vorn's Full Mix against Bounce","residualDb":null,"passed":null,"said":"Silent."}],)"
            R"("specPath":null,"notes":["A note."]})");
  auto tree = json::parse_tree(text);
  ASSERT_TRUE(tree);
  auto back = json::read_tree<StemsResult>(*tree);
  ASSERT_TRUE(back) << back.error().text();
  // The span end that wasn't finite comes back as not measured; everything else as it was.
  EXPECT_TRUE(std::isnan(back->sums[0].over_spans[1].second));
  // NaN is unequal to everything, itself included, so the comparison of the whole record below
  // would fail unless the original value is put back first.
  back->sums[0].over_spans[1].second = inf;
  EXPECT_EQ(*back, result);
}

TEST(AltMixForKey, KnowsTheEightBuiltInMixes) {
  using G = StemGroup;
  struct Case {
    std::string_view key;
    std::string name;
    std::vector<StemGroup> groups;
    bool without_lead;
  };
  // Built from `kStemGroups` rather than typed out, so a group added there has to turn up in Full
  // Mix and No Lead Vocal as well.
  const std::vector<StemGroup> all(std::begin(kStemGroups), std::end(kStemGroups));
  const Case cases[] = {
      {"fullMix", "Full Mix", all, false},
      {"instrumental",
       "Instrumental",
       {G::Drums, G::Percussion, G::Bass, G::Keys, G::Guitars, G::Synths, G::StringsBrass, G::Fx, G::Other},
       false},
      {"underscore", "Underscore", {G::Bass, G::Keys, G::Guitars, G::Synths, G::StringsBrass, G::Fx, G::Other}, false},
      {"noDrums",
       "No Drums",
       {G::Bass, G::Keys, G::Guitars, G::Synths, G::StringsBrass, G::Vocals, G::Fx, G::Other},
       false},
      {"noLead", "No Lead Vocal", all, true},
      {"drumsAndBass", "Drums & Bass", {G::Drums, G::Percussion, G::Bass}, false},
      {"rhythm", "Rhythm", {G::Drums, G::Percussion, G::Bass, G::Guitars, G::Keys}, false},
      {"sparse", "Sparse", {G::Keys, G::StringsBrass, G::Fx}, false},
  };
  // Groups are compared as vectors, so their order counts: Rhythm names guitars before keys. No
  // Lead Vocal keeps the vocals group and relies on its flag to drop the lead, which leaves
  // backing vocals in.
  for (const auto& c : cases) {
    EXPECT_EQ(alt_mix_for_key(c.key), (AltMix{c.name, c.groups, c.without_lead, std::nullopt})) << c.key;
  }
  // Keys are matched with their case, and an unknown one gives an empty result instead of a
  // default mix.
  EXPECT_FALSE(alt_mix_for_key("FullMix"));
  EXPECT_FALSE(alt_mix_for_key("holiday"));
}

}  // namespace
}  // namespace vorn::stems
