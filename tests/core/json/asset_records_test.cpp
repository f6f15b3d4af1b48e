/*
 * Pins down the JSON form of scan::Asset in both directions: the text written, the forms read, and
 * the sentence for each refusal. The fixtures supply one measured and one unmeasured asset, and
 * the tests change copies of them. Most checks compare whole strings, so the order of keys, the
 * nulls and the columns in messages are part of what is held fixed.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "core/scan/asset_json.hpp"
#include "tests/core/json/record_fixtures.hpp"

namespace vorn::record_fixtures {
namespace {

// The nine keys an asset can't do without, in table order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kRequiredKeys{{
    {"id", R"("a")"},
    {"relPath", R"("a")"},
    {"absPath", R"("/a")"},
    {"fileName", R"("a")"},
    {"sizeBytes", "1"},
    {"kind", R"("audio")"},
    {"container", R"("wav")"},
    {"label", R"({"group":"drums","confidence":"low","source":"none"})"},
    {"issues", "[]"},
}};

// An asset object holding only required keys, without those named.
std::string required_keys_without(const std::vector<std::string_view>& left_out) {
  // Walks the table in order, so the keys that remain keep their places whatever order the
  // left-out names come in.
  std::string text = "{";
  for (const auto& [key, value] : kRequiredKeys) {
    if (std::find(left_out.begin(), left_out.end(), key) != left_out.end()) continue;
    // A comma goes in once something follows the opening brace. Testing the text and not the
    // position keeps this right when the first key, id, is left out.
    if (text.size() > 1) text += ',';
    text += '"' + std::string(key) + "\":" + std::string(value);
  }
  return text + "}";
}

// The unmeasured asset in the array form: its 21 values in table order.
constexpr std::string_view kUnmeasuredArray =
    R"(["fedcba9876543210","notes","/music/Session/notes","notes",null,0,null,"unknown","unknown",null,null,null,)"
    R"({"group":"unknown","instrument":null,"confidence":"low","source":"none","matched":null},null,null,[],null,)"
    R"(null,null,null,null])";

TEST(AssetJson, WritesAll21KeysWithNullForEveryAbsentValue) {
  // Absent values are written as null, not skipped, and the keys come in a fixed order; leaving
  // one out or moving it fails this comparison.
  EXPECT_EQ(compact(unmeasured_asset()),
            R"({"id":"fedcba9876543210","relPath":"notes","absPath":"/music/Session/notes","fileName":"notes",)"
            R"("extension":null,"sizeBytes":0,"modifiedUnix":null,"kind":"unknown","container":"unknown",)"
            R"("audio":null,"stats":null,"waveform":null,"label":{"group":"unknown","instrument":null,)"
            R"("confidence":"low","source":"none","matched":null},"tempoBpm":null,"key":null,"issues":[],)"
            R"("loudness":null,"features":null,"audioHash":null,"fileHash":null,"video":null})");
}

TEST(AssetJson, ReadsBackToTheSameText) {
  scan::Asset before_1970 = unmeasured_asset();
  // One day before the start of 1970, so the time has to survive as a negative number.
  before_1970.modified_unix = -86400;
  scan::Asset extremes = measured_wav_asset();
  // The largest u64 doesn't fit an i64, and the smallest float is lost if too few digits are
  // written, so these catch a number passing through a narrower type.
  extremes.size_bytes = std::numeric_limits<std::uint64_t>::max();
  extremes.modified_unix = std::numeric_limits<std::int64_t>::min();
  extremes.tempo_bpm = std::numeric_limits<float>::denorm_min();
  scan::Asset odd_names = unmeasured_asset();
  // Quotes, a backslash, a tab and letters outside ASCII all need care on the way out and back.
  odd_names.rel_path = "Früh/\"Take\" 1\\2\t.wav";
  odd_names.abs_path = "/música/Früh/\"Take\" 1\\2\t.wav";
  odd_names.file_name = "\"Take\" 1\\2\t.wav";
  // An empty extension isn't an absent one: it has to come back as "" and not as null.
  odd_names.extension = "";
  scan::Asset several_issues = unmeasured_asset();
  several_issues.issues = {
      scan::measured_issue("truncated", scan::Severity::Critical, "The file ends early."),
      scan::measured_issue("damaged-packets", scan::Severity::Warning, "Some packets were damaged."),
      scan::measured_issue("extension-mismatch", scan::Severity::Info, "The name says MP3.")};
  scan::Asset quiet_features = measured_wav_asset();
  // Features that are present but hold their defaults must not be taken for absent ones.
  quiet_features.features = analysis::SoundFeatures{};

  const scan::Asset cases[] = {measured_wav_asset(), unmeasured_asset(), before_1970, extremes, odd_names,
                               several_issues,       quiet_features};
  for (const auto& asset : cases) {
    const auto text = compact(asset);
    // Reads the text and writes it again. Comparing text covers the whole record at once, without
    // a comparison for each field.
    EXPECT_EQ(rewritten<scan::Asset>(text), text);
  }
}

TEST(AssetJson, KeepsTheValuesItReads) {
  const auto asset = json::read_text<scan::Asset>(compact(measured_wav_asset()));
  ASSERT_TRUE(asset) << asset.error().text();
  // Compares the fields themselves, which the text comparison can't do: if the reader and writer
  // mixed up two fields in the same way, the text would still match.
  const scan::Asset expected = measured_wav_asset();
  EXPECT_EQ(asset->abs_path, expected.abs_path);
  EXPECT_EQ(asset->modified_unix, expected.modified_unix);
  EXPECT_EQ(asset->container, expected.container);
  EXPECT_EQ(asset->audio, expected.audio);
  EXPECT_EQ(asset->stats, expected.stats);
  EXPECT_EQ(asset->waveform, expected.waveform);
  EXPECT_EQ(asset->label, expected.label);
  EXPECT_EQ(asset->issues, expected.issues);
  EXPECT_EQ(asset->features, expected.features);
  EXPECT_EQ(asset->video, expected.video);
}

TEST(AssetJson, WritesATempoThatIsNotFiniteAsNullAndReadsItBackAbsent) {
  scan::Asset asset = unmeasured_asset();
  // JSON has no way to write NaN, so the value is lost for good: the text equals that of an asset
  // with no tempo.
  asset.tempo_bpm = std::numeric_limits<float>::quiet_NaN();
  const auto text = compact(asset);
  EXPECT_EQ(text, compact(unmeasured_asset()));
  const auto back = json::read_text<scan::Asset>(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_FALSE(back->tempo_bpm);
}

TEST(AssetJson, ReadsTheOtherFormsOfTheSameRecord) {
  const auto unmeasured = compact(unmeasured_asset());
  // Cuts off the closing brace and adds two unknown keys before a new one. They have to be
  // skipped, even though one holds a nested list.
  const std::string extra_keys = unmeasured.substr(0, unmeasured.size() - 1) + R"(,"future":[{"a":null}],"x":"y"})";
  // Three spellings of one asset: an array of values in table order, an object with unknown keys,
  // and an object with just the required keys in reverse order. Written again, each gives the full
  // text with its nulls.
  const std::string_view cases[] = {
      kUnmeasuredArray,
      extra_keys,
      R"({"issues":[],"label":{"source":"none","confidence":"low","group":"unknown"},"container":"unknown",)"
      R"("kind":"unknown","sizeBytes":0,"fileName":"notes","absPath":"/music/Session/notes","relPath":"notes",)"
      R"("id":"fedcba9876543210"})",
  };
  for (const auto text : cases) EXPECT_EQ(rewritten<scan::Asset>(text), unmeasured) << text;
}

TEST(AssetJson, NamesTheFirstMissingRequiredKeyInTableOrder) {
  // Where several keys are missing, the table decides which is named, not the list here: without
  // container and kind, it is kind.
  const std::pair<std::vector<std::string_view>, std::string_view> cases[] = {
      {{"id"}, "id"},
      {{"relPath"}, "relPath"},
      {{"absPath"}, "absPath"},
      {{"fileName"}, "fileName"},
      {{"sizeBytes"}, "sizeBytes"},
      {{"container", "kind"}, "kind"},
      {{"container"}, "container"},
      {{"issues", "label"}, "label"},
      {{"issues"}, "issues"},
      {{"issues", "label", "id", "kind"}, "id"},
  };
  // With nothing left out the text reads, so the failures below come from the missing keys alone.
  EXPECT_EQ(text_failure<scan::Asset>(required_keys_without({})), "read");
  for (const auto& [left_out, named] : cases) {
    const auto text = required_keys_without(left_out);
    // The reader tells after the last key, where the object closes.
    EXPECT_EQ(text_failure<scan::Asset>(text),
              "missing field `" + std::string(named) + "` at line 1 column " + std::to_string(text.size()))
        << text;
  }
}

TEST(AssetJson, RefusesWithTheExactSentence) {
  // A column counts characters from 1 up to the last one read when the fault is found. In
  // {"sizeBytes":-1} the value fills columns 14 and 15, so 15 is reported. A whole number out of
  // range is an invalid value, a fraction an invalid type. 9223372036854775808 still fits a u64
  // and stays an integer, while -9223372036854775809 fits neither type and is reported as floating
  // point.
  const Refusal cases[] = {
      {R"({})", "missing field `id` at line 1 column 2"},
      {R"({"kind":"Audio"})",
       "unknown variant `Audio`, expected one of `audio`, `video`, `midi`, `archive`, `unknown` at line 1 column 15"},
      {R"({"container":"m4a"})",
       "unknown variant `m4a`, expected one of `wav`, `rf64`, `bw64`, `wave64`, `aiff`, `aifc`, `flac`, `mp3`, "
       "`mp4`, `adts`, `ogg`, `caf`, `midi`, `zip`, `unknown` at line 1 column 18"},
      {R"({"sizeBytes":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 16"},
      {R"({"sizeBytes":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 15"},
      {R"({"modifiedUnix":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 19"},
      {R"({"modifiedUnix":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 35"},
      {R"({"modifiedUnix":-9223372036854775809})",
       "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 36"},
      {R"({"label":null})", "invalid type: null, expected struct Classification at line 1 column 13"},
      {R"({"issues":null})", "invalid type: null, expected a sequence at line 1 column 14"},
      {R"({"issues":[{"code":"empty"}]})", "missing field `message` at line 1 column 27"},
      {R"({"absPath":null})", "invalid type: null, expected path string at line 1 column 15"},
      {R"({"id":7})", "invalid type: integer `7`, expected a string at line 1 column 7"},
      {R"({"extension":5})", "invalid type: integer `5`, expected a string at line 1 column 14"},
      {R"({"audioHash":false})", "invalid type: boolean `false`, expected a string at line 1 column 18"},
      {R"({"tempoBpm":"fast"})", "invalid type: string \"fast\", expected f32 at line 1 column 18"},
      {R"({"stats":[]})", "invalid length 0, expected struct AudioStats with 12 elements at line 1 column 11"},
      {R"({"features":{"tempo":null}})", "missing field `profile` at line 1 column 26"},
      {R"({"video":{}})", "missing field `hasAudio` at line 1 column 11"},
      {R"({"audio":"wav"})", "invalid type: string \"wav\", expected struct AudioInfo at line 1 column 14"},
      {R"({"extension":null,"extension":null})", "duplicate field `extension` at line 1 column 29"},
      // The first fault in the text is the one reported.
      {R"({"sizeBytes":-1,"kind":"Audio"})", "invalid value: integer `-1`, expected u64 at line 1 column 15"},
      {R"({"kind":"Audio","sizeBytes":-1})",
       "unknown variant `Audio`, expected one of `audio`, `video`, `midi`, `archive`, `unknown` at line 1 column 15"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_failure<scan::Asset>(c.text), c.sentence) << c.text;
}

TEST(AssetJson, RefusesAnArrayFormOfAnotherLength) {
  // Taking off the last 6 characters removes ",null]", which leaves 20 values once the bracket is
  // put back.
  const std::string twenty = std::string(kUnmeasuredArray.substr(0, kUnmeasuredArray.size() - 6)) + "]";
  // Removes the closing bracket and adds a 22nd value before a new one.
  const std::string twenty_two = std::string(kUnmeasuredArray.substr(0, kUnmeasuredArray.size() - 1)) + ",7]";
  EXPECT_EQ(
      text_failure<scan::Asset>(twenty),
      "invalid length 20, expected struct Asset with 21 elements at line 1 column " + std::to_string(twenty.size()));
  // The reader takes its 21 values and then expects the array to close. What it finds is the 7,
  // one place before the last bracket, hence the size less one.
  EXPECT_EQ(text_failure<scan::Asset>(twenty_two),
            "trailing characters at line 1 column " + std::to_string(twenty_two.size() - 1));
}

TEST(AssetJson, RefusesToWriteAPathThatIsNotUtf8) {
  scan::Asset asset = unmeasured_asset();
  // The bytes FF and FE can't occur in UTF-8, so no JSON string can carry this path as it is.
  asset.abs_path = std::string("/music/\xff\xfe.wav");
  const auto text = json::write_compact(asset);
  // The whole write fails; the path isn't altered or replaced to get the record out.
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().text(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace vorn::record_fixtures
