/*
 * Pins down the JSON text of analysis::SoundFeatures: key order, what is left out, what reads
 * back, and the exact sentence of a refusal. Records from the shared fixtures go through compact()
 * to text and through json::read_text back to a record, while rewritten() does both to show that
 * different spellings end in one form. kProfileOnlyText is the expected result for both writing an
 * empty record and reading sparse ones, so a change of format has to be made there and in the long
 * literal of the first test. The last test reads StyleGuess lists from a parsed tree, whose
 * failures carry no line or column.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/analysis/features_json.hpp"
#include "tests/core/json/record_fixtures.hpp"

namespace vorn::record_fixtures {
namespace {

// The features of a file whose analysis found nothing but its profile, as the writer puts them.
constexpr std::string_view kProfileOnlyText =
    R"({"tempo":null,"key":null,"profile":{"low":0.0,"voice":0.0,"high":0.0,"centroidHz":0.0,"noisiness":0.0,)"
    R"("punchDb":0.0,"active":0.0,"tonal":0.0,"width":0.0},"guess":null,"reason":null,"heard":[],"onsets":"",)"
    R"("beats":"","beatsFrom":0,"chroma":[]})";

// What is empty is not treated alike: heard and chroma stay as [], onsets and beats as "", and
// tempo, key, guess and reason as null, while moodCues, tone, style and ear disappear with their
// keys.
TEST(SoundFeaturesJson, WritesEveryKeyInOrderAndLeavesOutTheListsThatAreEmpty) {
  EXPECT_EQ(compact(analysis::SoundFeatures{}), kProfileOnlyText);
  // Whole floats keep a decimal, as in 128.0, and others are written with few digits, 0.91 and not
  // the longer expansion of the 32-bit value. Byte lists are hex, so "01020380" holds 1, 2, 3 and
  // 128.
  EXPECT_EQ(compact(features_with_everything()),
            R"({"tempo":{"bpm":128.0,"confidence":"medium"},"key":{"key":{"tonic":"A","mode":"minor"},)"
            R"("confidence":"high"},"profile":{"low":0.125,"voice":0.5,"high":0.25,"centroidHz":2400.5,)"
            R"("noisiness":0.03125,"punchDb":18.0,"active":0.875,"tonal":0.5,"width":0.75},)"
            R"("guess":{"group":"drums","instrument":"Kick","confidence":"high","source":"filename","matched":"kick"},)"
            R"("reason":"Not clear enough to name; nearest is \"Kick\"","heard":[{"label":"Drum","score":0.91},)"
            R"({"label":"Bass drum","score":0.4}],"moodCues":[0.1,0.2,0.0,0.0625,0.5,0.25,1.0],"onsets":"000aff",)"
            R"("beats":"01020380","beatsFrom":42,"chroma":[1.0,0.0,0.5],"tone":[-12.0,-6.5],)"
            R"("style":{"genres":[{"label":"house","score":0.75,"confidence":"medium"}],)"
            R"("moods":[{"label":"dark","score":0.5,"confidence":"low"}]},"ear":"00ff"})");
}

TEST(SoundFeaturesJson, ReadsBackEveryFieldButTheListsKeptInMemory) {
  analysis::SoundFeatures empty_lists;
  empty_lists.profile = bright_profile();
  // These three lists live in memory and are not written, so this record loses them on the way
  // through text, which the loop allows for.
  analysis::SoundFeatures with_memory_only = features_with_everything();
  with_memory_only.tempo->cues = {2.0f, 0.5f, 6.0f};
  with_memory_only.key->evidence = {0.8f, 0.1f};
  with_memory_only.tag_scores = std::vector<float>{0.25f};

  const analysis::SoundFeatures cases[] = {analysis::SoundFeatures{}, empty_lists, features_with_everything(),
                                           with_memory_only};
  for (const auto& features : cases) {
    // The comparison needs a copy without the unwritten lists; compared with the original, the
    // last case would fail. The two checks are there because a default record has no tempo or key
    // to clear.
    analysis::SoundFeatures expected = features;
    if (expected.tempo) expected.tempo->cues.clear();
    if (expected.key) expected.key->evidence.clear();
    expected.tag_scores.reset();
    const auto text = compact(features);
    const auto back = json::read_text<analysis::SoundFeatures>(text);
    ASSERT_TRUE(back) << text << ": " << back.error().text();
    EXPECT_EQ(*back, expected) << text;
  }
}

TEST(SoundFeaturesJson, ReadsWhatIsLeftOutAsItsAbsentValue) {
  // Eight profile numbers suffice, because the ninth, width, falls back to 0.0. A record given as
  // an array is read by position and has to reach the fourth place, guess, hence the closing null
  // in the third text; the same array with three elements is refused further down. The last text
  // shows that an unknown key is skipped together with its nested value.
  const std::string_view profile_only[] = {
      R"({"profile":[0,0,0,0,0,0,0,0]})",
      R"({"tempo":null,"key":null,"guess":null,"reason":null,"style":null,"profile":[0,0,0,0,0,0,0,0]})",
      R"([null,null,[0,0,0,0,0,0,0,0],null])",
      R"([null,null,{"low":0,"voice":0,"high":0,"centroidHz":0,"noisiness":0,"punchDb":0,"active":0,"tonal":0},)"
      R"(null,null,[],[],"","",0,[],[],null,""])",
      R"({"profile":[0,0,0,0,0,0,0,0],"future":{"model":[1,2,{"x":null}]}})",
  };
  for (const auto text : profile_only) EXPECT_EQ(rewritten<analysis::SoundFeatures>(text), kProfileOnlyText) << text;
  // For an optional record null means no record; a plain one has no such reading, as the refusal
  // of a null profile shows.
  EXPECT_FALSE(read<std::optional<analysis::SoundFeatures>>("null"));
}

TEST(SoundFeaturesJson, ReadsTheKeysInAnyOrder) {
  const auto in_order = compact(features_with_everything());
  // More than the order differs here: arrays stand in for nested records, integers for floats and
  // capital hex digits for small ones. All of it must come out as the writer's single form.
  const auto shuffled =
      R"({"ear":"00ff","style":{"moods":[{"confidence":"low","score":0.5,"label":"dark"}],"genres":[["house",0.75,)"
      R"("medium"]]},"tone":[-12,-6.5],"chroma":[1,0,0.5],"beatsFrom":42,"beats":"01020380","onsets":"000AFF",)"
      R"("moodCues":[0.1,0.2,0,0.0625,0.5,0.25,1],"heard":[["Drum",0.91],{"score":0.4,"label":"Bass drum"}],)"
      R"("reason":"Not clear enough to name; nearest is \"Kick\"","guess":["drums","Kick","high","filename","kick"],)"
      R"("profile":[0.125,0.5,0.25,2400.5,0.03125,18,0.875,0.5,0.75],"key":[["A","minor"],"high"],)"
      R"("tempo":{"confidence":"medium","bpm":128}})";
  EXPECT_EQ(rewritten<analysis::SoundFeatures>(shuffled), in_order);
}

TEST(SoundFeaturesJson, ReadsByteListsPairByPair) {
  struct Case {
    std::string_view hex;
    std::vector<std::uint8_t> bytes;
  };
  // Digits are taken two at a time, in either case. A pair that isn't hex is skipped, so "zz10"
  // gives 16, and a single digit at the end is dropped: "0aff0" gives 10 and 255, "abc" gives 171.
  // None of these is an error.
  const Case cases[] = {
      {"000aff", {0, 10, 255}}, {"0aff0", {10, 255}}, {"0AfF", {10, 255}}, {"abc", {171}}, {"zz10", {16}}, {"", {}},
  };
  for (const auto& c : cases) {
    const auto features = json::read_text<analysis::SoundFeatures>(R"({"profile":[0,0,0,0,0,0,0,0],"onsets":")" +
                                                                   std::string(c.hex) + "\"}");
    ASSERT_TRUE(features) << c.hex << ": " << features.error().text();
    EXPECT_EQ(features->onsets, c.bytes) << c.hex;
  }
}

TEST(SoundFeaturesJson, TakesIntegersWhereFloatsAreWanted) {
  const auto features = json::read_text<analysis::SoundFeatures>(
      R"({"profile":[0,0,0,0,0,0,0,0],"tempo":{"bpm":120,"confidence":"low"},"heard":[{"label":"Drum","score":1}]})");
  ASSERT_TRUE(features) << features.error().text();
  EXPECT_EQ(features->tempo->bpm, 120.0f);
  // at() throws on an empty list, so a lost entry fails the test instead of reading past the end.
  EXPECT_EQ(features->heard.at(0).score, 1.0f);
}

TEST(SoundFeaturesJson, RefusesWithTheExactSentence) {
  // Reading stops at the first failure, so most texts can omit the required profile and still show
  // the failure they are meant for. A missing field is found at the closing brace, column 14 in
  // the first case. A duplicate is found at the end of the second key, before its value, and an
  // extra element where it starts: column 68 is the fifteenth. A wrong scalar is reported at its
  // last character, so 70000, above the u16 limit of 65535, ends at column 18, but a wrong array
  // just before its bracket.
  const Refusal cases[] = {
      {R"({"tempo":null})", "missing field `profile` at line 1 column 14"},
      {R"([null,null,[0,0,0,0,0,0,0,0]])",
       "invalid length 3, expected struct SoundFeatures with 14 elements at line 1 column 29"},
      {R"([null,null,[0,0,0,0,0,0,0,0],null,null,[],[],"","",0,[],[],null,"",9])",
       "trailing characters at line 1 column 68"},
      {R"({"profile":[0,0,0,0,0,0,0,0],"profile":[0,0,0,0,0,0,0,0]})", "duplicate field `profile` at line 1 column 38"},
      {R"({"heard":[],"heard":[]})", "duplicate field `heard` at line 1 column 19"},
      {R"("features")", "invalid type: string \"features\", expected struct SoundFeatures at line 1 column 10"},
      {R"({"profile":null})", "invalid type: null, expected struct SoundProfile at line 1 column 15"},
      {R"({"profile":[0,0,0,0,0,0,0]})",
       "invalid length 7, expected struct SoundProfile with 9 elements at line 1 column 26"},
      {R"({"profile":{"low":0,"voice":0,"high":0,"centroidHz":0,"noisiness":0,"punchDb":0,"active":0}})",
       "missing field `tonal` at line 1 column 91"},
      {R"({"beatsFrom":70000})", "invalid value: integer `70000`, expected u16 at line 1 column 18"},
      {R"({"beatsFrom":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 15"},
      {R"({"beatsFrom":2.5})", "invalid type: floating point `2.5`, expected u16 at line 1 column 16"},
      {R"({"beatsFrom":null})", "invalid type: null, expected u16 at line 1 column 17"},
      {R"({"heard":null})", "invalid type: null, expected a sequence at line 1 column 13"},
      {R"({"moodCues":null})", "invalid type: null, expected a sequence at line 1 column 16"},
      {R"({"chroma":null})", "invalid type: null, expected a sequence at line 1 column 14"},
      {R"({"tone":null})", "invalid type: null, expected a sequence at line 1 column 12"},
      {R"({"onsets":null})", "invalid type: null, expected a string at line 1 column 14"},
      {R"({"ear":12})", "invalid type: integer `12`, expected a string at line 1 column 9"},
      {R"({"beats":[1]})", "invalid type: sequence, expected a string at line 1 column 9"},
      {R"({"tempo":{"bpm":120}})", "missing field `confidence` at line 1 column 20"},
      {R"({"tempo":[120]})", "invalid length 1, expected struct TempoEstimate with 2 elements at line 1 column 14"},
      {R"({"tempo":"fast"})", "invalid type: string \"fast\", expected struct TempoEstimate at line 1 column 15"},
      {R"({"key":{"confidence":"low"}})", "missing field `key` at line 1 column 27"},
      {R"({"key":[{"tonic":"A","mode":"minor"}]})",
       "invalid length 1, expected struct KeyEstimate with 2 elements at line 1 column 37"},
      {R"({"heard":[{"label":"Drum"}]})", "missing field `score` at line 1 column 26"},
      {R"({"heard":[["Drum"]]})", "invalid length 1, expected struct Heard with 2 elements at line 1 column 18"},
      {R"({"heard":["Drum"]})", "invalid type: string \"Drum\", expected struct Heard at line 1 column 16"},
      {R"({"style":{"genres":[]}})", "missing field `moods` at line 1 column 22"},
      {R"({"style":[[]]})", "invalid length 1, expected struct Style with 2 elements at line 1 column 13"},
      {R"({"style":{"genres":[["house",0.5]],"moods":[]}})",
       "invalid length 2, expected struct StyleGuess with 3 elements at line 1 column 33"},
      {R"({"style":{"genres":[{"label":"house","score":0.5,"confidence":"sure"}],"moods":[]}})",
       "unknown variant `sure`, expected one of `low`, `medium`, `high` at line 1 column 68"},
      {R"({"guess":{"group":"drums"}})", "missing field `confidence` at line 1 column 26"},
      {R"({"reason":5})", "invalid type: integer `5`, expected a string at line 1 column 11"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_failure<analysis::SoundFeatures>(c.text), c.sentence) << c.text;
}

// A score or level that could not be measured is written as null; so that the record still reads back, that
// null reads as "not measured" where a number is otherwise required.
TEST(SoundFeaturesJson, ReadsBackWhatWasNotMeasured) {
  const float inf = std::numeric_limits<float>::infinity();
  analysis::SoundFeatures features = features_with_everything();
  features.tempo->bpm = kNotMeasured;
  // Not-a-number and both infinities are mixed on purpose: JSON has no number for them, so all are
  // written as null. The infinities therefore come back as not measured rather than as themselves.
  features.profile =
      analysis::SoundProfile{kNotMeasured, 0.5f, inf, 1000.0f, 0.1f, -inf, 1.0f, kNotMeasured, kNotMeasured};
  features.heard[0].score = kNotMeasured;
  features.style->moods[0].score = inf;
  features.mood_cues[2] = kNotMeasured;
  features.chroma[0] = inf;
  features.tone[1] = kNotMeasured;
  const auto text = compact(features);
  // The heard score and the mood score are both null here and either one satisfies the search for
  // "score"; the checks after reading look at the two separately.
  for (const auto written :
       {R"("bpm":null)", R"("low":null)", R"("high":null)", R"("punchDb":null)", R"("tonal":null)", R"("width":null)",
        R"("score":null)", R"([0.1,0.2,null,)", R"("chroma":[null,)", R"("tone":[-12.0,null])"}) {
    EXPECT_NE(text.find(written), std::string::npos) << written << " in " << text;
  }
  const auto back = json::read_text<analysis::SoundFeatures>(text);
  ASSERT_TRUE(back) << back.error().text();
  // NaN is unequal to itself, so comparing whole records would fail even after a perfect reading.
  // The members are tested one by one instead.
  EXPECT_TRUE(std::isnan(back->tempo->bpm));
  EXPECT_TRUE(std::isnan(back->profile.width));
  EXPECT_TRUE(std::isnan(back->heard[0].score));
  EXPECT_TRUE(std::isnan(back->style->moods[0].score));
  EXPECT_TRUE(std::isnan(back->chroma[0]));
  EXPECT_EQ(back->profile.voice, 0.5f);
  // Writing the record again must give the same text, which also covers the null values not
  // checked above.
  EXPECT_EQ(compact(*back), text);
}

TEST(StyleGuessJson, ReadsTheGuessesOfAFeedbackRequest) {
  // The two entries use the array form and the object form, the second with its confidence as a
  // one-key map. A score of -1 is accepted, so reading applies no lower limit of zero.
  const auto tree = json::parse_tree(R"([["house",1,"high"],{"confidence":{"low":null},"label":"dark","score":-1}])");
  ASSERT_TRUE(tree);
  const auto guesses = json::read_tree<std::vector<analysis::StyleGuess>>(*tree);
  ASSERT_TRUE(guesses) << guesses.error().text();
  EXPECT_EQ(*guesses, (std::vector<analysis::StyleGuess>{{"house", 1.0f, lexicon::Confidence::High},
                                                         {"dark", -1.0f, lexicon::Confidence::Low}}));
  // An array that is too long reads differently here than from text: a tree knows its size and
  // reports a length of 4, where the text reader stops at the extra element and reports trailing
  // characters.
  const Refusal cases[] = {
      {R"("house")", "invalid type: string \"house\", expected a sequence"},
      {R"(null)", "invalid type: null, expected a sequence"},
      {R"([5])", "invalid type: integer `5`, expected struct StyleGuess"},
      {R"([["house",0.5]])", "invalid length 2, expected struct StyleGuess with 3 elements"},
      {R"([["house",0.5,"low","x"]])", "invalid length 4, expected fewer elements in array"},
      {R"([{"label":"house","score":0.5}])", "missing field `confidence`"},
      {R"([{"label":"house","score":"high","confidence":"low"}])", "invalid type: string \"high\", expected f32"},
      {R"([{"label":"house","score":1,"confidence":"sure"}])",
       "unknown variant `sure`, expected one of `low`, `medium`, `high`"},
      {R"([{"label":5,"score":1,"confidence":"low"}])", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(tree_failure<std::vector<analysis::StyleGuess>>(c.text), c.sentence) << c.text;
}

}  // namespace
}  // namespace vorn::record_fixtures
