/*
 * Pins the text forms of the sample types: the display names of the classes, and the JSON of
 * corrections, duplicate groups, scan summaries and organise modes. Written JSON is mostly
 * compared as a whole string, so a renamed key, another order or an added space fails. Reading is
 * checked from both sides, for what it tolerates and what it refuses.
 */
#include "core/samples/sample.hpp"

#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace vorn::samples {
namespace {

TEST(SampleClassDisplayNames, ReadBackOnlyExactly) {
  // Two classes sharing a display name would fail here, as the name can read back as only one of
  // them.
  for (const SampleClass c : kSampleClasses) {
    EXPECT_EQ(class_from_display_name(sample_class_display_name(c)), c) << sample_class_display_name(c);
  }
  EXPECT_EQ(sample_class_display_name(SampleClass::Bass808), "808");
  EXPECT_EQ(sample_class_display_name(SampleClass::VocalChop), "Vocal Chop");
  EXPECT_EQ(sample_class_display_name(SampleClass::Fx), "FX");
  // Near misses in case, spacing or spelling; lower-case names belong to the JSON, as "clap" does
  // below.
  for (const std::string_view refused : {"kick", "vocalChop", "KICK", "Kick ", "", "bass808", "Fx"}) {
    EXPECT_EQ(class_from_display_name(refused), std::nullopt) << refused;
  }
}

TEST(CorrectionJson, IsOneCompactLineInDeclaredOrderAndReadsInAnyOrder) {
  const Correction c{"00ff", SampleClass::Clap, SampleClass::Snare, "snap 1.wav"};
  EXPECT_EQ(json::write_compact(c).value(), R"({"input":"00ff","class":"clap","was":"snare","file":"snap 1.wav"})");
  // Keys are matched by name, and the unknown "extra" is skipped along with its array.
  const auto reordered =
      json::read_text<Correction>(R"({"file":"snap 1.wav","was":"snare","extra":[1],"class":"clap","input":"00ff"})");
  ASSERT_TRUE(reordered) << reordered.error().text();
  EXPECT_EQ(*reordered, c);
}

TEST(CorrectionJson, RefusesWhatIsNotOneWholeCorrection) {
  // In order: a class in display case, null for a string, a missing key, a repeated key, and text
  // after the object.
  const std::string_view refused[] = {
      R"({"input":"00","class":"Kick","was":"snare","file":"a"})",
      R"({"input":"00","class":"kick","was":"snare","file":null})",
      R"({"input":"00","class":"kick","file":"a"})",
      R"({"input":"00","class":"kick","class":"hat","was":"snare","file":"a"})",
      R"({"input":"00","class":"kick","was":"snare","file":"a"} x)",
  };
  for (const std::string_view text : refused) EXPECT_FALSE(json::read_text<Correction>(text)) << text;
}

TEST(SampleDuplicateGroupJson, KeysInDeclaredOrder) {
  // Values are given by position, so reordering the struct's fields breaks this even if the keys
  // stay.
  const SampleDuplicateGroup g{"0123456789abcdef", true, "a", {"a", "b"}, 42};
  EXPECT_EQ(json::write_compact(g).value(),
            R"({"id":"0123456789abcdef","exact":true,"keep":"a","members":["a","b"],"spareBytes":42})");
}

TEST(SampleScanSummaryJson, LeavesOutRecoveredWhenNothingWasPutBack) {
  // The last value is the empty recovered list, the one field left out; a zero count and a false
  // flag are still written.
  SampleScanSummary s{"/lib", 3, 2, 1, 0, 2, false, {}};
  EXPECT_EQ(json::write_compact(s).value(),
            R"({"root":"/lib","files":3,"samples":2,"otherFiles":1,"skipped":0,"reused":2,"cancelled":false})");
  s.recovered = {"Put back."};
  // Searches for the key and its list, so its place in the object isn't fixed here.
  EXPECT_NE(json::write_compact(s).value().find(R"("recovered":["Put back."])"), std::string::npos);
}

TEST(OrganiseModeJson, ReadsBothVariantsAndRefusesOtherSpellings) {
  const auto copy = json::read_text<OrganiseMode>(R"({"type":"copy","destination":"/out","other":1})");
  ASSERT_TRUE(copy) << copy.error().text();
  EXPECT_EQ(std::get<organise_mode::Copy>(*copy).destination, "/out");
  // This variant has no use for a destination, so one that is given doesn't make the text fail.
  const auto in_place = json::read_text<OrganiseMode>(R"({"type":"inPlace","destination":"/out"})");
  ASSERT_TRUE(in_place) << in_place.error().text();
  EXPECT_TRUE(std::holds_alternative<organise_mode::InPlace>(*in_place));
  // Beside other spellings of the type, a copy needs exactly one destination that is a string:
  // missing, null and repeated ones fail, and so does a bare "copy" without an object.
  for (const std::string_view text : {R"({"type":"Copy","destination":"/o"})", R"({"type":"in_place"})",
                                      R"({"type":"copy"})", R"({"type":"copy","destination":null})", R"("copy")",
                                      R"({"type":"copy","destination":"/a","destination":"/b"})"}) {
    EXPECT_FALSE(json::read_text<OrganiseMode>(text)) << text;
  }
}

}  // namespace
}  // namespace vorn::samples
