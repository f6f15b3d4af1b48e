/*
 * Pins the JSON form of the fix plan records in both directions: the exact text the writer gives,
 * and the values or error sentences the readers return. Most tests go through two helpers.
 * expect_form writes a value, compares the text and reads it back through both readers; refusal
 * reads a text through the parsed tree and returns the error sentence. Repeated keys are tested
 * with read_text, because a parsed object holds one value per key and can't show them. The tests
 * share no changing state and build their values from the small builders at the top.
 */
#include "core/fix/records_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/args.hpp"
#include "core/json/json.hpp"

namespace vorn::fix {
namespace {

using metadata::TagField;

// Written as `text` exactly, and read back equal both from the page's parsed value and straight from the text.
template <class T>
void expect_form(const T& value, const std::string& text) {
  // A failed ASSERT returns from this helper alone and not from the test that called it, so the
  // test goes on with its next form.
  const auto written = json::write_compact(value);
  ASSERT_TRUE(written.has_value()) << written.error().text();
  EXPECT_EQ(*written, text);
  // Both reads start from the expected text and not from what was written, so a fault in the
  // writer can't hide or cause one in a reader.
  const auto tree = json::parse_tree(text);
  ASSERT_TRUE(tree.has_value()) << tree.error().text();
  const auto from_tree = json::read_tree<T>(*tree);
  ASSERT_TRUE(from_tree.has_value()) << from_tree.error().text() << "\n" << text;
  EXPECT_EQ(*from_tree, value) << text;
  const auto from_text = json::read_text<T>(text);
  ASSERT_TRUE(from_text.has_value()) << from_text.error().text() << "\n" << text;
  EXPECT_EQ(*from_text, value) << text;
}

// A value as the page sends it; the test fails when the text isn't JSON at all.
template <class T>
json::Status read_as_page_sends(const std::string& text, T& out) {
  const auto tree = json::parse_tree(text);
  // The prefix keeps broken test text apart from a reader's refusal. No expected sentence starts
  // with it, so a typo in a case can't pass for the refusal it waits for.
  if (!tree) return std::unexpected(json::Error{"unparsable: " + tree.error().text()});
  auto read = json::read_tree<T>(*tree);
  if (!read) return std::unexpected(read.error());
  // `out` is replaced whole, and only on success. A test that reads twice into one variable
  // therefore sees the default for a key left out, not the value of the earlier read.
  out = std::move(*read);
  return {};
}

// The sentence the page's value is refused with, or "read".
template <class T>
std::string refusal(const std::string& text) {
  // T needs a default value to start from. The value read is dropped, so "read" says only that the
  // text was accepted; tests that care about the content call read_as_page_sends themselves.
  T value{};
  const auto read = read_as_page_sends(text, value);
  return read ? "read" : read.error().text();
}

// Sets all six members, so that none of them is written as null. The gain of -1.25 is exact in
// binary, which keeps rounding out of the expected text.
PlannedFile converted_mix() {
  return PlannedFile{.out = "Mixes/Song A.wav",
                     .source = source::File{"Song A.wav"},
                     .convert = Conversion{44100, audio::SampleFormat::I16},
                     .gain_db = -1.25,
                     .tags = metadata::Tags{{TagField::Title, "Song A"}, {TagField::Isrc, "GBAAA2600001"}},
                     .keep = true};
}

// One of each part, so that every record of a plan goes through the writer and both readers.
FixPlan plan_with_every_part() {
  FixPlan plan;
  plan.root = "/deliveries/Album";
  plan.out_dir = "/deliveries/Album (fixed)";
  plan.folder_name = "Album (fixed)";
  plan.spec_name = "Label spec";
  plan.spec_revision = 4;
  // The files take the three kinds of source in turn. Convert, gain and tags are all set in the
  // first and all absent in the second, while the third has tags that are present but empty. The
  // order matters: the test of a path that isn't UTF-8 replaces the source of files[1].
  plan.files = {
      converted_mix(),
      PlannedFile{.out = ".vorn/work/Bass.wav", .source = source::Rendered{"/cache/cutdowns/Bass.wav"}, .keep = false},
      PlannedFile{.out = "Song A Instrumental.wav",
                  .source = source::Sum{{".vorn/work/Bass.wav", "Stems/Drums.wav"}, "Mixes/Song A.wav", 2},
                  .convert = Conversion{},
                  .tags = metadata::Tags{}}};
  // One step has a rule and a file and the other has neither, so a null rule and an empty file
  // name both make the round trip.
  plan.steps = {FixStep{FixStepKind::Convert, delivery::RuleId::SampleRate, "Mixes/Song A.wav", "Converted"},
                FixStep{FixStepKind::Bext, std::nullopt, "", "Stamps the loudness"}};
  plan.manual = {ManualFix{delivery::RuleId::Stems, "Stems/Noise.wav", "A stem without a track", "Rename it."}};
  plan.coming = {Coming{"Song A", delivery::VersionKind::Clean, "The clean version comes from the label."}};
  plan.extras = {"Artwork/cover.jpg"};
  plan.left_out = {{"Vorn check receipt.vorncheck", "the old check receipt"}};
  plan.unchanged = 3;
  return plan;
}

// The plan's array form: the values of its object form in their written order.
nlohmann::json values_in_written_order(const FixPlan& plan) {
  // ordered_json keeps the keys as they were written. Plain nlohmann::json sorts them, which would
  // put `coming` first instead of `root` and give each value the wrong place in the array. A
  // failed write falls back to {} and so to an empty array, so the parse here doesn't throw.
  const auto in_order = nlohmann::ordered_json::parse(json::write_compact(plan).value_or("{}"));
  nlohmann::json values = nlohmann::json::array();
  // Going through text turns the ordered value into a plain one. Nested objects lose their key
  // order on the way, which does no harm because they stay objects and are read by name.
  for (const auto& [key, value] : in_order.items()) values.push_back(nlohmann::json::parse(value.dump()));
  return values;
}

// The second form leaves convert, gain and tags absent. They are written as null and their keys
// aren't dropped, so the text has the same six keys in either case.
TEST(FixRecordsJson, APlannedFileIsWrittenWithItsSixKeysInOrderAndReadsBack) {
  expect_form(converted_mix(),
              R"({"out":"Mixes/Song A.wav","source":{"type":"file","rel":"Song A.wav"},"convert":[44100,"i16"],)"
              R"("gainDb":-1.25,"tags":{"title":"Song A","isrc":"GBAAA2600001"},"keep":true})");
  expect_form(PlannedFile{.out = "a.wav", .source = source::File{"a.wav"}, .keep = false},
              R"({"out":"a.wav","source":{"type":"file","rel":"a.wav"},"convert":null,"gainDb":null,"tags":null,)"
              R"("keep":false})");
}

// Empty tags and no tags are two different values: {} reads as a set but empty map, while null
// reads as none. plans_match counts that difference as a change, so a plan must not lose it on its
// way to the page and back.
TEST(FixRecordsJson, EmptyTagsStayAnEmptyObjectAndDifferFromNone) {
  PlannedFile empty_tags{.out = "a.wav", .source = source::File{"a.wav"}, .tags = metadata::Tags{}};
  // keep isn't set above, so the true in this text is the member's default.
  expect_form(empty_tags, R"({"out":"a.wav","source":{"type":"file","rel":"a.wav"},"convert":null,"gainDb":null,)"
                          R"("tags":{},"keep":true})");
  PlannedFile read{};
  // convert and gainDb are missing from this text altogether, which is accepted and reads like
  // null. The source is in its array form, the type first and then its one member.
  ASSERT_TRUE(read_as_page_sends(R"({"out":"a.wav","source":["file","a.wav"],"tags":{},"keep":true})", read));
  ASSERT_TRUE(read.tags.has_value());
  EXPECT_TRUE(read.tags->empty());
  // `read` still holds the empty tags of the read above, so the absence checked next can only come
  // from this null.
  ASSERT_TRUE(read_as_page_sends(R"({"out":"a.wav","source":["file","a.wav"],"tags":null,"keep":true})", read));
  EXPECT_FALSE(read.tags.has_value());
}

// JSON has no number for infinity or NaN, so such a gain is written as null. expect_form can't be
// used for it: what comes back is an absent gain, which doesn't equal the value that was written.
TEST(FixRecordsJson, AGainIsWrittenInItsShortestFormAndNullWhenNotFinite) {
  PlannedFile file{.out = "a.wav", .source = source::File{"a.wav"}, .convert = Conversion{}, .gain_db = 0.1};
  // The comma in the searched text matters. It ends the number, so a longer spelling of the same
  // double, such as 0.10000000000000001, would not match.
  EXPECT_NE(json::write_compact(file).value_or("").find(R"("gainDb":0.1,)"), std::string::npos);
  for (const double gain : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()}) {
    file.gain_db = gain;
    const auto text = json::write_compact(file);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find(R"("gainDb":null,)"), std::string::npos) << *text;
    // Read back, the gain is absent: the page never holds a number that isn't one.
    const auto back = json::read_text<PlannedFile>(*text);
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_FALSE(back->gain_db.has_value());
  }
}

// JavaScript writes the number 3.0 as 3, so a whole gain can arrive looking like an integer and
// has to be taken. A quoted "3" is text and stays refused.
TEST(FixRecordsJson, AGainGivenAsAnIntegerReadsAsTheSameFloat) {
  PlannedFile file{};
  ASSERT_TRUE(read_as_page_sends(
      R"({"out":"a.wav","source":{"type":"file","rel":"a.wav"},"convert":[48000,"i24"],"gainDb":3,"keep":true})",
      file));
  ASSERT_TRUE(file.gain_db.has_value());
  EXPECT_EQ(*file.gain_db, 3.0);
  EXPECT_EQ(file.convert, (Conversion{48000, audio::SampleFormat::I24}));
  EXPECT_EQ(refusal<PlannedFile>(R"({"out":"a.wav","source":["file","a.wav"],"gainDb":"3","keep":true})"),
            "invalid type: string \"3\", expected f64");
}

TEST(FixRecordsJson, AConversionIsExactlyARateAndAFormat) {
  // Puts one convert value into a file that is otherwise valid, so that a refusal can only come
  // from the conversion.
  const auto with_convert = [](const std::string& convert) {
    return refusal<PlannedFile>(R"({"out":"a.wav","source":["file","a.wav"],"convert":)" + convert +
                                R"(,"keep":true})");
  };
  struct Case {
    std::string convert;
    std::string failure;
  };
  // The rate is an unsigned 32-bit number: 4294967295 is the largest, so 4294967296 is refused for
  // its value, as -1 is. 48000.5 is refused for its type instead. A conversion has only the array
  // form, and an object naming rate and format is refused, although the records around it accept
  // both objects and arrays.
  const std::vector<Case> cases = {
      {R"([48000,"f32"])", "read"},
      {"null", "read"},
      {"[48000]", "invalid length 1, expected a tuple of size 2"},
      {"[]", "invalid length 0, expected a tuple of size 2"},
      {R"([48000,"i24",1])", "invalid length 3, expected a tuple of size 2"},
      {R"({"rate":48000,"format":"i24"})", "invalid type: map, expected a tuple of size 2"},
      {R"([-1,"i24"])", "invalid value: integer `-1`, expected u32"},
      {R"([4294967296,"i24"])", "invalid value: integer `4294967296`, expected u32"},
      {R"([48000.5,"i24"])", "invalid type: floating point `48000.5`, expected u32"},
      {R"([48000,"i32"])", "unknown variant `i32`, expected one of `i16`, `i24`, `f32`"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_convert(c.convert), c.failure) << c.convert;
  // Straight from text, a short list is refused the same way.
  const auto short_list = json::read_text<PlannedFile>(
      R"({"out":"a.wav","source":["file","a.wav"],"convert":[48000],"gainDb":null,"tags":null,"keep":true})");
  ASSERT_FALSE(short_list.has_value());
  EXPECT_EQ(short_list.error().message, "invalid length 1, expected a tuple of size 2");
}

// out, source and keep are required, while convert, gainDb and tags may be missing. keep is
// required even though the member has a default of true, so a page that forgets it is refused and
// the file isn't silently taken as kept.
TEST(FixRecordsJson, APlannedFileNeedsItsPathSourceAndKeep) {
  struct Case {
    std::string text;
    std::string failure;
  };
  // Unknown keys such as `later` are skipped whatever they hold, but an unknown tag name is a
  // fault, and case counts: `Title` is refused where `title` is known. In the array form a value
  // is known by its place alone, so an absent option needs its null and five values are one too
  // few.
  const std::vector<Case> cases = {
      {R"({"source":["file","a.wav"],"keep":true})", "missing field `out`"},
      {R"({"out":"a.wav","keep":true})", "missing field `source`"},
      {R"({"out":"a.wav","source":["file","a.wav"]})", "missing field `keep`"},
      {R"({"out":"a.wav","source":["file","a.wav"],"keep":null})", "invalid type: null, expected a boolean"},
      {R"({"out":"a.wav","source":["file","a.wav"],"keep":true,"later":[1,{}]})", "read"},
      {R"({"out":"a.wav","source":["file","a.wav"],"tags":{"Title":"x"},"keep":true})",
       "unknown variant `Title`, expected one of `title`, `artist`, `album`, `composers`, `publishers`, `isrc`, "
       "`iswc`, `pro`, `catalogueNumber`, `description`, `bpm`, `key`, `genre`, `mood`, `instrumentation`, "
       "`versionType`, `explicit`, `vocals`, `tempoFeel`, `keywords`"},
      {R"({"out":"a.wav","source":["file","a.wav"],"tags":{"title":1},"keep":true})",
       "invalid type: integer `1`, expected a string"},
      // The array form holds all six values, null for an absent one.
      {R"(["a.wav",["file","a.wav"],null,null,null,true])", "read"},
      {R"(["a.wav",["file","a.wav"],null,null,null])", "invalid length 5, expected struct PlannedFile with 6 elements"},
      {R"("a.wav")", "invalid type: string \"a.wav\", expected struct PlannedFile"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal<PlannedFile>(c.text), c.failure) << c.text;

  // Only a read straight from the text can notice the second `keep`. In a parsed tree one of the
  // two values is already gone, and the file would read without a fault.
  const auto twice =
      json::read_text<PlannedFile>(R"({"out":"a.wav","source":["file","a.wav"],"keep":true,"keep":false})");
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().message, "duplicate field `keep`");
}

// A source is written as one flat object: `type` names the alternative and its members stand
// beside it. `length_of` keeps its underscore although other keys, such as `gainDb`, are in camel
// case, so the page has to use exactly this spelling. An absent length is written as null.
TEST(FixRecordsJson, EachSourceIsWrittenWithItsTypeFirst) {
  expect_form(Source{source::File{"Mixes/Song A.wav"}}, R"({"type":"file","rel":"Mixes/Song A.wav"})");
  expect_form(Source{source::Sum{{"a.wav", "b.wav"}, std::nullopt, 1}},
              R"({"type":"sum","inputs":["a.wav","b.wav"],"length_of":null,"channels":1})");
  expect_form(Source{source::Sum{{"a.wav"}, "Mixes/Song A.wav", 2}},
              R"({"type":"sum","inputs":["a.wav"],"length_of":"Mixes/Song A.wav","channels":2})");
  expect_form(Source{source::Rendered{"/cache/Song A 30.wav"}}, R"({"type":"rendered","path":"/cache/Song A 30.wav"})");
}

// In the object form the type may come after the members, and members of another kind, such as
// channels on a file, are skipped. The array form has to start with the type, followed by the
// members in their written order.
TEST(FixRecordsJson, ASourceIsReadFromItsObjectOrArrayForm) {
  struct Case {
    std::string text;
    Source source;
  };
  // A missing length_of reads like null in the object form. An empty input list and zero channels
  // are both read: the reader judges types and ranges, not whether the sum can be made. 65535 is
  // the largest channel count that fits the 16-bit member.
  const std::vector<Case> cases = {
      {R"({"rel":"a.wav","type":"file"})", source::File{"a.wav"}},
      {R"({"type":"file","rel":"a.wav","channels":9})", source::File{"a.wav"}},
      {R"({"type":"sum","inputs":["a.wav"],"channels":2})", source::Sum{{"a.wav"}, std::nullopt, 2}},
      {R"({"type":"sum","inputs":[],"length_of":null,"channels":0})", source::Sum{{}, std::nullopt, 0}},
      {R"(["file","a.wav"])", source::File{"a.wav"}},
      {R"(["sum",["a.wav","b.wav"],"b.wav",65535])", source::Sum{{"a.wav", "b.wav"}, "b.wav", 65535}},
      {R"(["rendered","/r/a.wav"])", source::Rendered{"/r/a.wav"}},
  };
  for (const auto& c : cases) {
    Source read{};
    const auto ok = read_as_page_sends(c.text, read);
    ASSERT_TRUE(ok.has_value()) << c.text << ": " << ok.error().text();
    EXPECT_EQ(read, c.source) << c.text;
  }
}

TEST(FixRecordsJson, ASourceIsRefusedWithTheFaultItHolds) {
  struct Case {
    std::string text;
    std::string failure;
  };
  // Lengths count only what follows the type, so ["file","a.wav","b.wav"] has three entries but is
  // told as length 2. A short array names the variant and its size, a long one only the size. A
  // member of another kind counts as unknown, so a file with `path` is told that `rel` is missing.
  // Channels of 2.0 are refused though whole: an integer member takes no floating point number,
  // while the gain does take an integer.
  const std::vector<Case> cases = {
      {R"({"type":"sum","inputs":["a.wav"],"channels":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"type":"sum","inputs":["a.wav"],"channels":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"type":"sum","inputs":["a.wav"],"channels":2.0})", "invalid type: floating point `2.0`, expected u16"},
      {R"({"type":"sum","inputs":["a.wav"]})", "missing field `channels`"},
      {R"({"type":"sum","inputs":[1],"channels":2})", "invalid type: integer `1`, expected a string"},
      {R"({"type":"file","path":"a.wav"})", "missing field `rel`"},
      {R"({"type":"rendered","rel":"a.wav"})", "missing field `path`"},
      {R"({"type":"rendered","path":null})", "invalid type: null, expected path string"},
      {R"({"type":"File","rel":"a.wav"})", "unknown variant `File`, expected one of `file`, `sum`, `rendered`"},
      {R"({"type":1,"rel":"a.wav"})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"rel":"a.wav"})", "missing field `type`"},
      {"[]", "missing field `type`"},
      {R"(["file","a.wav","b.wav"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["file"])", "invalid length 0, expected struct variant Source::File with 1 element"},
      {R"(["sum",["a.wav"]])", "invalid length 1, expected struct variant Source::Sum with 3 elements"},
      {R"(["sum",["a.wav"],null,2,3])", "invalid length 4, expected 3 elements in sequence"},
      {R"("file")", "invalid type: string \"file\", expected internally tagged enum Source"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal<Source>(c.text), c.failure) << c.text;

  const auto twice = json::read_text<Source>(R"({"type":"file","rel":"a.wav","rel":"b.wav"})");
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().message, "duplicate field `rel`");
}

// An empty file is written as an empty string but an absent rule as null, because file is plain
// text and rule is optional. On reading, the rule may also be left out of the object, but the
// array form needs a value in its place.
TEST(FixRecordsJson, StepsManualFixesAndComingVersionsReadBackAsWritten) {
  expect_form(FixStep{FixStepKind::Rename, delivery::RuleId::Naming, "Song A.wav", "Renamed from song a.wav"},
              R"({"kind":"rename","rule":"naming","file":"Song A.wav","what":"Renamed from song a.wav"})");
  expect_form(FixStep{FixStepKind::Bext, std::nullopt, "", "Stamps the loudness"},
              R"({"kind":"bext","rule":null,"file":"","what":"Stamps the loudness"})");
  expect_form(ManualFix{std::nullopt, "The spec", "Ask for a spec", "Vorn can't guess it."},
              R"({"rule":null,"subject":"The spec","what":"Ask for a spec","why":"Vorn can't guess it."})");
  // ACappella becomes aCappella: only the first letter is lowered and the second capital stays.
  expect_form(Coming{"Song A", delivery::VersionKind::ACappella, "Still to come."},
              R"({"track":"Song A","version":"aCappella","what":"Still to come."})");

  FixStep step{};
  ASSERT_TRUE(read_as_page_sends(R"({"kind":"gain","file":"a.wav","what":"-1 dB"})", step));
  EXPECT_EQ(step, (FixStep{FixStepKind::Gain, std::nullopt, "a.wav", "-1 dB"}));
  // The step still holds the gain read above. The array replaces all four members, including the
  // rule that was absent before.
  ASSERT_TRUE(read_as_page_sends(R"(["make","versions","b.wav","Made"])", step));
  EXPECT_EQ(step, (FixStep{FixStepKind::Make, delivery::RuleId::Versions, "b.wav", "Made"}));
}

TEST(FixRecordsJson, StepsManualFixesAndComingVersionsAreRefusedWithTheFaultTheyHold) {
  EXPECT_EQ(refusal<FixStep>(R"({"kind":"Rename","file":"","what":""})"),
            "unknown variant `Rename`, expected one of `convert`, `rename`, `tags`, `gain`, `make`, `layout`, `bext`");
  EXPECT_EQ(refusal<FixStep>(R"({"kind":"rename","what":""})"), "missing field `file`");
  EXPECT_EQ(refusal<FixStep>(R"(["rename",null,"x"])"), "invalid length 3, expected struct FixStep with 4 elements");
  // The expected sentence is asked from the rule's own reader and not spelled out, so the case
  // holds when rules are added. It shows that the step passes the rule's error on unchanged.
  EXPECT_EQ(refusal<FixStep>(R"({"kind":"rename","rule":"Naming","file":"","what":""})"),
            refusal<delivery::RuleId>(R"("Naming")"));
  EXPECT_EQ(refusal<ManualFix>(R"({"subject":"a.wav","what":"x"})"), "missing field `why`");
  EXPECT_EQ(refusal<ManualFix>(R"({"subject":1,"what":"x","why":"y"})"),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(refusal<Coming>(R"({"track":"Song A","what":"x"})"), "missing field `version`");
  // A version still to come has three members, so the fourth value is one too many. The sentence
  // then gives only the length found, while a list that is too short also names the record and its
  // size.
  EXPECT_EQ(refusal<Coming>(R"(["Song A","clean","x","y"])"), "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(refusal<Coming>("7"), "invalid type: integer `7`, expected struct Coming");
}

TEST(FixRecordsJson, APlanReadsBackFromItsObjectAndItsArrayForm) {
  const auto plan = plan_with_every_part();
  const auto written = json::write_compact(plan);
  ASSERT_TRUE(written.has_value()) << written.error().text();
  const auto tree = json::parse_tree(*written);
  ASSERT_TRUE(tree.has_value());
  // The parsed tree can't show the order of the keys because it sorts them, so the text is parsed
  // a second time into a form that keeps it.
  const auto in_order = nlohmann::ordered_json::parse(*written);
  std::vector<std::string> keys;
  for (const auto& [key, value] : in_order.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"root", "outDir", "folderName", "specName", "specRevision", "files",
                                            "steps", "manual", "coming", "extras", "leftOut", "unchanged"}));
  // A file left out is a pair, its name and the reason, and is written as an array of two without
  // key names.
  EXPECT_EQ((*tree)["leftOut"], nlohmann::json::parse(R"([["Vorn check receipt.vorncheck","the old check receipt"]])"));
  // The expected text is the writer's own, so this call tests the two readers. What pins the
  // written form is the key list above.
  expect_form(plan, *written);

  // The twelve values are told apart by place alone, so this read fails when the order of the
  // writer and that of the reader part ways.
  const auto from_array = json::read_tree<FixPlan>(values_in_written_order(plan));
  ASSERT_TRUE(from_array.has_value()) << from_array.error().text();
  EXPECT_EQ(*from_array, plan);
}

TEST(FixRecordsJson, APlanSentBackNeedsAllTwelveKeys) {
  const auto tree = json::parse_tree(json::write_compact(plan_with_every_part()).value_or("null"));
  ASSERT_TRUE(tree.has_value());
  // Lists are required too, even where a missing one could be taken as empty: a page that loses
  // part of a plan is refused, and the rest isn't read as a smaller plan. Each round drops one key
  // from a fresh copy, so the sentence can name only that key.
  for (const std::string key : {"root", "specRevision", "steps", "manual", "coming", "leftOut", "unchanged"}) {
    auto without = *tree;
    without.erase(key);
    const auto read = json::read_tree<FixPlan>(without);
    ASSERT_FALSE(read.has_value()) << key;
    EXPECT_EQ(read.error().text(), "missing field `" + key + "`");
  }
  auto values = values_in_written_order(plan_with_every_part());
  values.erase(values.size() - 1);
  EXPECT_EQ(json::read_tree<FixPlan>(values).error().text(),
            "invalid length 11, expected struct FixPlan with 12 elements");
  // Eleven values are left after the erase. The first zero takes the place of the dropped
  // `unchanged` and makes the array whole again; the second is the thirteenth value and one too
  // many.
  values.push_back(0);
  values.push_back(0);
  EXPECT_EQ(json::read_tree<FixPlan>(values).error().text(), "invalid length 13, expected fewer elements in array");

  auto short_pair = *tree;
  // The pair has a fixed size, as a conversion has. The sentence is about the pair and doesn't say
  // which list of the plan holds it.
  short_pair["leftOut"] = nlohmann::json::parse(R"([["a.txt"]])");
  EXPECT_EQ(json::read_tree<FixPlan>(short_pair).error().text(), "invalid length 1, expected a tuple of size 2");
}

TEST(FixRecordsJson, APlanWhoseRenderedPathIsNoTextCantBeWritten) {
  auto plan = plan_with_every_part();
  // The byte 0xff occurs nowhere in valid UTF-8, so the path has no JSON text. The whole write
  // fails and the byte isn't replaced, since a replaced one would come back from the page as a
  // different path. The hex escape ends at the dot; a hex digit in that place would be drawn into
  // it.
  plan.files[1].source = source::Rendered{std::string("/cache/\xff.wav")};
  const auto written = json::write_compact(plan);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().text(), "path contains invalid UTF-8 characters");
}

TEST(FixRecordsJson, OptionsLeftOutTakeTheirDefaults) {
  const FixOptions defaults{};
  // Null is accepted for destination, bpm and key, where it means the same as leaving them out.
  for (const std::string text : {"{}", "[]", R"({"destination":null,"bpm":null,"key":null,"unknown":[1]})"}) {
    // The variable starts with an option set by hand, so equality with the defaults has to come
    // from the read and not from a variable left untouched.
    FixOptions read{.grouped_stems = true};
    const auto ok = read_as_page_sends(text, read);
    ASSERT_TRUE(ok.has_value()) << text << ": " << ok.error().text();
    EXPECT_EQ(read, defaults) << text;
  }
  FixOptions two{};
  // Two of the seven values are enough, because the rest take their defaults. A plan has no such
  // defaults, and its array is refused with eleven values of twelve.
  ASSERT_TRUE(read_as_page_sends(R"(["/out",{"genre":"Pop"}])", two));
  EXPECT_EQ(two, (FixOptions{.destination = "/out", .tags = {{TagField::Genre, "Pop"}}}));

  // All seven members are set. The last text of the rights is empty and is still written, as an
  // empty string.
  const FixOptions every{.destination = "/out",
                         .tags = {{TagField::Genre, "Pop"}},
                         .rights = {"Acme", "2026", "rights@acme.test", ""},
                         .bpm = "120",
                         .key = "A minor",
                         .grouped_stems = true,
                         .track = {{TagField::Title, "Song A"}}};
  expect_form(every, R"({"destination":"/out","tags":{"genre":"Pop"},"rights":{"owner":"Acme","year":"2026",)"
                     R"("contact":"rights@acme.test","extra":""},"bpm":"120","key":"A minor","groupedStems":true,)"
                     R"("track":{"title":"Song A"}})");
}

TEST(FixRecordsJson, OptionsOfTheWrongTypeAreRefused) {
  struct Case {
    std::string text;
    std::string failure;
  };
  // Leaving a key out and sending null are different for tags, track, rights and groupedStems:
  // they have a default but aren't optional, so null is refused. A map has no array form, so an
  // empty array isn't taken as an empty track. Where tags and bpm are both bad, bpm is told
  // although it comes second in the text, because the parsed tree sorts its keys.
  const std::vector<Case> cases = {
      {R"({"bpm":120})", "invalid type: integer `120`, expected a string"},
      {R"({"key":1.5})", "invalid type: floating point `1.5`, expected a string"},
      {R"({"groupedStems":null})", "invalid type: null, expected a boolean"},
      {R"({"tags":null})", "invalid type: null, expected a map"},
      {R"({"track":[]})", "invalid type: sequence, expected a map"},
      {R"({"rights":null})", "invalid type: null, expected struct RightsInput"},
      {R"({"destination":5})", "invalid type: integer `5`, expected path string"},
      // The first bad value in key order is the one told.
      {R"({"tags":null,"bpm":120})", "invalid type: integer `120`, expected a string"},
      {R"([null,{},{},null,null,false,{},8])", "invalid length 8, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct FixOptions"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal<FixOptions>(c.text), c.failure) << c.text;

  const auto args = json::parse_tree(R"({"options":{"groupedStems":null}})");
  ASSERT_TRUE(args.has_value());
  // The same refusal by way of a command's arguments: the reader's sentence stays as it is, and
  // the names of the argument and the command are put before it.
  const auto read = json::read_arg<FixOptions>("fix_plan", json::Payload{*args}, "options");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(core_error_message(read.error()),
            "invalid args `options` for command `fix_plan`: invalid type: null, expected a boolean");
}

TEST(FixRecordsJson, ARunAnswersWithItsSixKeysInOrder) {
  FixRunResult result;
  result.out_dir = "/deliveries/Album (fixed) 2";
  result.report.root = result.out_dir;
  result.written = 5;
  result.bext = 1;
  const auto written = json::write_compact(result);
  ASSERT_TRUE(written.has_value()) << written.error().text();
  std::vector<std::string> keys;
  // Parsed with the order kept, because a sorted tree would start with `bext` whatever the writer
  // did.
  const auto tree = nlohmann::ordered_json::parse(*written);
  for (const auto& [key, value] : tree.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"outDir", "report", "stillFailing", "written", "receipt", "bext"}));
  EXPECT_TRUE(tree["receipt"].is_null());
  EXPECT_EQ(tree["report"]["root"], "/deliveries/Album (fixed) 2");
  // The expected text is again the writer's own, so this checks that both readers take back a
  // result that has no receipt.
  expect_form(result, *written);

  result.receipt = "/deliveries/Album (fixed) 2/Vorn check receipt.vorncheck";
  // The same round trip with the receipt set. If the write failed, the fallback would be an empty
  // text, which isn't JSON, so the form couldn't pass.
  expect_form(result, json::write_compact(result).value_or(""));
}

}  // namespace
}  // namespace vorn::fix
