/*
 * Pins the JSON form of AudioInfo, VideoInfo and PictureInfo, both as written by compact and as
 * read back. The first two are read straight from text, and their refusals end with a line and
 * column. PictureInfo is read in two steps, json::parse_tree and then json::read_tree, and its
 * refusals carry no position. The records also differ in what they require: AudioInfo needs its
 * codec, VideoInfo needs hasAudio, and PictureInfo needs nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/audio/probe_json.hpp"
#include "core/stems/picture_json.hpp"
#include "tests/core/json/record_fixtures.hpp"

namespace vorn::record_fixtures {
namespace {

TEST(AudioInfoJson, WritesEveryKeyInOrderWithNullForWhatIsNotKnown) {
  // Values that are not known are written as null rather than left out, so the text has the same
  // eight keys whatever was found.
  EXPECT_EQ(compact(codec_only("MP3")),
            R"({"codec":"MP3","sampleRate":null,"channels":null,"bitsPerSample":null,"sampleFormat":null,)"
            R"("frames":null,"durationSecs":null,"timeReference":null})");
  EXPECT_EQ(compact(wav_24_bit_info()),
            R"({"codec":"24-bit PCM","sampleRate":48000,"channels":2,"bitsPerSample":24,"sampleFormat":"int",)"
            R"("frames":96000,"durationSecs":2.0,"timeReference":172800000})");
}

TEST(AudioInfoJson, ReadsBackWhatItWrote) {
  // The cases reach for the edges: the largest 64-bit frame count, a duration of 1e-7, and a time
  // reference of 0, which must stay distinct from an absent one.
  const audio::AudioInfo cases[] = {
      codec_only("MP3"),
      wav_24_bit_info(),
      audio::AudioInfo{"FLAC", 192000, 8, 32, audio::SampleFormatKind::Float, std::numeric_limits<std::uint64_t>::max(),
                       1e-7, 0},
      audio::AudioInfo{"AAC", 44100, 1, std::nullopt, audio::SampleFormatKind::Compressed, 1, 0.1, std::nullopt},
  };
  for (const auto& info : cases) {
    const auto text = compact(info);
    const auto back = json::read_text<audio::AudioInfo>(text);
    // ASSERT is used because the following lines dereference back, which needs a value. It ends
    // the whole test, so the remaining cases are not tried after a refusal.
    ASSERT_TRUE(back) << text << ": " << back.error().text();
    EXPECT_EQ(*back, info) << text;
    EXPECT_EQ(compact(*back), text);
  }
}

TEST(AudioInfoJson, WritesADurationThatIsNotFiniteAsNullAndReadsItBackAbsent) {
  audio::AudioInfo info = wav_24_bit_info();
  // JSON has no infinity, so null is written. The duration is optional, and null therefore reads
  // as absent, not as NaN as it does for the levels in AudioStats. The record read back differs
  // from info, which is why the last check compares texts.
  info.duration_secs = std::numeric_limits<double>::infinity();
  const auto text = compact(info);
  EXPECT_NE(text.find(R"("durationSecs":null)"), std::string::npos) << text;
  const auto back = json::read_text<audio::AudioInfo>(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_FALSE(back->duration_secs);
  EXPECT_EQ(compact(*back), text);
}

TEST(AudioInfoJson, ReadsTheFormsThePartsAllow) {
  struct Case {
    std::string_view text;
    std::string_view written;
  };
  // A format may be given as "int" or as {"int":null}, and both are written back as "int". Unknown
  // keys are skipped with whatever they hold; the "]" inside a string there would end the skipping
  // too early if brackets were counted without regard to strings. Spaces and line breaks around
  // tokens are ignored, and 65535 is the largest channel count that fits u16.
  const Case cases[] = {
      // Only the codec is required; null and a missing key are both "not known".
      {R"({"codec":"PCM"})",
       R"({"codec":"PCM","sampleRate":null,"channels":null,"bitsPerSample":null,"sampleFormat":null,"frames":null,)"
       R"("durationSecs":null,"timeReference":null})"},
      {R"({"sampleRate":null,"codec":"PCM","sampleFormat":{"int":null},"durationSecs":3})",
       R"({"codec":"PCM","sampleRate":null,"channels":null,"bitsPerSample":null,"sampleFormat":"int","frames":null,)"
       R"("durationSecs":3.0,"timeReference":null})"},
      {R"({"future":[{"a":[1,{"b":null}]},"]"],"codec":"PCM","more":{}})",
       R"({"codec":"PCM","sampleRate":null,"channels":null,"bitsPerSample":null,"sampleFormat":null,"frames":null,)"
       R"("durationSecs":null,"timeReference":null})"},
      {R"(["PCM",44100,2,16,"int",1000,0.5,null])",
       R"({"codec":"PCM","sampleRate":44100,"channels":2,"bitsPerSample":16,"sampleFormat":"int","frames":1000,)"
       R"("durationSecs":0.5,"timeReference":null})"},
      {" \n\t{\"codec\" : \"PCM\" , \"channels\" : 65535 }\r\n",
       R"({"codec":"PCM","sampleRate":null,"channels":65535,"bitsPerSample":null,"sampleFormat":null,"frames":null,)"
       R"("durationSecs":null,"timeReference":null})"},
  };
  // Reading and writing again compares the normalized text, which shows the absent fields as nulls
  // along with the ones that were given.
  for (const auto& c : cases) EXPECT_EQ(rewritten<audio::AudioInfo>(c.text), c.written) << c.text;
  EXPECT_FALSE(read<std::optional<audio::AudioInfo>>("null"));
}

TEST(AudioInfoJson, RefusesWithTheExactSentence) {
  // Limits are checked per field: 4294967296 is one more than u32 holds, and 70000 is above the
  // 65535 of u16. A number written with a point or an exponent is a floating point even when
  // whole, so 1e3 is refused for frames and quoted as 1000.0. A repeated key is refused even if
  // its first value was null. The array must have all 8 elements, although the object can do with
  // codec alone.
  const Refusal cases[] = {
      {R"({})", "missing field `codec` at line 1 column 2"},
      {R"({"frames":1,"sampleRate":2})", "missing field `codec` at line 1 column 27"},
      {R"({"codec":"a","codec":"b"})", "duplicate field `codec` at line 1 column 20"},
      {R"({"codec":"a","frames":null,"frames":null})", "duplicate field `frames` at line 1 column 35"},
      {R"({"codec":5})", "invalid type: integer `5`, expected a string at line 1 column 10"},
      {R"({"codec":null})", "invalid type: null, expected a string at line 1 column 13"},
      {R"({"codec":"a","sampleRate":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 36"},
      {R"({"codec":"a","channels":70000})", "invalid value: integer `70000`, expected u16 at line 1 column 29"},
      {R"({"codec":"a","bitsPerSample":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 31"},
      {R"({"codec":"a","frames":1.0})", "invalid type: floating point `1.0`, expected u64 at line 1 column 25"},
      {R"({"codec":"a","frames":1e3})", "invalid type: floating point `1000.0`, expected u64 at line 1 column 25"},
      {R"({"codec":"a","timeReference":"0"})", "invalid type: string \"0\", expected u64 at line 1 column 32"},
      {R"({"codec":"a","durationSecs":"3"})", "invalid type: string \"3\", expected f64 at line 1 column 31"},
      {R"({"codec":"a","sampleFormat":"Float"})",
       "unknown variant `Float`, expected one of `int`, `float`, `compressed` at line 1 column 35"},
      {R"({"codec":"a","sampleFormat":{"int":true}})",
       "invalid type: boolean `true`, expected unit at line 1 column 39"},
      {R"(["a",1,2,3,"int",5,6.0])", "invalid length 7, expected struct AudioInfo with 8 elements at line 1 column 23"},
      {R"(["a",1,2,3,"int",5,6.0,null,9])", "trailing characters at line 1 column 29"},
      {R"("pcm")", "invalid type: string \"pcm\", expected struct AudioInfo at line 1 column 5"},
      {R"({"codec":"a"}x)", "trailing characters at line 1 column 14"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_failure<audio::AudioInfo>(c.text), c.sentence) << c.text;
}

TEST(VideoInfoJson, ReadsBackWhatItWrote) {
  // In the last case width is the largest u32 and height is 0, which must come back as a present
  // zero and not as absent.
  const scan::VideoInfo cases[] = {
      scan::VideoInfo{},
      scan::VideoInfo{12.5, 1920, 1080, 29.97, true},
      scan::VideoInfo{std::nullopt, 4294967295u, 0, std::nullopt, false},
  };
  for (const auto& video : cases) {
    const auto text = compact(video);
    const auto back = json::read_text<scan::VideoInfo>(text);
    ASSERT_TRUE(back) << text << ": " << back.error().text();
    EXPECT_EQ(*back, video) << text;
  }
  EXPECT_EQ(compact(scan::VideoInfo{}),
            R"({"durationSecs":null,"width":null,"height":null,"frameRate":null,"hasAudio":false})");
  // The four optional keys may be missing. hasAudio has to be given even though VideoInfo{} starts
  // with false, because the reader does not fall back on that value.
  EXPECT_EQ(json::read_text<scan::VideoInfo>(R"({"hasAudio":true})"),
            (scan::VideoInfo{std::nullopt, std::nullopt, std::nullopt, std::nullopt, true}));
}

TEST(VideoInfoJson, RefusesWithTheExactSentence) {
  // Without hasAudio the error comes at the closing brace, column 2 for {} and column 28 for the
  // longer object. Null does not count as false. 1080.0 is refused for height because the field is
  // an integer, whatever the fraction.
  const Refusal cases[] = {
      {R"({})", "missing field `hasAudio` at line 1 column 2"},
      {R"({"width":1920,"height":1080})", "missing field `hasAudio` at line 1 column 28"},
      {R"({"hasAudio":true,"hasAudio":false})", "duplicate field `hasAudio` at line 1 column 27"},
      {R"({"hasAudio":1})", "invalid type: integer `1`, expected a boolean at line 1 column 13"},
      {R"({"hasAudio":null})", "invalid type: null, expected a boolean at line 1 column 16"},
      {R"({"width":-1,"hasAudio":true})", "invalid value: integer `-1`, expected u32 at line 1 column 11"},
      {R"({"height":1080.0,"hasAudio":true})",
       "invalid type: floating point `1080.0`, expected u32 at line 1 column 16"},
      {R"({"frameRate":"25","hasAudio":true})", "invalid type: string \"25\", expected f64 at line 1 column 17"},
      {R"([1.5,1920,1080,25.0])", "invalid length 4, expected struct VideoInfo with 5 elements at line 1 column 20"},
      {R"([1.5,1920,1080,25.0,true,7])", "trailing characters at line 1 column 26"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_failure<scan::VideoInfo>(c.text), c.sentence) << c.text;
}

TEST(PictureInfoJson, ReadsFromTheRequestWithEveryFieldDefaulted) {
  struct Case {
    std::string_view text;
    std::optional<stems::PictureInfo> picture;
  };
  // The empty array and the empty object give the same default record, and a short array fills the
  // fields from the front: two elements set the length and the start timecode and leave the frame
  // rate empty. Null in place of the record gives no picture at all.
  const Case cases[] = {
      {"null", std::nullopt},
      {"{}", stems::PictureInfo{}},
      {"[]", stems::PictureInfo{}},
      {R"([95.5,"01:00:00:00"])", stems::PictureInfo{95.5, "01:00:00:00", ""}},
      {R"({"frameRate":"29.97 drop","lengthSecs":null,"x":1})", stems::PictureInfo{std::nullopt, "", "29.97 drop"}},
      {R"({"lengthSecs":60})", stems::PictureInfo{60.0, "", ""}},
  };
  for (const auto& c : cases) {
    // Parsing and reading are checked one after the other, so a text that is not valid JSON is
    // told apart from a tree that does not fit the record.
    const auto tree = json::parse_tree(c.text);
    ASSERT_TRUE(tree) << c.text;
    const auto picture = json::read_tree<std::optional<stems::PictureInfo>>(*tree);
    ASSERT_TRUE(picture) << c.text << ": " << picture.error().text();
    EXPECT_EQ(*picture, c.picture) << c.text;
  }
}

TEST(PictureInfoJson, RefusesFromTheRequestWithTheExactSentence) {
  // A key left out gives an empty string, but an explicit null for a string is refused; lengthSecs
  // does accept null. Too many elements are reported by count, 4 here against the 3 fields, and
  // not as trailing characters as when reading from text. The target is an optional, yet the
  // sentences name the struct inside it.
  const Refusal cases[] = {
      {R"([1.0,"","",""])", "invalid length 4, expected fewer elements in array"},
      {R"({"frameRate":25})", "invalid type: integer `25`, expected a string"},
      {R"({"startTimecode":null})", "invalid type: null, expected a string"},
      {R"({"lengthSecs":"90"})", "invalid type: string \"90\", expected f64"},
      {R"("90")", "invalid type: string \"90\", expected struct PictureInfo"},
      {R"(true)", "invalid type: boolean `true`, expected struct PictureInfo"},
  };
  for (const auto& c : cases) EXPECT_EQ(tree_failure<std::optional<stems::PictureInfo>>(c.text), c.sentence) << c.text;
}

TEST(PictureInfoJson, WritesEveryKeyInOrder) {
  // The frame rate is a string in this record, so "25" keeps its quotes, while the length is
  // written as a number.
  EXPECT_EQ(compact(stems::PictureInfo{95.5, "01:00:00:00", "25"}),
            R"({"lengthSecs":95.5,"startTimecode":"01:00:00:00","frameRate":"25"})");
}

}  // namespace
}  // namespace vorn::record_fixtures
