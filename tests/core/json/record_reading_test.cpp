/*
 * Pins down what the JSON readers accept and the whole sentence they give when they refuse. Input
 * reaches a record by three routes: read_text works straight from the text and can add a line and
 * column, parse_tree followed by read_tree gives sentences without a place, and parse_tree
 * followed by read_held words a wrong array length in its own way. text_failure and tree_failure
 * turn a result into one string, "read" on success, so tables of input and sentence can be looped
 * over. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/core/json/example_records.hpp"
#include "tests/core/json/support.hpp"

namespace vorn::json_examples {
namespace {

// One refused input and the full sentence expected for it. Both members are views, so they must
// point at text that outlives the table, as string literals do.
struct Refusal {
  std::string_view text;
  std::string_view sentence;
};

// Columns count from 1. In the third case the second codec key spans columns 14 to 20, so the
// duplicate is reported at 20, before its value is read. A scalar of the wrong kind is reported at
// its last character, as 70000 in columns 25 to 29, while a wrong array or object is reported just
// before its opening bracket, as column 28 for the durationSecs array that opens at 29.
TEST(JsonRecordFromText, RefusesWithTheExactSentenceAndPlace) {
  // Repeats are tracked by whether the key was seen, not by its value, so sampleRate given as null
  // twice is still a duplicate. With codec the first null is already refused at column 13, and the
  // repeat isn't reached. 18446744073709551616 is one above the u64 maximum and is read as
  // floating point, so it fails on type and not on range.
  const Refusal cases[] = {
      {R"({})", "missing field `codec` at line 1 column 2"},
      {R"({"frames":1})", "missing field `codec` at line 1 column 12"},
      {R"({"codec":"a","codec":"b"})", "duplicate field `codec` at line 1 column 20"},
      {R"({"codec":null,"codec":null})", "invalid type: null, expected a string at line 1 column 13"},
      {R"({"codec":"a","sampleRate":null,"sampleRate":null})", "duplicate field `sampleRate` at line 1 column 43"},
      {R"({"codec":"a","channels":70000})", "invalid value: integer `70000`, expected u16 at line 1 column 29"},
      {R"({"codec":"a","channels":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 26"},
      {R"({"codec":"a","frames":1.0})", "invalid type: floating point `1.0`, expected u64 at line 1 column 25"},
      {R"({"codec":"a","frames":1e3})", "invalid type: floating point `1000.0`, expected u64 at line 1 column 25"},
      {R"({"codec":"a","frames":-0})", "invalid type: floating point `-0.0`, expected u64 at line 1 column 24"},
      {R"({"codec":"a","frames":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 42"},
      {R"({"codec":"a","sampleRate":"48000"})", "invalid type: string \"48000\", expected u32 at line 1 column 33"},
      {R"({"codec":"a","durationSecs":true})", "invalid type: boolean `true`, expected f64 at line 1 column 32"},
      {R"({"codec":"a","durationSecs":[]})", "invalid type: sequence, expected f64 at line 1 column 28"},
      {R"({"codec":{}})", "invalid type: map, expected a string at line 1 column 9"},
      {R"({"codec":"a","sampleFormat":"Float"})",
       "unknown variant `Float`, expected one of `int`, `float`, `compressed` at line 1 column 35"},
      {R"({"codec":"a","sampleFormat":3})", "expected value at line 1 column 29"},
      {R"({"codec":"a","sampleFormat":{"int":true}})",
       "invalid type: boolean `true`, expected unit at line 1 column 39"},
      {R"({"codec":"a","sampleFormat":{"int":null,"float":null}})", "expected value at line 1 column 39"},
      {R"({"codec":"a","sampleFormat":{}})", "expected value at line 1 column 30"},
      {R"(["a",1,2,3,"int",5,6.0])", "invalid length 7, expected struct AudioInfo with 8 elements at line 1 column 23"},
      {R"(["a",1,2,3,"int",5,6.0,null,9])", "trailing characters at line 1 column 29"},
      {R"([])", "invalid length 0, expected struct AudioInfo with 8 elements at line 1 column 2"},
      {R"(null)", "invalid type: null, expected struct AudioInfo at line 1 column 4"},
      {R"("pcm")", "invalid type: string \"pcm\", expected struct AudioInfo at line 1 column 5"},
      {R"({"codec":"a"} {})", "trailing characters at line 1 column 15"},
      {"{\n  \"codec\": \"a\",\n  \"channels\": 2.5\n}",
       "invalid type: floating point `2.5`, expected u16 at line 3 column 17"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_failure<AudioInfo>(c.text), c.sentence) << c.text;
  }
}

// An empty optional stands for both null and a missing key, so the record can't tell them apart.
// codec has no such allowance: without it the field is missing, and null is a wrong type.
TEST(JsonRecordFromText, ReadsOptionalFactsAsAbsentWhenNullOrLeftOut) {
  const auto info = json::read_text<AudioInfo>(R"({"codec":"pcm","channels":null})");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->codec, "pcm");
  EXPECT_FALSE(info->channels);
  EXPECT_FALSE(info->sample_rate);
  EXPECT_FALSE(info->duration_secs);
}

// The skipped value holds a string with an escaped quote followed by a bracket. Counting brackets
// alone would end the array too early there, so strings and escapes have to be followed while
// skipping.
TEST(JsonRecordFromText, SkipsUnknownKeysWhateverTheyHold) {
  const auto info =
      json::read_text<AudioInfo>(R"({"extra":[{"a":[1,{"b":null}]},"x\"]",-1.5e3],"codec":"pcm","more":{}})");
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(info->codec, "pcm");
}

// Unknown values are dropped but still have to be well-formed. Each input is broken only inside
// extra, and the column is that of the character that can't stand there: in [1,] the array opens
// at column 10, so the bracket after the comma is at 13.
TEST(JsonRecordFromText, ChecksTheSyntaxOfSkippedValues) {
  EXPECT_EQ(text_failure<AudioInfo>(R"({"extra":[1,],"codec":"a"})"), "expected value at line 1 column 13");
  EXPECT_EQ(text_failure<AudioInfo>(R"({"extra":{"a":1,},"codec":"a"})"), "key must be a string at line 1 column 17");
  EXPECT_EQ(text_failure<AudioInfo>(R"({"extra":[1 2],"codec":"a"})"), "expected `,` or `]` at line 1 column 13");
  // A number can't go on with another digit after a leading zero. The 0 is at column 10, and the
  // fault is at the 1 after it.
  EXPECT_EQ(text_failure<AudioInfo>(R"({"extra":01,"codec":"a"})"), "invalid number at line 1 column 11");
}

// The allowance runs one way: 3 is taken for an f64, while 1.0 is refused for a u64.
TEST(JsonRecordFromText, TakesIntegersWhereFloatsAreWanted) {
  const auto info = json::read_text<AudioInfo>(R"({"codec":"pcm","durationSecs":3})");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->duration_secs, 3.0);
}

// Position alone decides the field, so reordering the fields of AudioInfo would change what this
// form means. The fifth element uses the one-key object form of an enumeration value. The last
// null leaves time_reference empty but has to be present, as seven elements are refused as too
// few.
TEST(JsonRecordFromText, ReadsTheArrayFormInFieldOrder) {
  const auto info = json::read_text<AudioInfo>(R"(["flac",44100,2,16,{"int":null},1000,0.5,null])");
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(info->codec, "flac");
  EXPECT_EQ(info->sample_rate, 44100u);
  EXPECT_EQ(info->sample_format, SampleEncoding::Int);
  EXPECT_EQ(info->duration_secs, 0.5);
  EXPECT_FALSE(info->time_reference);
}

// Stats may stop after its third element, which leaves loudest_rms at 0 and envelope empty. Two
// elements lack framesRead, which has no default, so they are refused.
TEST(JsonRecordFromText, LetsOnlyDefaultedFieldsBeLeftOffTheArrayForm) {
  const auto three = json::read_text<Stats>(R"([0.5,false,10])");
  ASSERT_TRUE(three) << three.error().text();
  EXPECT_EQ(three->loudest_rms, 0.0f);
  EXPECT_FALSE(three->envelope);
  // The same gap is worded by form: the array gives its length against the full count of 5,
  // defaulted fields included, and the object names the key it lacks.
  EXPECT_EQ(text_failure<Stats>(R"([0.5,false])"),
            "invalid length 2, expected struct Stats with 5 elements at line 1 column 11");
  EXPECT_EQ(text_failure<Stats>(R"({"peak":0.5,"silent":false})"), "missing field `framesRead` at line 1 column 27");
}

// A missing key is only certain at the closing brace, which is where columns 16 and 25 point. With
// peak and silent both absent, peak is named because it comes first in the record.
TEST(JsonRecordFromText, ChecksRequiredKeysInFieldOrderAfterTheLastKey) {
  EXPECT_EQ(text_failure<Stats>(R"({"framesRead":1})"), "missing field `peak` at line 1 column 16");
  EXPECT_EQ(text_failure<Stats>(R"({"framesRead":1,"peak":1})"), "missing field `silent` at line 1 column 25");
}

// Both values are wrong, and the reader stops at the first it meets, whose closing quote is at
// column 17. Through a tree, channels would be reported instead, as sorted keys put it first.
TEST(JsonRecordFromText, ReportsTheFirstFaultInTextOrder) {
  EXPECT_EQ(text_failure<AudioInfo>(R"({"sampleRate":"x","channels":"y"})"),
            "invalid type: string \"x\", expected u32 at line 1 column 17");
}

// A nested record takes the array form too, so [5,-3] fills attack_frames and sustain_db. A fault
// inside it is placed within the whole text: column 68 is the closing brace of envelope, and the
// outer object ends at 69.
TEST(JsonRecordFromText, ReadsNestedRecordsAndTheirFaults) {
  const auto stats = json::read_text<Stats>(R"({"peak":1,"silent":true,"framesRead":2,"envelope":[5,-3]})");
  ASSERT_TRUE(stats) << stats.error().text();
  ASSERT_TRUE(stats->envelope);
  EXPECT_EQ(stats->envelope->attack_frames, 5u);
  EXPECT_EQ(stats->envelope->sustain_db, -3.0f);
  EXPECT_EQ(text_failure<Stats>(R"({"peak":1,"silent":true,"framesRead":2,"envelope":{"attackFrames":1}})"),
            "missing field `sustainDb` at line 1 column 68");
  EXPECT_EQ(text_failure<Stats>(R"({"peak":1,"silent":true,"framesRead":2,"envelope":null})"), "read");
}

// JSON has no NaN, so null stands for it in peak. The check needs std::isnan because NaN compares
// unequal even to itself.
TEST(JsonRecordFromText, ReadsNullAsNotMeasuredWhereTheFieldSaysSo) {
  const auto stats = json::read_text<Stats>(R"({"peak":null,"silent":true,"framesRead":2})");
  ASSERT_TRUE(stats);
  EXPECT_TRUE(std::isnan(stats->peak));
  // A required float without that refinement still refuses null.
  EXPECT_EQ(text_failure<Envelope>(R"({"attackFrames":1,"sustainDb":null})"),
            "invalid type: null, expected f32 at line 1 column 34");
}

// The key is refused as soon as it is read, at its closing quote in column 35, before its value.
// The expected names follow field order, with the alias title right after name.
TEST(JsonRecordFromText, RefusesUnknownKeysWhereTheRecordSaysSo) {
  EXPECT_EQ(text_failure<Request>(R"({"name":"a","group":"bass","colour":1})"),
            "unknown field `colour`, expected one of `name`, `title`, `group`, `notes`, `onsets`, `actions` at line 1 "
            "column 35");
}

// An alias fills the same field and counts as the same key for repeats. The second key, name, ends
// at column 19.
TEST(JsonRecordFromText, TreatsAnAliasAsTheSameKey) {
  const auto request = json::read_text<Request>(R"({"title":"Intro","group":"drums"})");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->name, "Intro");
  EXPECT_EQ(text_failure<Request>(R"({"title":"a","name":"b","group":"drums"})"),
            "duplicate field `name` at line 1 column 19");
}

// A tree already knows its shape and size, so some faults are worded differently from those in
// text. A sampleFormat of 3 gives "expected string or map" here and "expected value" there, and a
// ninth element gives "invalid length 9" here and "trailing characters" there. A change to one
// route therefore needs its own check on the other.
TEST(JsonRecordFromTree, RefusesWithTheExactSentenceAndNoPlace) {
  // In the one-key form the variant name is checked before its value: {"Int":true} fails on the
  // name and {"int":true} on the value. An object with no key or with two is refused for its
  // shape.
  const Refusal cases[] = {
      {R"({})", "missing field `codec`"},
      {R"(null)", "invalid type: null, expected struct AudioInfo"},
      {R"("x")", "invalid type: string \"x\", expected struct AudioInfo"},
      {R"(5)", "invalid type: integer `5`, expected struct AudioInfo"},
      {R"(true)", "invalid type: boolean `true`, expected struct AudioInfo"},
      {R"({"codec":null})", "invalid type: null, expected a string"},
      {R"({"codec":"a","channels":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"codec":"a","frames":1e3})", "invalid type: floating point `1000.0`, expected u64"},
      {R"({"codec":"a","sampleFormat":3})", "invalid type: integer `3`, expected string or map"},
      {R"({"codec":"a","sampleFormat":{"int":true}})", "invalid type: boolean `true`, expected unit"},
      {R"({"codec":"a","sampleFormat":{"int":{}}})", "invalid type: map, expected unit"},
      {R"({"codec":"a","sampleFormat":{}})", "invalid value: map, expected map with a single key"},
      {R"({"codec":"a","sampleFormat":{"int":null,"float":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"codec":"a","sampleFormat":{"Int":true}})",
       "unknown variant `Int`, expected one of `int`, `float`, `compressed`"},
      {R"(["a",1,2,3,"int",5,6.0])", "invalid length 7, expected struct AudioInfo with 8 elements"},
      {R"(["a",1,2,3,"int",5,6.0,null,9])", "invalid length 9, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tree_failure<AudioInfo>(c.text), c.sentence) << c.text;
  }
}

TEST(JsonRecordFromTree, ReportsTheFaultOfTheKeyThatSortsFirst) {
  // The page wrote sampleRate first; the parsed argument holds its keys in byte order.
  EXPECT_EQ(tree_failure<AudioInfo>(R"({"sampleRate":"x","channels":"y","codec":"c"})"),
            "invalid type: string \"y\", expected u16");
}

// The tree is refused where the text repeats the key, with the sentence and place a read straight from the text
// gives, instead of reaching the record with only the later value.
TEST(JsonRecordFromTree, NeverReceivesAKeyGivenTwice) {
  // The second codec key spans columns 18 to 24, so parse_tree fails at its closing quote.
  const std::string_view text = R"({"codec":"first","codec":"second"})";
  const auto tree = json::parse_tree(text);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().text(), "duplicate field `codec` at line 1 column 24");
  EXPECT_EQ(text_failure<AudioInfo>(text), tree.error().text());
}

// parse_tree lets this pair through, since title and name are different keys to it, so the record
// reader has to catch it. Sorted keys bring name before title, yet the sentence gives the field's
// own name and not the alias met second.
TEST(JsonRecordFromTree, RefusesAKeyAndItsAliasTogether) {
  EXPECT_EQ(tree_failure<Request>(R"({"title":"a","name":"b","group":"drums"})"), "duplicate field `name`");
}

// For the same nine elements read_held states the wanted count, where read_tree says "fewer
// elements in array". The second input covers the singular wording, "1 element".
TEST(JsonRecordFromHeldValue, NamesHowManyElementsWereRead) {
  const auto tree = json::parse_tree(R"(["a",1,2,3,"int",5,6.0,null,9])");
  ASSERT_TRUE(tree);
  const auto info = json::read_held<AudioInfo>(*tree);
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().text(), "invalid length 9, expected 8 elements in sequence");
  const auto one = json::parse_tree(R"([3,4])");
  ASSERT_TRUE(one);
  EXPECT_EQ(json::read_held<Started>(*one).error().text(), "invalid length 2, expected 1 element in sequence");
}

// Names match exactly, so a capital letter or a leading space makes one unknown. Several names can
// lead to one value, as leadVocal and backingVocals both give Vocals, which is why the refusal
// lists accepted names and not values.
TEST(JsonEnumFromValue, MatchesNamesExactlyAndAcceptsTheOneKeyForm) {
  // group is the expected value, or nothing when the input must be refused. sentence is compared
  // only in that second case and stays empty otherwise.
  struct Case {
    std::string_view text;
    std::optional<TrackGroup> group;
    std::string_view sentence;
  };
  const Case cases[] = {
      {R"("drums")", TrackGroup::Drums, ""},
      {R"({"bass":null})", TrackGroup::Bass, ""},
      {R"("leadVocal")", TrackGroup::Vocals, ""},
      {R"("backingVocals")", TrackGroup::Vocals, ""},
      {R"("Vocals")", std::nullopt,
       "unknown variant `Vocals`, expected one of `drums`, `bass`, `backingVocals`, `leadVocal`, `vocals`, `unknown`"},
      {R"(" drums")", std::nullopt,
       "unknown variant ` drums`, expected one of `drums`, `bass`, `backingVocals`, `leadVocal`, `vocals`, `unknown`"},
      {R"({"other":true})", std::nullopt,
       "unknown variant `other`, expected one of `drums`, `bass`, `backingVocals`, `leadVocal`, `vocals`, `unknown`"},
      {R"(null)", std::nullopt, "invalid type: null, expected string or map"},
      {R"([])", std::nullopt, "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) {
    const auto tree = json::parse_tree(c.text);
    // Each input must be valid JSON, so that a failure further down comes from the enumeration
    // reader and not from the parser.
    ASSERT_TRUE(tree);
    const auto group = json::read_tree<TrackGroup>(*tree);
    if (c.group) {
      ASSERT_TRUE(group) << c.text << ": " << group.error().text();
      EXPECT_EQ(*group, *c.group) << c.text;
    } else {
      ASSERT_FALSE(group) << c.text;
      EXPECT_EQ(group.error().text(), c.sentence) << c.text;
    }
  }
}

// With two names the sentence drops "one of" and joins them with "or".
TEST(JsonEnumFromValue, ListsTwoNamesWithOr) {
  EXPECT_EQ(tree_failure<SoundPart>(R"("Added")"), "unknown variant `Added`, expected `reference` or `added`");
  EXPECT_EQ(text_failure<SoundPart>(R"("Added")"),
            "unknown variant `Added`, expected `reference` or `added` at line 1 column 7");
}

// A name the type doesn't know becomes Other instead of a failure. Only the name is forgiven: in
// the one-key form the value must still be null, so 1 is refused.
TEST(JsonEnumFromValue, ReadsAnUnknownNameAsTheCatchAllWhereThereIsOne) {
  EXPECT_EQ(json::read_tree<AuditAction>(*json::parse_tree(R"("somethingNew")")), AuditAction::Other);
  EXPECT_EQ(json::read_text<AuditAction>(R"({"somethingNew":null})"), AuditAction::Other);
  EXPECT_EQ(tree_failure<AuditAction>(R"({"somethingNew":1})"), "invalid type: integer `1`, expected unit");
}

// The bare 3 is refused at its first character. Inside an object the key, colon and value are
// checked in turn: the 1 at column 2 is no variant name, the null at column 10 stands where the
// colon belongs, and true is refused at its last character, column 13.
TEST(JsonEnumFromText, RefusesOtherShapesAsTheReaderDoes) {
  EXPECT_EQ(text_failure<SampleEncoding>(R"(3)"), "expected value at line 1 column 1");
  EXPECT_EQ(text_failure<SampleEncoding>(R"({"float":null})"), "read");
  EXPECT_EQ(text_failure<SampleEncoding>(R"({"float":true})"),
            "invalid type: boolean `true`, expected unit at line 1 column 13");
  EXPECT_EQ(text_failure<SampleEncoding>(R"({1:null})"),
            "invalid type: integer `1`, expected variant identifier at line 1 column 2");
  EXPECT_EQ(text_failure<SampleEncoding>(R"({"float" null})"), "expected `:` at line 1 column 10");
}

// Map keys follow the same exact matching as enumeration values, so Drums is refused at its
// closing quote, column 43.
TEST(JsonMapFromValue, ReadsEnumerationKeysByName) {
  const auto request = json::read_text<Request>(R"({"name":"a","group":"bass","notes":{"drums":"x","vocals":"y"}})");
  ASSERT_TRUE(request) << request.error().text();
  EXPECT_EQ(request->notes.at(TrackGroup::Drums), "x");
  EXPECT_EQ(request->notes.at(TrackGroup::Vocals), "y");
  EXPECT_EQ(text_failure<Request>(R"({"name":"a","group":"bass","notes":{"Drums":"x"}})"),
            "unknown variant `Drums`, expected one of `drums`, `bass`, `backingVocals`, `leadVocal`, `vocals`, "
            "`unknown` at line 1 column 43");
  EXPECT_EQ(tree_failure<Request>(R"({"name":"a","group":"bass","notes":[]})"),
            "invalid type: sequence, expected a map");
}

// One bad element refuses the whole list, even after a valid one; the null starts at column 47. A
// lone string isn't taken as a list of one.
TEST(JsonListFromValue, RefusesAnyElementOfTheWrongType) {
  EXPECT_EQ(text_failure<Request>(R"({"name":"a","group":"bass","actions":["build",null]})"),
            "expected value at line 1 column 47");
  EXPECT_EQ(tree_failure<Request>(R"({"name":"a","group":"bass","actions":"build"})"),
            "invalid type: string \"build\", expected a sequence");
}

// Hex digits count in either case: 0a is 10 and ff is 255. What doesn't form a pair is passed over
// without a failure, so abc gives 171 from ab and drops the c, and zz10 gives only 16. A value
// that isn't a string is still refused.
TEST(JsonHexBytes, ReadsPairsOfDigitsAndPassesOverTheRest) {
  struct Case {
    std::string_view hex;
    std::vector<std::uint8_t> bytes;
  };
  // The last entry is an ordinary literal, not a raw one, so the compiler turns the escape into
  // the character itself and the JSON reader sees no escape.
  const Case cases[] = {
      {"0aff", {10, 255}}, {"0AfF", {10, 255}}, {"abc", {171}}, {"zz10", {16}}, {"", {}}, {"\u00e9ab", {171}},
  };
  for (const auto& c : cases) {
    // The digits go into the JSON unescaped, so a case must not hold a quote or a backslash.
    const auto request =
        json::read_text<Request>(R"({"name":"a","group":"bass","onsets":")" + std::string(c.hex) + "\"}");
    ASSERT_TRUE(request) << c.hex;
    EXPECT_EQ(request->onsets, c.bytes) << c.hex;
  }
  EXPECT_EQ(tree_failure<Request>(R"({"name":"a","group":"bass","onsets":12})"),
            "invalid type: integer `12`, expected a string");
}

// The tag picks the variant, and the remaining keys are that variant's fields. In the array form
// the fields follow the tag in order, here done 1, total 2 and then the name.
TEST(JsonTaggedUnion, ReadsTheVariantNamedByTheTag) {
  const auto event = json::read_text<BuildEvent>(R"({"type":"file","done":1,"total":2,"name":"Kick.wav"})");
  ASSERT_TRUE(event) << event.error().text();
  // std::get throws when another variant is held, so this has to stop the test first.
  ASSERT_TRUE(std::holds_alternative<FileDone>(*event));
  EXPECT_EQ(std::get<FileDone>(*event).name, "Kick.wav");
  // The tag may stand anywhere among the keys, and the array form leads with it.
  EXPECT_TRUE(json::read_text<BuildEvent>(R"({"total":3,"type":"started"})"));
  const auto positional = json::read_text<BuildEvent>(R"(["file",1,2,"Snare.wav"])");
  ASSERT_TRUE(positional) << positional.error().text();
  EXPECT_EQ(std::get<FileDone>(*positional).name, "Snare.wav");
}

// Array lengths here leave out the tag: ["file",1] has two elements but is reported as length 1
// against the three fields of File. An empty array has no tag, so it fails as a missing type and
// not on length.
TEST(JsonTaggedUnion, RefusesWithTheUnionsSentences) {
  const Refusal tree_cases[] = {
      {R"({"done":1})", "missing field `type`"},
      {R"({"type":"zipping"})", "unknown variant `zipping`, expected one of `started`, `file`, `finishing`"},
      {R"({"type":1})", "invalid type: integer `1`, expected variant identifier"},
      {R"("file")", "invalid type: string \"file\", expected internally tagged enum BuildEvent"},
      {R"({"type":"file","done":"x","total":1,"name":""})", "invalid type: string \"x\", expected u64"},
      {R"({"type":"file","done":1})", "missing field `total`"},
      {R"({"type":"started","total":null})", "invalid type: null, expected u64"},
      {R"(["file",1])", "invalid length 1, expected struct variant BuildEvent::File with 3 elements"},
      {R"(["started",1,2])", "invalid length 2, expected 1 element in sequence"},
      {R"([])", "missing field `type`"},
  };
  for (const auto& c : tree_cases) {
    EXPECT_EQ(tree_failure<BuildEvent>(c.text), c.sentence) << c.text;
  }
  // Faults of the tag itself have a place even when the union is read alone. The second type key
  // ends at column 21, the unknown name at 13, and a missing tag is noticed at the closing brace,
  // column 11.
  EXPECT_EQ(text_failure<BuildEvent>(R"({"type":"file","type":"file"})"), "duplicate field `type` at line 1 column 21");
  EXPECT_EQ(text_failure<BuildEvent>(R"({"type":"zip"})"),
            "unknown variant `zip`, expected one of `started`, `file`, `finishing` at line 1 column 13");
  EXPECT_EQ(text_failure<BuildEvent>(R"({"total":1})"), "missing field `type` at line 1 column 11");
}

// A missing field of the variant gets its place from the Job around it: column 42 is the closing
// brace of event, and the x key after it plays no part.
TEST(JsonTaggedUnion, GivesTheFaultsOfItsBodyTheEnclosingRecordsPlace) {
  EXPECT_EQ(text_failure<Job>(R"({"id":"a","event":{"type":"file","done":1}, "x":2})"),
            "missing field `total` at line 1 column 42");
  // Read alone, the body's fault has no place to take.
  EXPECT_EQ(text_failure<BuildEvent>(R"({"type":"file","done":1})"), "missing field `total`");
}

}  // namespace
}  // namespace vorn::json_examples

namespace vorn::json_examples {
namespace {

// When group comes before kind, its value has to be held until the tag says how to read it.
// FileNameColumn has no content, so group may be absent or null, and an unknown key such as note
// is skipped.
TEST(JsonAdjacentUnion, ReadsTagAndContentInEitherOrder) {
  struct Case {
    std::string_view text;
    ColumnTarget target;
  };
  const Case cases[] = {
      {R"({"kind":"group","group":"bass"})", GroupColumn{TrackGroup::Bass}},
      {R"({"group":"leadVocal","kind":"group"})", GroupColumn{TrackGroup::Vocals}},
      {R"({"kind":"fileName"})", FileNameColumn{}},
      {R"({"kind":"fileName","group":null})", FileNameColumn{}},
      {R"({"note":[1,2],"kind":"fileName"})", FileNameColumn{}},
      {R"(["group","drums"])", GroupColumn{TrackGroup::Drums}},
  };
  for (const auto& c : cases) {
    const auto from_text = json::read_text<ColumnTarget>(c.text);
    ASSERT_TRUE(from_text) << c.text << ": " << from_text.error().text();
    // Comparing the written forms checks both the variant held and its content, without needing
    // equality on the column types.
    EXPECT_EQ(compact(*from_text), compact(c.target)) << c.text;
    EXPECT_EQ(tree_failure<ColumnTarget>(c.text), "read") << c.text;
  }
  // The writer leaves out the content key for a variant that has none, and puts the tag first even
  // if it was read second.
  EXPECT_EQ(compact(ColumnTarget{FileNameColumn{}}), R"({"kind":"fileName"})");
  EXPECT_EQ(compact(ColumnTarget{GroupColumn{TrackGroup::Bass}}), R"({"kind":"group","group":"bass"})");
}

// Here the length counts the tag, unlike the internally tagged union: ["group"] is length 1. Too
// few and too many elements give different sentences, and content without a tag is reported as a
// missing kind.
TEST(JsonAdjacentUnion, RefusesWithTheUnionsSentences) {
  const Refusal tree_cases[] = {
      {R"({})", "missing field `kind`"},
      {R"({"group":"bass"})", "missing field `kind`"},
      {R"({"kind":"group"})", "missing field `group`"},
      {R"({"kind":"x"})", "unknown variant `x`, expected `fileName` or `group`"},
      {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"kind":"fileName","group":1})", "invalid type: integer `1`, expected unit variant Target::FileName"},
      {R"({"kind":"group","group":"Bass"})",
       "unknown variant `Bass`, expected one of `drums`, `bass`, `backingVocals`, `leadVocal`, `vocals`, `unknown`"},
      {R"("group")", "invalid type: string \"group\", expected adjacently tagged enum Target"},
      {R"([])", "invalid length 0, expected adjacently tagged enum Target"},
      {R"(["group"])", "invalid length 1, expected adjacently tagged enum Target"},
      {R"(["group","bass",1])", "invalid length 3, expected fewer elements in array"},
  };
  for (const auto& c : tree_cases) {
    EXPECT_EQ(tree_failure<ColumnTarget>(c.text), c.sentence) << c.text;
  }
  // The same union read from text adds places. A third array element is now trailing characters at
  // column 17, where the tree reported length 3.
  const Refusal text_cases[] = {
      {R"({"kind":"group","kind":"group"})", "duplicate field `kind` at line 1 column 22"},
      {R"({"kind":"group","group":"bass","group":"bass"})", "duplicate field `group` at line 1 column 38"},
      {R"({"kind":"fileName","group":true})",
       "invalid type: boolean `true`, expected unit variant Target::FileName at line 1 column 31"},
      {R"({"kind":"group"})", "missing field `group` at line 1 column 16"},
      {R"({"kind":"zz"})", "unknown variant `zz`, expected `fileName` or `group` at line 1 column 12"},
      {R"(["group","bass",1])", "trailing characters at line 1 column 17"},
  };
  for (const auto& c : text_cases) {
    EXPECT_EQ(text_failure<ColumnTarget>(c.text), c.sentence) << c.text;
  }
}

// mins takes null as NaN and maxs refuses it, so the allowance belongs to the list and not to its
// element type. The round trip is compared as text because NaN never equals itself, and comparing
// the values would fail even after a correct reading.
TEST(JsonRecordFromText, ReadsNullElementsAsNotMeasuredWhereTheListSaysSo) {
  const Outline outline{{-0.5f, std::numeric_limits<float>::quiet_NaN()}, {0.5f}};
  const auto text = compact(outline);
  EXPECT_EQ(text, R"({"mins":[-0.5,null],"maxs":[0.5]})");
  const auto back = json::read_text<Outline>(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_TRUE(std::isnan(back->mins[1]));
  EXPECT_EQ(compact(*back), text);
  EXPECT_EQ(text_failure<Outline>(R"({"mins":[],"maxs":[null]})"),
            "invalid type: null, expected f32 at line 1 column 23");
}

}  // namespace
}  // namespace vorn::json_examples

namespace vorn::json_examples {
namespace {

// The first row holds limits that must still read, such as 255 for u8 and the lowest i32 and i64.
// One step beyond is a range failure while the number still fits a 64-bit integer, as
// 9223372036854775808 does unsigned. -9223372036854775809 fits neither signed nor unsigned, so it
// arrives as floating point and fails on type.
TEST(JsonRecordFromTree, RefusesIntegersOutsideTheFieldsWidth) {
  const Refusal cases[] = {
      {R"({"level":255,"offset":-2147483648,"createdUnix":-9223372036854775808,"files":18446744073709551615})", "read"},
      {R"({"level":256})", "invalid value: integer `256`, expected u8"},
      {R"({"level":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"offset":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"offset":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"createdUnix":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"createdUnix":-9223372036854775809})", "invalid type: floating point `-9.223372036854776e18`, expected i64"},
      {R"({"files":1.5})", "invalid type: floating point `1.5`, expected usize"},
      {R"({"files":"3"})", "invalid type: string \"3\", expected usize"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tree_failure<Widths>(c.text), c.sentence) << c.text;
  }
}

}  // namespace
}  // namespace vorn::json_examples
