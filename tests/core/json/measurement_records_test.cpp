/*
 * Pins the JSON form of three measurement records: AudioStats, Loudness and Waveform. Expected
 * values go through compact to become text, json::read_text turns text back into a record, and
 * text_failure yields the sentence given for malformed input. A record can be read from an object
 * with keys or from an array in fixed order, and the two forms differ in what may be left out.
 * Texts and sentences are compared exactly, so a change in key order, number format, wording or
 * column counting fails here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/audio/peaks_json.hpp"
#include "core/scan/issue_json.hpp"
#include "tests/core/json/record_fixtures.hpp"

namespace vorn::record_fixtures {
namespace {

// Holds the ten required keys and stops before loudestRms and envelope, which may be missing.
// Adding either one here would remove the case this text exists for.
constexpr std::string_view kStatsWithoutDefaults =
    R"({"peak":0.5,"silent":false,"floatOvers":0,"clippedRuns":0,"identicalChannels":false,"oneSided":false,)"
    R"("framesRead":10,"dcOffset":0.0,"leadSilenceFrames":0,"trailSilenceFrames":0})";

// The order matters beyond looks: in the array form the position stands in for the key, with peak
// first and envelope last.
TEST(AudioStatsJson, WritesEveryKeyInOrder) {
  EXPECT_EQ(compact(stats_with_envelope()),
            R"({"peak":0.891,"silent":false,"floatOvers":0,"clippedRuns":3,"identicalChannels":false,)"
            R"("oneSided":false,"framesRead":96000,"dcOffset":-0.0012,"leadSilenceFrames":120,)"
            R"("trailSilenceFrames":4410,"loudestRms":0.25,"envelope":{"attackFrames":512,"decayFrames":9216,)"
            R"("tailFrames":30720,"sustainDb":-12.5}})");
}

TEST(AudioStatsJson, ReadsBackWhatItWrote) {
  audio::AudioStats without_envelope = stats_with_envelope();
  without_envelope.envelope.reset();
  audio::AudioStats extremes;
  extremes.peak = std::numeric_limits<float>::max();
  // The largest 64-bit count is 18446744073709551615. A double would round it up by one, so it
  // survives only if counts stay integers in both directions.
  extremes.float_overs = std::numeric_limits<std::uint64_t>::max();
  // The smallest positive float fails the comparison if writing or reading rounds it to zero.
  extremes.dc_offset = std::numeric_limits<float>::denorm_min();
  extremes.envelope = audio::Envelope{0, 0, std::numeric_limits<std::uint64_t>::max(), -60.0f};
  const audio::AudioStats cases[] = {audio::AudioStats{}, stats_with_envelope(), without_envelope, extremes};
  for (const auto& stats : cases) {
    const auto text = compact(stats);
    const auto back = json::read_text<audio::AudioStats>(text);
    ASSERT_TRUE(back) << text << ": " << back.error().text();
    EXPECT_EQ(*back, stats) << text;
  }
}

TEST(AudioStatsJson, TakesTheDefaultsOfTheLastTwoKeysInBothForms) {
  // Fields not set below keep what AudioStats{} gives them and must match the zeros and false
  // values in the texts, so those initial values are pinned too.
  audio::AudioStats expected;
  expected.peak = 0.5f;
  expected.silent = false;
  expected.frames_read = 10;
  expected.loudest_rms = 0.0f;
  // The arrays have 10, 11 and 12 elements. With 10 both defaults apply, with 11 only the envelope
  // is defaulted, and with 12 an explicit null gives the same absent envelope.
  const std::string_view readable[] = {
      kStatsWithoutDefaults,
      R"([0.5,false,0,0,false,false,10,0.0,0,0])",
      R"([0.5,false,0,0,false,false,10,0.0,0,0,0.0])",
      R"([0.5,false,0,0,false,false,10,0.0,0,0,0,null])",
  };
  for (const auto text : readable) EXPECT_EQ(json::read_text<audio::AudioStats>(text), expected) << text;

  // Values other than the defaults prove that the last two positions are really read. The envelope
  // may itself be an array.
  expected.loudest_rms = 0.25f;
  expected.envelope = audio::Envelope{1, 2, 3, -6.5f};
  EXPECT_EQ(json::read_text<audio::AudioStats>(R"([0.5,false,0,0,false,false,10,0.0,0,0,0.25,[1,2,3,-6.5]])"),
            expected);
}

TEST(AudioStatsJson, RefusesWithTheExactSentence) {
  // Columns count from 1. A missing field is reported at the closing brace:
  // {"trailSilenceFrames":0} has 24 characters, hence column 24, and peak is named because it
  // comes first in the record. A repeated key is refused before its value is read, at column 19
  // where the second "peak" ends. Nine array elements are one short of the ten without a default,
  // yet the sentence counts all 12.
  const Refusal cases[] = {
      {R"({"peak":0.5,"silent":false,"floatOvers":0,"clippedRuns":0,"identicalChannels":false,"oneSided":false,)"
       R"("dcOffset":0.0,"leadSilenceFrames":0,"trailSilenceFrames":0})",
       "missing field `framesRead` at line 1 column 161"},
      {R"({"trailSilenceFrames":0})", "missing field `peak` at line 1 column 24"},
      {R"([0.5,false,0,0,false,false,10,0.0,0])",
       "invalid length 9, expected struct AudioStats with 12 elements at line 1 column 36"},
      {R"([0.5,false,0,0,false,false,10,0.0,0,0,0.25,null,1])", "trailing characters at line 1 column 49"},
      {R"({"peak":null,"peak":1})", "duplicate field `peak` at line 1 column 19"},
      {R"({"silent":null})", "invalid type: null, expected a boolean at line 1 column 14"},
      {R"({"oneSided":0})", "invalid type: integer `0`, expected a boolean at line 1 column 13"},
      {R"({"peak":"loud"})", "invalid type: string \"loud\", expected f32 at line 1 column 14"},
      {R"({"floatOvers":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 16"},
      {R"({"framesRead":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 17"},
      {R"({"framesRead":null})", "invalid type: null, expected u64 at line 1 column 18"},
      {R"({"envelope":{"attackFrames":1,"decayFrames":2,"tailFrames":3}})",
       "missing field `sustainDb` at line 1 column 61"},
      {R"({"envelope":[1,2,3]})", "invalid length 3, expected struct Envelope with 4 elements at line 1 column 19"},
      {R"({"envelope":"none"})", "invalid type: string \"none\", expected struct Envelope at line 1 column 18"},
      {R"({"envelope":{"attackFrames":-5}})", "invalid value: integer `-5`, expected u64 at line 1 column 30"},
      {R"("stats")", "invalid type: string \"stats\", expected struct AudioStats at line 1 column 7"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_failure<audio::AudioStats>(c.text), c.sentence) << c.text;
}

// A level that could not be measured is written as null; so that the record still reads back, that null reads as
// "not measured" where a number is otherwise required.
TEST(AudioStatsJson, ReadsBackALevelThatWasNotMeasured) {
  audio::AudioStats stats = stats_with_envelope();
  stats.peak = kNotMeasured;
  // Infinity is written as null just like kNotMeasured, so its sign and kind are lost and it comes
  // back as NaN.
  stats.dc_offset = std::numeric_limits<float>::infinity();
  stats.loudest_rms = -std::numeric_limits<float>::infinity();
  stats.envelope->sustain_db = kNotMeasured;
  const auto text = compact(stats);
  for (const auto key : {R"("peak":null)", R"("dcOffset":null)", R"("loudestRms":null)", R"("sustainDb":null)"}) {
    EXPECT_NE(text.find(key), std::string::npos) << key << " in " << text;
  }
  const auto back = json::read_text<audio::AudioStats>(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_TRUE(std::isnan(back->peak));
  EXPECT_TRUE(std::isnan(back->dc_offset));
  EXPECT_TRUE(std::isnan(back->loudest_rms));
  EXPECT_TRUE(std::isnan(back->envelope->sustain_db));
  EXPECT_EQ(back->frames_read, stats.frames_read);
  // NaN is not equal to itself, so comparing the records with == would fail. The texts can be
  // compared instead.
  EXPECT_EQ(compact(*back), text);
}

TEST(LoudnessJson, TellsAnEmptyRecordFromNoRecord) {
  // Two nulls inside braces are a record with nothing measured, while a bare null is no record.
  // Reading keeps them apart: {} fills the optional and null leaves it empty.
  EXPECT_EQ(compact(scan::Loudness{}), R"({"integratedLufs":null,"truePeakDbtp":null})");
  EXPECT_EQ(compact(std::optional<scan::Loudness>()), "null");
  EXPECT_EQ(compact(scan::Loudness{-23.0, std::nullopt}), R"({"integratedLufs":-23.0,"truePeakDbtp":null})");
  EXPECT_EQ(read<std::optional<scan::Loudness>>("{}"), std::optional<scan::Loudness>(scan::Loudness{}));
  EXPECT_FALSE(read<std::optional<scan::Loudness>>("null"));
}

TEST(LoudnessJson, ReadsEitherValueAsAbsentWhenNull) {
  struct Case {
    std::string_view text;
    scan::Loudness loudness;
  };
  // Zero is a value and must not be taken for absent. In the array the null is needed to hold the
  // second place.
  const Case cases[] = {
      {R"({"integratedLufs":null,"truePeakDbtp":-1})", scan::Loudness{std::nullopt, -1.0}},
      {R"({"truePeakDbtp":0})", scan::Loudness{std::nullopt, 0.0}},
      {R"([-14.2,null])", scan::Loudness{-14.2, std::nullopt}},
      {R"({"integratedLufs":-70,"truePeakDbtp":-0.1})", scan::Loudness{-70.0, -0.1}},
  };
  for (const auto& c : cases) EXPECT_EQ(json::read_text<scan::Loudness>(c.text), c.loudness) << c.text;
}

TEST(LoudnessJson, RefusesWithTheExactSentence) {
  // The object may lack a key, but the array needs both elements. A surplus element is reported at
  // its own position, not at the comma: the 0 in [-14.0,-1.0,0] is character 13.
  const Refusal cases[] = {
      {R"([-14.0])", "invalid length 1, expected struct Loudness with 2 elements at line 1 column 7"},
      {R"([])", "invalid length 0, expected struct Loudness with 2 elements at line 1 column 2"},
      {R"({"integratedLufs":"x"})", "invalid type: string \"x\", expected f64 at line 1 column 21"},
      {R"({"truePeakDbtp":1,"truePeakDbtp":2})", "duplicate field `truePeakDbtp` at line 1 column 32"},
      {R"([-14.0,-1.0,0])", "trailing characters at line 1 column 13"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_failure<scan::Loudness>(c.text), c.sentence) << c.text;
}

TEST(WaveformJson, ReadsTheTwoListsIndependently) {
  struct Case {
    std::string_view text;
    audio::Waveform waveform;
  };
  // Two mins beside one max are accepted, so equal lengths are not demanded. 0.001 has no exact
  // binary form, and equality with 0.001f needs the text to round to the nearest float.
  const Case cases[] = {
      {R"({"mins":[],"maxs":[]})", audio::Waveform{}},
      {R"({"maxs":[1],"mins":[-1,-0.5]})", audio::Waveform{{-1.0f, -0.5f}, {1.0f}}},
      {R"([[-0.001],[0.001]])", audio::Waveform{{-0.001f}, {0.001f}}},
  };
  for (const auto& c : cases) EXPECT_EQ(json::read_text<audio::Waveform>(c.text), c.waveform) << c.text;
  EXPECT_EQ(compact(small_outline()), R"({"mins":[-0.5,-0.25,0.0],"maxs":[0.5,0.125,1.0]})");
}

TEST(WaveformJson, ReadsBackAPointThatWasNotMeasured) {
  // A null has to keep its place in the list, since dropping it would shift the points after it.
  const audio::Waveform outline{{-0.5f, kNotMeasured}, {std::numeric_limits<float>::infinity(), 0.5f}};
  const auto text = compact(outline);
  EXPECT_EQ(text, R"({"mins":[-0.5,null],"maxs":[null,0.5]})");
  const auto back = json::read_text<audio::Waveform>(text);
  ASSERT_TRUE(back) << back.error().text();
  ASSERT_EQ(back->mins.size(), 2u);
  EXPECT_TRUE(std::isnan(back->mins[1]));
  EXPECT_TRUE(std::isnan(back->maxs[0]));
  EXPECT_EQ(compact(*back), text);
}

TEST(WaveformJson, RefusesWithTheExactSentence) {
  // Null is accepted for a point but not for a list, and a list may be empty but not missing.
  // Where mins is a map, the column is 18, the colon, so the opening brace at 19 is not counted.
  const Refusal cases[] = {
      {R"({"mins":null,"maxs":[]})", "invalid type: null, expected a sequence at line 1 column 12"},
      {R"({"mins":["a"],"maxs":[]})", "invalid type: string \"a\", expected f32 at line 1 column 12"},
      {R"({"mins":[0.5,true],"maxs":[]})", "invalid type: boolean `true`, expected f32 at line 1 column 17"},
      {R"({"mins":[]})", "missing field `maxs` at line 1 column 11"},
      {R"({"maxs":[]})", "missing field `mins` at line 1 column 11"},
      {R"({"maxs":[],"mins":{}})", "invalid type: map, expected a sequence at line 1 column 18"},
      {R"([[]])", "invalid length 1, expected struct Waveform with 2 elements at line 1 column 4"},
      {R"({"mins":[],"mins":[]})", "duplicate field `mins` at line 1 column 17"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_failure<audio::Waveform>(c.text), c.sentence) << c.text;
}

}  // namespace
}  // namespace vorn::record_fixtures
