/*
 * Checks the writing side of the JSON layer: number and string text, record layout, indented
 * output, and round trips. Most tests compare against compact from the support header, which turns
 * a failed write into a "failed: ..." string, so the comparison itself shows the cause. Tests that
 * need the error call write_compact directly. build_record supplies the manifest shared by the
 * indented and round-trip tests, and Allowance is a small record for trying out how fields at
 * their default are left out.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "tests/core/json/example_records.hpp"
#include "tests/core/json/support.hpp"

namespace vorn::json_examples {
namespace {

TEST(JsonFloatText, IsTheShortestTextAtTheNumbersOwnWidth) {
  struct Case {
    double value;
    bool single;  // written as a 32-bit float
    std::string_view text;
  };
  // Fewest digits that still read back, judged at the number's own width: 0.1 is "0.1" as either
  // type, but 0.1f widened to a double needs 17 digits. The rows also bracket the change to
  // exponent form. Doubles are plain at 1e-5 and 1e15 but not at 1e-6 and 1e16; floats are plain
  // at 1e-6 and 1e12 but not at 1e-7 and 1e13. Whole numbers written plainly keep ".0", so they
  // read back as floats.
  const Case cases[] = {
      {0.1, true, "0.1"},
      {0.1, false, "0.1"},
      {static_cast<double>(0.1f), false, "0.10000000149011612"},
      {1.0, false, "1.0"},
      {-2.0, true, "-2.0"},
      {0.25, false, "0.25"},
      {1e-7, false, "1e-7"},
      {1e-5, false, "0.00001"},
      {1e-6, false, "1e-6"},
      {1e-6, true, "0.000001"},
      {1e-7, true, "1e-7"},
      {1e15, false, "1000000000000000.0"},
      {1e16, false, "1e16"},
      {1.5e300, false, "1.5e300"},
      {1e12, true, "1000000000000.0"},
      {1e13, true, "1e13"},
      {123456789012345680.0, false, "1.2345678901234568e17"},
      {-0.0, false, "-0.0"},
      {0.0, true, "0.0"},
      {5e-324, false, "5e-324"},
      {static_cast<double>(std::numeric_limits<float>::max()), true, "3.4028235e38"},
      {-23.1, true, "-23.1"},
  };
  for (const auto& c : cases) {
    // The width comes from the argument's type, so the cast is what selects the 32-bit form.
    const auto text = c.single ? compact(static_cast<float>(c.value)) : compact(c.value);
    EXPECT_EQ(text, c.text) << c.value << (c.single ? " as f32" : " as f64");
  }
}

TEST(JsonFloatText, ReadsBackToTheSameBits) {
  // A fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937_64 bits(20240611);
  for (int i = 0; i < 20000; ++i) {
    // Random bits, unlike random values, spread over the whole exponent range, tiny subnormals
    // included. They also give NaN and infinity, which are skipped because those are written as
    // null.
    const double d = std::bit_cast<double>(bits());
    if (std::isfinite(d)) {
      const auto back = json::read_text<double>(compact(d));
      ASSERT_TRUE(back) << compact(d);
      // Bits are compared instead of values, so a lost sign on zero would be caught.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(*back), std::bit_cast<std::uint64_t>(d)) << compact(d);
    }
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(bits()));
    if (std::isfinite(f)) {
      const auto back = json::read_text<float>(compact(f));
      ASSERT_TRUE(back) << compact(f);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(*back), std::bit_cast<std::uint32_t>(f)) << compact(f);
    }
  }
}

TEST(JsonFloatText, WritesValuesThatAreNotFiniteAsNull) {
  // JSON has no spelling for NaN or infinity. Writing them succeeds with null, so the loss shows
  // only when the text is read back.
  EXPECT_EQ(compact(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(compact(-std::numeric_limits<float>::infinity()), "null");
}

TEST(JsonStringText, EscapesOnlyWhatJsonRequires) {
  EXPECT_EQ(compact(std::string("a\"b\\c\n\t\r\b\f\x01\x1f\x7f /\u00e9")), R"("a\"b\\c\n\t\r\b\f\u0001\u001f)"
                                                                           "\x7f /\u00e9\"");
}

TEST(JsonRecordText, KeepsDeclaredKeyOrderAndWritesAbsentValuesAsNull) {
  AudioInfo info;
  info.codec = "pcm";
  info.sample_rate = 48000;
  info.sample_format = SampleEncoding::Float;
  info.duration_secs = 2.5;
  EXPECT_EQ(compact(info),
            R"({"codec":"pcm","sampleRate":48000,"channels":null,"bitsPerSample":null,"sampleFormat":"float",)"
            R"("frames":null,"durationSecs":2.5,"timeReference":null})");
}

TEST(JsonRecordText, WritesATaggedUnionWithItsTagFirst) {
  // The tag comes from the alternative held by the variant, and its fields follow in the same
  // object. An alternative without fields, such as Finishing, writes the tag alone.
  EXPECT_EQ(compact(BuildEvent{FileDone{3, 10, "Kick.wav"}}),
            R"({"type":"file","done":3,"total":10,"name":"Kick.wav"})");
  EXPECT_EQ(compact(BuildEvent{Finishing{}}), R"({"type":"finishing"})");
}

TEST(JsonRecordText, FailsOnAPathThatIsNotUtf8) {
  Manifest manifest;
  manifest.source = std::filesystem::path(std::string("/music/\xff.wav"));
  // compact would fold the failure into its text, so the write is called directly here to look at
  // the error.
  const auto text = json::write_compact(manifest);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().text(), "path contains invalid UTF-8 characters");
}

// Leaves genre and mood unset, so each test adds what it needs. The date is negative, a day before
// 1970, so the field has to be signed, and one of the two files has no hash.
Manifest build_record() {
  Manifest m;
  m.created_by = "Vorn Audio 0.1.0";
  m.version = 1;
  m.created_unix = -86400;
  m.source = "/music/Caf\u00e9 \"Live\"";
  m.files = {{"Drums/Kick.wav", 1024, std::string("ab12")}, {"Bass.wav", 0, std::nullopt}};
  return m;
}

TEST(JsonIndentedText, LaysOutOneKeyOrElementALine) {
  Manifest m = build_record();
  m.genre = "Ambient";
  // Leaving out an absent value is decided field by field: the unset mood gets no line, while the
  // second file's absent hash is written as null.
  EXPECT_EQ(*json::write_indented(m),
            "{\n"
            "  \"createdBy\": \"Vorn Audio 0.1.0\",\n"
            "  \"version\": 1,\n"
            "  \"createdUnix\": -86400,\n"
            "  \"source\": \"/music/Caf\u00e9 \\\"Live\\\"\",\n"
            "  \"genre\": \"Ambient\",\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"path\": \"Drums/Kick.wav\",\n"
            "      \"bytes\": 1024,\n"
            "      \"hash\": \"ab12\"\n"
            "    },\n"
            "    {\n"
            "      \"path\": \"Bass.wav\",\n"
            "      \"bytes\": 0,\n"
            "      \"hash\": null\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(JsonIndentedText, LeavesOutAbsentKeysThatSaySoAndWritesEmptyListsOnTheKeysLine) {
  Manifest m = build_record();
  m.files.clear();
  // genre is unset here and vanishes too. The emptied list closes on its key's line instead of
  // opening a block with nothing in it.
  EXPECT_EQ(*json::write_indented(m),
            "{\n"
            "  \"createdBy\": \"Vorn Audio 0.1.0\",\n"
            "  \"version\": 1,\n"
            "  \"createdUnix\": -86400,\n"
            "  \"source\": \"/music/Caf\u00e9 \\\"Live\\\"\",\n"
            "  \"files\": []\n"
            "}");
  EXPECT_EQ(*json::write_indented(std::map<std::string, std::vector<int>>{}), "{}");
}

struct Allowance {
  double tolerance = 0;
  bool gated = false;
  std::string label;
};

// or_value and or_default say what a missing key reads as, and left_out_when_default drops a field
// that equals that value. The two belong together: a dropped field is restored by the reading
// default. label has only the first half, so it may be missing in the input but is still written.
auto json_form(json::For<Allowance>) {
  return json::record<Allowance>("Allowance",
                                 json::field("tolerance", &Allowance::tolerance).or_value(0.0).left_out_when_default(),
                                 json::field("gated", &Allowance::gated).or_value(false).left_out_when_default(),
                                 json::field("label", &Allowance::label).or_default());
}

TEST(JsonRecordText, LeavesOutAValueThatEqualsWhatAMissingKeyReadsAs) {
  EXPECT_EQ(compact(Allowance{}), R"({"label":""})");
  // -0.0 compares equal to 0.0, so it is dropped, and its sign would not survive a round trip.
  EXPECT_EQ(compact(Allowance{-0.0, false, "a"}), R"({"label":"a"})");
  EXPECT_EQ(compact(Allowance{0.5, true, ""}), R"({"tolerance":0.5,"gated":true,"label":""})");
  // A value that isn't a number equals nothing, so it is written (as null).
  EXPECT_EQ(compact(Allowance{std::nan(""), false, ""}), R"({"tolerance":null,"label":""})");
  // The two keys dropped above are absent here as well, and come back as 0.0 and false.
  const auto read = json::read_text<Allowance>(R"({"label":"b"})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->tolerance, 0.0);
  EXPECT_FALSE(read->gated);
}

// Every record the program writes reads back, and writing what was read gives the same text again.
TEST(JsonRoundTrip, WriteReadWriteGivesTheSameText) {
  AudioInfo full{"alac", 96000, 2, 24, SampleEncoding::Compressed, 1234567890123ull, 12.345678901234567, 7};
  // The infinite duration is written as null and comes back absent, so the record read differs
  // from this one. Its text is the same again, which is why the check below compares texts, not
  // records.
  AudioInfo unmeasured{
      "mp3",       std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt, std::numeric_limits<double>::infinity(),
      std::nullopt};
  Stats stats{std::numeric_limits<float>::quiet_NaN(), true, 0, 1e-7f, Envelope{10, -60.25f}};
  Manifest manifest = build_record();
  manifest.mood = "Calm";
  Request request{"Intro \u2014 v2",
                  TrackGroup::Vocals,
                  {{TrackGroup::Bass, "low"}, {TrackGroup::Drums, "x"}},
                  {0, 15, 255},
                  {AuditAction::Tidy, AuditAction::Build}};
  const std::vector<BuildEvent> events{Started{4}, FileDone{1, 4, "a\tb"}, Finishing{}};

  // An ASSERT that fails returns from this lambda only, so the later records are still checked.
  const auto check = [](const auto& value) {
    using T = std::decay_t<decltype(value)>;
    for (const bool indented : {false, true}) {
      const auto first = indented ? json::write_indented(value) : json::write_compact(value);
      ASSERT_TRUE(first);
      const auto back = json::read_text<T>(*first);
      ASSERT_TRUE(back) << *first << "\n" << back.error().text();
      const auto second = indented ? json::write_indented(*back) : json::write_compact(*back);
      ASSERT_TRUE(second);
      EXPECT_EQ(*second, *first);
      // The same text is read a second way, through a tree. The tree holds its keys sorted, so
      // this also shows that reading doesn't depend on the declared key order.
      const auto tree = json::parse_tree(*first);
      ASSERT_TRUE(tree);
      const auto from_tree = json::read_tree<T>(*tree);
      ASSERT_TRUE(from_tree) << from_tree.error().text();
      EXPECT_EQ(*json::write_compact(*from_tree), *json::write_compact(value));
    }
  };
  check(full);
  check(unmeasured);
  check(stats);
  check(manifest);
  check(request);
  check(events);
}

TEST(JsonRoundTrip, AFactThatWasNotFiniteComesBackAbsent) {
  AudioInfo info;
  info.codec = "pcm";
  info.duration_secs = std::numeric_limits<double>::quiet_NaN();
  // An absent value is written as null too, so the reader can't tell "not finite" from "not known"
  // and gives absent for both.
  const auto back = json::read_text<AudioInfo>(compact(info));
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->duration_secs);
}

TEST(JsonTreeText, WritesAParsedTreeWithItsKeysInByteOrder) {
  // Sorting by byte puts "B" (0x42) ahead of "a" (0x61), and the order in the source text is lost.
  // The numbers keep their kinds: 1 and -2 gain no ".0".
  const auto tree = json::parse_tree(R"({"b":[1,-2,2.5,true,null],"B":{},"a":"x"})");
  ASSERT_TRUE(tree);
  json::Writer writer;
  writer.tree(*tree);
  // finish is called on an rvalue, which ends the writer's use, so nothing more may be written to
  // it afterwards.
  EXPECT_EQ(*std::move(writer).finish(), R"({"B":{},"a":"x","b":[1,-2,2.5,true,null]})");
}

}  // namespace
}  // namespace vorn::json_examples
