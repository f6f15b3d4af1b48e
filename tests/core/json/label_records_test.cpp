/*
 * Checks the JSON of the label types: enumerations, classifications, issues, musical keys and user
 * terms. For a type, one test shows which spellings are read and the single form they are written
 * in, and a table of refusals fixes the exact sentences. Two routes are covered: reading text
 * directly, where a failure names line and column, and reading a tree parsed beforehand, where it
 * doesn't and where some sentences differ. The helpers compact, rewritten, text_failure and
 * tree_failure come from the shared fixtures, and a failing row prints its input text.
 */
#include <gtest/gtest.h>

#include "core/audio/probe_json.hpp"
#include "core/audio/sniff_json.hpp"
#include "core/audio/wav_writer_json.hpp"
#include "core/lexicon/labels_json.hpp"
#include "core/lexicon/tempo_key.hpp"
#include "core/lexicon/tempo_key_json.hpp"
#include "core/scan/issue_json.hpp"
#include "tests/core/json/record_fixtures.hpp"

namespace vorn::record_fixtures {
namespace {

// Every value of an enumeration, counted from 0, is written with the name the rest of the program gives it, and
// that name reads back as the value.
template <class E, class NameOf>
void expect_names_agree(int count, NameOf name_of) {
  // The count is given by the caller and has to follow the enumeration: too small leaves the last
  // values untested, too large casts a number that has no enumerator. The values must run from 0
  // without gaps.
  for (int i = 0; i < count; ++i) {
    const auto value = static_cast<E>(i);
    const std::string quoted = "\"" + std::string(name_of(value)) + "\"";
    EXPECT_EQ(compact(value), quoted);
    EXPECT_EQ(json::read_text<E>(quoted), value) << quoted;
  }
}

TEST(EnumerationJson, WritesAndReadsTheNamesTheProgramShows) {
  expect_names_agree<audio::AudioContainer>(15, audio::container_serialised_name);
  expect_names_agree<scan::AssetKind>(5, scan::asset_kind_name);
  // Ten values, although refusals list twelve names: leadVocal and backingVocals are further
  // spellings of Vocals and are not written.
  expect_names_agree<lexicon::TrackGroup>(10, lexicon::track_group_name);
  expect_names_agree<lexicon::Confidence>(3, lexicon::confidence_name);
  expect_names_agree<lexicon::LabelSource>(5, lexicon::label_source_name);
  expect_names_agree<scan::Severity>(3, scan::severity_name);
  expect_names_agree<lexicon::KeyMode>(2, lexicon::key_mode_name);
  // The lambda fixes the argument type. sample_format_name is called with two different types in
  // this test, and a bare name that could mean several functions can't be deduced as a template
  // argument.
  expect_names_agree<audio::SampleFormatKind>(3,
                                              [](audio::SampleFormatKind k) { return audio::sample_format_name(k); });
  expect_names_agree<audio::SampleFormat>(3, [](audio::SampleFormat f) { return audio::sample_format_name(f); });
}

TEST(EnumerationJson, ReadsTheOneKeyFormAndTheOlderVocalSpellings) {
  EXPECT_EQ(json::read_text<lexicon::TrackGroup>(R"("leadVocal")"), lexicon::TrackGroup::Vocals);
  // An enumeration value may also come as a map with the name as its single key and null as its
  // value.
  EXPECT_EQ(json::read_text<lexicon::TrackGroup>(R"({"backingVocals":null})"), lexicon::TrackGroup::Vocals);
  // The older spelling is not kept: what was read as leadVocal is written as vocals.
  EXPECT_EQ(compact(*json::read_text<lexicon::TrackGroup>(R"("leadVocal")")), R"("vocals")");
  EXPECT_EQ(json::read_text<lexicon::Confidence>(R"( { "high" : null } )"), lexicon::Confidence::High);
  EXPECT_FALSE(read<std::optional<lexicon::Confidence>>("null"));
  EXPECT_EQ(json::read_text<audio::SampleFormat>(R"({"f32":null})"), audio::SampleFormat::F32);
}

using TextReading = std::string (*)(std::string_view);

// Holding the reading function in the row lets one table mix several enumerations and both routes,
// text and tree.
struct NameRefusal {
  TextReading read;
  std::string_view text;
  std::string_view sentence;
};

TEST(EnumerationJson, RefusesOtherSpellingsListingTheNamesInOrder) {
  // Spelling is matched exactly, capitals included. Two names are listed as "`major` or `minor`",
  // three or more after "one of", and the extra spellings of a group are listed too. In text the
  // column is where the name ends: 5 for "aif" with its quotes, 8 for {"int16":true}. A bare 2 is
  // described differently by the two routes, as "expected value" from text and as a wrong type
  // from a tree.
  const NameRefusal cases[] = {
      {text_failure<audio::AudioContainer>, R"("aif")",
       "unknown variant `aif`, expected one of `wav`, `rf64`, `bw64`, `wave64`, `aiff`, `aifc`, `flac`, `mp3`, "
       "`mp4`, `adts`, `ogg`, `caf`, `midi`, `zip`, `unknown` at line 1 column 5"},
      {text_failure<audio::AudioContainer>, R"("m4a")",
       "unknown variant `m4a`, expected one of `wav`, `rf64`, `bw64`, `wave64`, `aiff`, `aifc`, `flac`, `mp3`, "
       "`mp4`, `adts`, `ogg`, `caf`, `midi`, `zip`, `unknown` at line 1 column 5"},
      {text_failure<scan::AssetKind>, R"("Audio")",
       "unknown variant `Audio`, expected one of `audio`, `video`, `midi`, `archive`, `unknown` at line 1 column 7"},
      {text_failure<lexicon::KeyMode>, R"("Minor")",
       "unknown variant `Minor`, expected `major` or `minor` at line 1 column 7"},
      {text_failure<lexicon::Confidence>, R"("sure")",
       "unknown variant `sure`, expected one of `low`, `medium`, `high` at line 1 column 6"},
      {text_failure<audio::SampleFormat>, R"("I16")",
       "unknown variant `I16`, expected one of `i16`, `i24`, `f32` at line 1 column 5"},
      // The name is checked before what comes with it.
      {text_failure<audio::SampleFormat>, R"({"int16":true})",
       "unknown variant `int16`, expected one of `i16`, `i24`, `f32` at line 1 column 8"},
      {text_failure<audio::SampleFormat>, R"({"f32":true})",
       "invalid type: boolean `true`, expected unit at line 1 column 11"},
      {text_failure<lexicon::TrackGroup>, R"("other")",
       "unknown variant `other`, expected one of `drums`, `bass`, `guitars`, "
       "`keys`, `synths`, `stringsBrass`, `backingVocals`, `leadVocal`, "
       "`vocals`, `fx`, `reference`, `unknown` at line 1 column 7"},
      {text_failure<lexicon::Confidence>, R"(2)", "expected value at line 1 column 1"},
      {tree_failure<lexicon::Confidence>, R"({"high":null,"low":null})",
       "invalid value: map, expected map with a single key"},
      {tree_failure<lexicon::Confidence>, R"(2)", "invalid type: integer `2`, expected string or map"},
      {tree_failure<lexicon::KeyMode>, R"("Major")", "unknown variant `Major`, expected `major` or `minor`"},
      {tree_failure<lexicon::KeyMode>, R"({"Major":1})", "unknown variant `Major`, expected `major` or `minor`"},
      {tree_failure<audio::SampleFormat>, R"("int16")", "unknown variant `int16`, expected one of `i16`, `i24`, `f32`"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.sentence) << c.text;
}

TEST(ClassificationJson, ReadsBackWhatItWroteAndWritesTheTenGroupNamesOnly) {
  struct Case {
    std::string_view text;
    std::string_view written;
  };
  // The third row leaves out instrument and matched, which come back as null, puts its keys in
  // another order and carries an unknown key that is dropped. The last row is the array form, read
  // as group, instrument, confidence, source, matched; there an absent value needs an explicit
  // null to hold its place.
  const Case cases[] = {
      {R"({"group":"unknown","instrument":null,"confidence":"low","source":"none","matched":null})",
       R"({"group":"unknown","instrument":null,"confidence":"low","source":"none","matched":null})"},
      {R"({"group":"drums","instrument":"Kick","confidence":"high","source":"filename","matched":"kick"})",
       R"({"group":"drums","instrument":"Kick","confidence":"high","source":"filename","matched":"kick"})"},
      {R"({"source":"userLexicon","group":"leadVocal","confidence":"medium","x":[1,{}]})",
       R"({"group":"vocals","instrument":null,"confidence":"medium","source":"userLexicon","matched":null})"},
      {R"(["backingVocals","Backing Vocal","high","user",null])",
       R"({"group":"vocals","instrument":"Backing Vocal","confidence":"high","source":"user","matched":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewritten<lexicon::Classification>(c.text), c.written) << c.text;
  EXPECT_EQ(json::read_text<lexicon::Classification>(compact(kick_label())), kick_label());
}

TEST(ClassificationJson, RefusesWithTheExactSentence) {
  // Several rows turn on where reading stops. A null group fails at its first character, column
  // 10, since an enumeration begins with a quote or a brace. A repeated matched is refused even
  // though the first was null, so null counts as given. An array of four fails although matched
  // may be left out of an object, and a sixth element fails where it starts, at column 33.
  const Refusal cases[] = {
      {R"({"confidence":"low","source":"none"})", "missing field `group` at line 1 column 36"},
      {R"({"group":"bass","source":"none"})", "missing field `confidence` at line 1 column 32"},
      {R"({"group":"bass","confidence":"low"})", "missing field `source` at line 1 column 35"},
      {R"({"group":null})", "expected value at line 1 column 10"},
      {R"({"group":"Vocals"})",
       "unknown variant `Vocals`, expected one of `drums`, `bass`, `guitars`, `keys`, `synths`, `stringsBrass`, "
       "`backingVocals`, `leadVocal`, `vocals`, `fx`, `reference`, `unknown` at line 1 column 17"},
      {R"({"source":"Filename"})",
       "unknown variant `Filename`, expected one of `filename`, `userLexicon`, `audio`, `user`, `none` at line 1 "
       "column 20"},
      {R"({"source":"user_lexicon"})",
       "unknown variant `user_lexicon`, expected one of `filename`, `userLexicon`, `audio`, `user`, `none` at line 1 "
       "column 24"},
      {R"({"confidence":"Medium"})",
       "unknown variant `Medium`, expected one of `low`, `medium`, `high` at line 1 column 22"},
      {R"({"instrument":5})", "invalid type: integer `5`, expected a string at line 1 column 15"},
      {R"({"group":"bass","group":"drums"})", "duplicate field `group` at line 1 column 23"},
      {R"({"matched":null,"matched":null})", "duplicate field `matched` at line 1 column 25"},
      {R"(["drums",null,"low","none"])",
       "invalid length 4, expected struct Classification with 5 elements at line 1 column 27"},
      {R"(["drums",null,"low","none",null,null])", "trailing characters at line 1 column 33"},
      {R"(null)", "invalid type: null, expected struct Classification at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_failure<lexicon::Classification>(c.text), c.sentence) << c.text;
}

TEST(IssueJson, ReadsBackWhatItWrote) {
  // The second message holds quotes and a backslash, so it reads back correctly only if escaping
  // and unescaping agree. The third issue is built directly to get a measured value of false; note
  // that measured_issue takes the severity before the message, while the record has the message
  // first.
  const scan::Issue cases[] = {
      scan::measured_issue("empty", scan::Severity::Warning, "The file contains no audio."),
      scan::measured_issue("unreadable", scan::Severity::Critical, "The file can't be read: \"bad\\header\"."),
      scan::Issue{"hand-made", "Written by hand.", scan::Severity::Info, false},
  };
  for (const auto& issue : cases) {
    const auto text = compact(issue);
    EXPECT_EQ(json::read_text<scan::Issue>(text), issue) << text;
  }
  EXPECT_EQ(compact(cases[0]),
            R"({"code":"empty","message":"The file contains no audio.","severity":"warning","measured":true})");
  // The array form follows the order of the written keys: code, message, severity, measured.
  EXPECT_EQ(rewritten<scan::Issue>(R"(["empty","None.","info",false])"),
            R"({"code":"empty","message":"None.","severity":"info","measured":false})");
}

TEST(IssueJson, RefusesWithTheExactSentence) {
  // The measured flag has no default, so leaving it out is an error even when all else is there,
  // and neither 1 nor "true" passes for a boolean. When several fields are missing, the first in
  // the record's order is named: {"measured":true} reports code.
  const Refusal cases[] = {
      {R"({"code":"empty","message":"The file is empty.","severity":"warning"})",
       "missing field `measured` at line 1 column 68"},
      {R"({"measured":true})", "missing field `code` at line 1 column 17"},
      {R"({"measured":1})", "invalid type: integer `1`, expected a boolean at line 1 column 13"},
      {R"({"measured":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 18"},
      {R"({"severity":"Warning"})",
       "unknown variant `Warning`, expected one of `info`, `warning`, `critical` at line 1 column 21"},
      {R"({"severity":"error"})",
       "unknown variant `error`, expected one of `info`, `warning`, `critical` at line 1 column 19"},
      {R"({"code":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"(["empty","The file is empty.","warning"])",
       "invalid length 3, expected struct Issue with 4 elements at line 1 column 40"},
      {R"(["empty","The file is empty.","warning",true,1])", "trailing characters at line 1 column 46"},
      {R"({"code":"a","code":"a"})", "duplicate field `code` at line 1 column 18"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_failure<scan::Issue>(c.text), c.sentence) << c.text;
}

TEST(MusicalKeyJson, WritesTonicThenModeAndReadsBothForms) {
  EXPECT_EQ(compact(lexicon::MusicalKey{"A", lexicon::KeyMode::Minor}), R"({"tonic":"A","mode":"minor"})");
  EXPECT_EQ(compact(std::optional<lexicon::MusicalKey>()), "null");
  // The object, the one-key form of the mode beside an unknown key, and the array of tonic and
  // mode must all give the same key.
  const std::string_view a_minor[] = {
      R"({"tonic":"A","mode":"minor"})",
      R"({"mode":{"minor":null},"tonic":"A","spelling":"Am"})",
      R"(["A","minor"])",
  };
  for (const auto text : a_minor)
    EXPECT_EQ(json::read_text<lexicon::MusicalKey>(text), (lexicon::MusicalKey{"A", lexicon::KeyMode::Minor})) << text;
  // The tonic is not checked: names spell it in many ways.
  EXPECT_EQ(json::read_text<lexicon::MusicalKey>(R"({"tonic":"h","mode":"major"})"),
            (lexicon::MusicalKey{"h", lexicon::KeyMode::Major}));
  EXPECT_FALSE(read<std::optional<lexicon::MusicalKey>>("null"));
}

TEST(MusicalKeyJson, RefusesWithTheExactSentence) {
  // The empty object lacks both fields and names tonic, the first. The empty array reports its
  // length instead, because elements are matched by position. In {"minor":1} the name is accepted
  // and the 1 is refused, at column 30.
  const Refusal cases[] = {
      {R"({})", "missing field `tonic` at line 1 column 2"},
      {R"({"tonic":"A"})", "missing field `mode` at line 1 column 13"},
      {R"({"mode":"minor"})", "missing field `tonic` at line 1 column 16"},
      {R"(["A"])", "invalid length 1, expected struct MusicalKey with 2 elements at line 1 column 5"},
      {R"([])", "invalid length 0, expected struct MusicalKey with 2 elements at line 1 column 2"},
      {R"(["A","minor","x"])", "trailing characters at line 1 column 14"},
      {R"({"tonic":"A","mode":"Minor"})", "unknown variant `Minor`, expected `major` or `minor` at line 1 column 27"},
      {R"({"tonic":"A","mode":"min"})", "unknown variant `min`, expected `major` or `minor` at line 1 column 25"},
      {R"({"tonic":"A","mode":{"minor":1}})", "invalid type: integer `1`, expected unit at line 1 column 30"},
      {R"({"tonic":1,"mode":"minor"})", "invalid type: integer `1`, expected a string at line 1 column 10"},
      {R"({"tonic":"A","tonic":"B","mode":"minor"})", "duplicate field `tonic` at line 1 column 20"},
      {R"("A minor")", "invalid type: string \"A minor\", expected struct MusicalKey at line 1 column 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_failure<lexicon::MusicalKey>(c.text), c.sentence) << c.text;
}

TEST(MusicalKeyJson, ReadsTheKeyOfARequest) {
  // The null pointer stands for a JSON null. There are two levels to check: the outer result says
  // that reading worked, and the optional inside it says that no key was given.
  const auto none = json::read_tree<std::optional<lexicon::MusicalKey>>(nullptr);
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_FALSE(*none);
  const auto e_flat =
      json::read_tree<std::optional<lexicon::MusicalKey>>(*json::parse_tree(R"(["Eb",{"major":null}])"));
  ASSERT_TRUE(e_flat) << e_flat.error().text();
  EXPECT_EQ(*e_flat, (lexicon::MusicalKey{"Eb", lexicon::KeyMode::Major}));
  // Being optional adds just the null reading; other input is judged as a plain MusicalKey, and
  // the sentences name that type. An empty map and a map with two modes get the same sentence,
  // since both break the rule of a single key. Three elements are reported as a length, not as
  // trailing characters.
  const Refusal cases[] = {
      {R"(["A","minor","x"])", "invalid length 3, expected fewer elements in array"},
      {R"(["A"])", "invalid length 1, expected struct MusicalKey with 2 elements"},
      {R"([])", "invalid length 0, expected struct MusicalKey with 2 elements"},
      {R"([1,"minor"])", "invalid type: integer `1`, expected a string"},
      {R"("Am")", "invalid type: string \"Am\", expected struct MusicalKey"},
      {R"({"tonic":"A","mode":3})", "invalid type: integer `3`, expected string or map"},
      {R"({"tonic":"A","mode":{}})", "invalid value: map, expected map with a single key"},
      {R"({"tonic":"A","mode":{"minor":null,"major":null}})", "invalid value: map, expected map with a single key"},
      {R"({"tonic":"A","mode":"Minor"})", "unknown variant `Minor`, expected `major` or `minor`"},
      {R"({"mode":"minor"})", "missing field `tonic`"},
      {R"({"tonic":"A"})", "missing field `mode`"},
  };
  for (const auto& c : cases) EXPECT_EQ(tree_failure<std::optional<lexicon::MusicalKey>>(c.text), c.sentence) << c.text;
}

TEST(UserTermJson, ReadsTheLexiconOfARequest) {
  // Three shapes of one record: an object without instrument, an array and an object in another
  // order with an unknown key. The array has to spell out null for the instrument, whereas the
  // object may leave it out.
  const auto tree = json::parse_tree(
      R"([{"term":"kik","group":"drums"},["Vox","leadVocal",null],{"x":1,"instrument":"Sub","group":"bass","term":"808"}])");
  ASSERT_TRUE(tree);
  const auto terms = json::read_tree<std::vector<lexicon::UserTerm>>(*tree);
  ASSERT_TRUE(terms) << terms.error().text();
  // Writing brings them to one form: keys in the order term, group, instrument, leadVocal turned
  // into vocals, and a missing instrument shown as null. The list itself keeps its order.
  EXPECT_EQ(compact(*terms), R"([{"term":"kik","group":"drums","instrument":null},)"
                             R"({"term":"Vox","group":"vocals","instrument":null},)"
                             R"({"term":"808","group":"bass","instrument":"Sub"}])");
  // An empty list is a valid lexicon with no terms, unlike null, which is refused below.
  EXPECT_EQ(json::read_tree<std::vector<lexicon::UserTerm>>(*json::parse_tree("[]"))->size(), 0u);
}

TEST(UserTermJson, RefusesTheLexiconOfARequestWithTheExactSentence) {
  // The list is checked first, then the shape of an entry, then its fields. Two elements are too
  // few even though instrument may be absent, because an array gives it no default, and four are
  // too many. A null term is refused as a wrong type, not treated as missing.
  const Refusal cases[] = {
      {R"(null)", "invalid type: null, expected a sequence"},
      {R"({})", "invalid type: map, expected a sequence"},
      {R"(["kik"])", "invalid type: string \"kik\", expected struct UserTerm"},
      {R"([["kik","drums"]])", "invalid length 2, expected struct UserTerm with 3 elements"},
      {R"([["kik","drums",null,1]])", "invalid length 4, expected fewer elements in array"},
      {R"([{"group":"drums"}])", "missing field `term`"},
      {R"([{"term":"kik"}])", "missing field `group`"},
      {R"([{"term":"kik","group":"Drums"}])",
       "unknown variant `Drums`, expected one of `drums`, `bass`, `guitars`, `keys`, `synths`, `stringsBrass`, "
       "`backingVocals`, `leadVocal`, `vocals`, `fx`, `reference`, `unknown`"},
      {R"([{"term":"kik","group":"drums","instrument":3}])", "invalid type: integer `3`, expected a string"},
      {R"([{"term":null,"group":"drums"}])", "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(tree_failure<std::vector<lexicon::UserTerm>>(c.text), c.sentence) << c.text;
}

}  // namespace
}  // namespace vorn::record_fixtures
