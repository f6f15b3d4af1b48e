/*
 * Checks how the tidy and convert records are read from and written to JSON. Reading is
 * table-driven: each Case goes through read_error, and expect_readings compares the outcome with
 * the expected sentence. Beside the tables, single reads check the values that arrive, and the
 * answer records are compared with their full compact text. Requests may come as objects matched
 * by key or as arrays matched by position, and the two forms differ in what may be left out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/convert/records_json.hpp"
#include "core/tidy/records_json.hpp"

namespace vorn {
namespace {

// One row of a reading table. The name only labels a failed row, and json must be well-formed,
// since a syntax fault would throw before the record is looked at.
struct Case {
  std::string name;
  std::string json;
  std::string error;  // empty: reads
};

// Returns an empty string when the text reads as T, which is what an empty error in a Case stands
// for. T appears in no parameter, so callers must name it.
template <class T>
std::string read_error(const std::string& text) {
  const auto value = json::read_tree<T>(nlohmann::json::parse(text));
  return value ? std::string() : value.error().text();
}

// Uses EXPECT rather than ASSERT, so one failing row doesn't hide the rows after it.
template <class T>
void expect_readings(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(read_error<T>(c.json), c.error) << c.name;
}

TEST(BuildTrackRecord, Readings) {
  // pairWith may be missing, null, or left off the end of an array, and all three read. A fifth
  // value is refused, although an unknown key in an object is ignored. Group names are
  // case-sensitive, and the sentence lists the vocal aliases as well.
  expect_readings<lexicon::BuildTrack>({
      {"no pair", R"({"assetId":"a","name":"Kick","group":"drums"})", ""},
      {"a null pair", R"({"assetId":"a","name":"Kick","group":"drums","pairWith":null})", ""},
      {"an unknown key", R"({"assetId":"a","name":"Kick","group":"drums","colour":"red"})", ""},
      {"three values", R"(["a","Kick","drums"])", ""},
      {"five values", R"(["a","Kick","drums",null,1])", "invalid length 5, expected fewer elements in array"},
      {"a capital group", R"({"assetId":"a","name":"Kick","group":"Drums"})",
       "unknown variant `Drums`, expected one of `drums`, `bass`, `guitars`, `keys`, `synths`, `stringsBrass`, "
       "`backingVocals`, `leadVocal`, `vocals`, `fx`, `reference`, `unknown`"},
      {"a number for a name", R"({"assetId":"a","name":5,"group":"drums"})",
       "invalid type: integer `5`, expected a string"},
      {"a number for a pair", R"({"assetId":"a","name":"Kick","group":"drums","pairWith":7})",
       "invalid type: integer `7`, expected a string"},
      {"no group", R"({"assetId":"a","name":"Kick"})", "missing field `group`"},
  });
  const auto vocal = json::read_tree<lexicon::BuildTrack>(nlohmann::json::parse(R"(["a","Lead","leadVocal","b"])"));
  ASSERT_TRUE(vocal.has_value());
  // "leadVocal" is only another spelling on the way in: the group it gives is Vocals.
  EXPECT_EQ(*vocal, (lexicon::BuildTrack{"a", "Lead", lexicon::TrackGroup::Vocals, "b"}));
}

TEST(GroupStyleRecord, TheVocalSpellingsAndTheirOrder) {
  // Three spellings land on the single Vocals key. The value kept is "Vox", given under "vocals",
  // and the two entries that follow it don't replace it.
  const auto style = json::read_tree<lexicon::GroupStyle>(
      nlohmann::json::parse(R"({"names":{"vocals":"Vox","leadVocal":"Lead","backingVocals":"BV","bass":"Low"}})"));
  ASSERT_TRUE(style.has_value());
  EXPECT_EQ(style->names, (std::map<lexicon::TrackGroup, std::string>{{lexicon::TrackGroup::Bass, "Low"},
                                                                      {lexicon::TrackGroup::Vocals, "Vox"}}));
  EXPECT_TRUE(style->colours.empty());
  // Only "vocals" is written, so the aliases don't survive a round trip. The map is sorted by
  // group, which puts bass first although the input gave it last.
  EXPECT_EQ(json::write_compact(*style).value_or(""), R"({"names":{"bass":"Low","vocals":"Vox"},"colours":{}})");
  // By position, the names come first and the colours second. Both may be missing, so {} reads,
  // but a third element is refused.
  expect_readings<lexicon::GroupStyle>({
      {"empty", "{}", ""},
      {"array", R"([{"fx":"Effects"},{"fx":"#ff0000"}])", ""},
      {"three elements", "[{},{},{}]", "invalid length 3, expected fewer elements in array"},
      {"Vocals", R"({"names":{"Vocals":"V"}})",
       "unknown variant `Vocals`, expected one of `drums`, `bass`, `guitars`, `keys`, `synths`, `stringsBrass`, "
       "`backingVocals`, `leadVocal`, `vocals`, `fx`, `reference`, `unknown`"},
      {"a number as a name", R"({"names":{"fx":1}})", "invalid type: integer `1`, expected a string"},
  });
}

TEST(TidyRequestRecord, Readings) {
  // style may be missing but not null, unlike pairWith in a build track. As the last of five
  // fields it can also be left off an array, so four values read and three don't. When both flags
  // are missing, only the first is named. With {"tracks":5} the wrong type is reported ahead of
  // the missing keys. A number is never taken for a flag.
  expect_readings<tidy::TidyRequest>({
      {"no style", R"({"tracks":[],"setAside":[],"groupFolders":true,"numberFiles":false})", ""},
      {"a null style", R"({"tracks":[],"setAside":[],"groupFolders":true,"numberFiles":false,"style":null})",
       "invalid type: null, expected struct GroupStyle"},
      {"no setAside", R"({"tracks":[],"groupFolders":true,"numberFiles":false})", "missing field `setAside`"},
      {"neither flag", R"({"tracks":[],"setAside":[]})", "missing field `groupFolders`"},
      {"a number for a flag", R"({"tracks":[],"setAside":[],"groupFolders":1,"numberFiles":false})",
       "invalid type: integer `1`, expected a boolean"},
      {"four values", R"([[],["x"],true,true])", ""},
      {"three values", R"([[],[],true])", "invalid length 3, expected struct TidyRequest with 5 elements"},
      {"a wrong type and a missing key", R"({"tracks":5})", "invalid type: integer `5`, expected a sequence"},
      {"an unknown key", R"({"tracks":[],"setAside":[],"groupFolders":true,"numberFiles":false,"zip":true})", ""},
  });
}

TEST(ConvertRequestRecord, Readings) {
  // The rate must be an integer that fits 32 bits without a sign: 48000.0 is refused though it is
  // whole, and 4294967296 is one more than the largest. A null is refused for "only". An object
  // may leave out format, but an array that stops before it is refused: two values fail, three
  // read.
  expect_readings<convert::ConvertRequest>({
      {"only a destination", R"({"destination":"/out"})", ""},
      {"a rate", R"({"destination":"/out","sampleRate":48000,"format":"i24"})", ""},
      {"a rate with a fraction", R"({"destination":"/out","sampleRate":48000.0})",
       "invalid type: floating point `48000.0`, expected u32"},
      {"a negative rate", R"({"destination":"/out","sampleRate":-1})", "invalid value: integer `-1`, expected u32"},
      {"a rate beyond 32 bits", R"({"destination":"/out","sampleRate":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {"a null only", R"({"destination":"/out","only":null})", "invalid type: null, expected a sequence"},
      {"a destination and two nulls", R"(["/out",null,null])", ""},
      {"a destination and a rate", R"(["/out",44100])",
       "invalid length 2, expected struct ConvertRequest with 4 elements"},
      {"an unknown format", R"({"destination":"/out","format":"i32"})",
       "unknown variant `i32`, expected one of `i16`, `i24`, `f32`"},
      {"no destination", R"({"sampleRate":48000})", "missing field `destination`"},
  });
  // The full array form, in the order destination, rate, format, only. The null rate must arrive
  // as absent.
  const auto read = json::read_tree<convert::ConvertRequest>(nlohmann::json::parse(R"(["/out",null,"f32",["a","b"]])"));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->destination, "/out");
  EXPECT_FALSE(read->sample_rate);
  EXPECT_EQ(read->format, audio::SampleFormat::F32);
  EXPECT_EQ(read->only, (std::vector<std::string>{"a", "b"}));
}

TEST(ConvertPlanRecord, KeysInOrderWithBothActionsAndSkippedPairs) {
  convert::ConvertPlan plan;
  plan.folder_name = "Song 48k";
  plan.out_dir = "/out/Song 48k";
  // Neither rate nor format is set on this item, so the 48000 and "i24" in the expected text are
  // the defaults of ConvertItem.
  audio::ConvertItem copy;
  copy.asset_id = "a";
  copy.source_rel = "Kick.wav";
  copy.file = "Kick.wav";
  copy.action = audio::convert_action::Copy{};
  copy.bytes = 1000;
  // Starts from the first item, so whatever isn't changed below, such as the 1000 bytes, is
  // carried over.
  audio::ConvertItem convert = copy;
  convert.asset_id = "b";
  convert.source_rel = "Bass.mp3";
  convert.file = "Bass.wav";
  // An empty description of the changes is still written, as "changes":"", while a copy has no
  // such key at all.
  convert.action = audio::convert_action::Convert{""};
  convert.format = audio::SampleFormat::F32;
  plan.items = {copy, convert};
  plan.converts = 1;
  plan.copies = 1;
  plan.total_bytes = 2000;
  // Each skipped entry is a pair and is written as a two-element array, not as an object with
  // keys.
  plan.skipped = {{"broken.wav", "Can't be read"}};
  EXPECT_EQ(
      json::write_compact(plan).value_or(""),
      R"({"folderName":"Song 48k","outDir":"/out/Song 48k","items":[)"
      R"({"assetId":"a","sourceRel":"Kick.wav","file":"Kick.wav","action":{"type":"copy"},"rate":48000,"format":"i24","bytes":1000},)"
      R"({"assetId":"b","sourceRel":"Bass.mp3","file":"Bass.wav","action":{"type":"convert","changes":""},"rate":48000,"format":"f32","bytes":1000}],)"
      R"("converts":1,"copies":1,"totalBytes":2000,"skipped":[["broken.wav","Can't be read"]],"spaceShort":false})");
  // files and verified are both 3, so only converted, at 2, would reveal a mix-up between
  // neighbouring counts.
  EXPECT_EQ(json::write_compact(convert::ConvertSummary{"/out/x", 3, 2, 3}).value_or(""),
            R"({"outDir":"/out/x","files":3,"converted":2,"verified":3})");
}

TEST(TidyAnswerRecords, KeysInOrder) {
  const tidy::TidyMove move{"a", "kick.wav", "Drums/Kick.wav", 12, false};
  // The same move appears in the plan, the moved result and the restore result, so its text is
  // kept once and spliced into each.
  const std::string move_json = R"({"assetId":"a","from":"kick.wav","to":"Drums/Kick.wav","size":12,"setAside":false})";
  EXPECT_EQ(json::write_compact(tidy::TidyPlan{{move}, 1, 2, {"n"}}).value_or(""),
            R"({"moves":[)" + move_json + R"(],"unchanged":1,"untouched":2,"notes":["n"]})");
  // An untouched plan still writes all four keys, with zeros and empty lists, so a reader needn't
  // handle missing ones.
  EXPECT_EQ(json::write_compact(tidy::TidyPlan{}).value_or(""),
            R"({"moves":[],"unchanged":0,"untouched":0,"notes":[]})");
  EXPECT_EQ(json::write_compact(tidy::MovedResult{1, "/m/.vorn-tidy.json", {move}}).value_or(""),
            R"({"moved":1,"logPath":"/m/.vorn-tidy.json","moves":[)" + move_json + "]}");
  EXPECT_EQ(json::write_compact(tidy::MovedResult{0, "/m/.vorn-tidy.json", {}}).value_or(""),
            R"({"moved":0,"logPath":"/m/.vorn-tidy.json","moves":[]})");
  // The byte 0xfe can't occur in UTF-8 and JSON text must be Unicode, so the write has to fail
  // instead of producing a changed path that would no longer name the log.
  const auto unreadable = json::write_compact(tidy::MovedResult{0, std::filesystem::path("/m/\xfe.json"), {}});
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().text(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(json::write_compact(tidy::RestoreResult{1, {"s"}, {move}}).value_or(""),
            R"({"restored":1,"skipped":["s"],"moves":[)" + move_json + "]}");
}

}  // namespace
}  // namespace vorn
