/*
 * Pins the exact JSON text a learnt model is written as, and what that text gives when read back.
 * The expected strings are compared whole, so a change to key order, float formatting or the
 * handling of null breaks these tests. Stores already on disk hold this same text, which is why
 * reading one without the newest key is checked too.
 */
#include "core/analysis/own_tags_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorn::analysis {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(OwnTagsJson, AModelWritesItsKeysInOrderWithNullForEveryValueThatIsntFinite) {
  OwnTags model;
  model.learnt_at_unix = 1'766'000'000;
  model.folder = "/music/Catalogue \"A\"";
  model.files = 12;
  model.mean = {0.1f, kNaN, -2.5f};
  // A third must come out as 0.33333334, the short form that still reads back to the same float;
  // widened to double first, it would print many more digits.
  model.scale = {1.0f / 3.0f};
  TagLayer layer;
  layer.field = metadata::TagField::Mood;
  layer.value = "Dark";
  layer.examples = 4;
  layer.others = 8;
  layer.held_out_right = 0.75f;
  layer.held_out_found = kNaN;
  layer.threshold = 0.5f;
  layer.used = false;
  layer.why_not = "Too few examples.";
  // Infinity is written as null just like not-a-number, so it reads back as not-a-number: which of
  // the two it was is lost.
  layer.w = {std::numeric_limits<float>::infinity(), 0.2f};
  layer.b = -0.125f;
  model.tags = {layer};

  const auto text = json::write_compact(model).value();
  EXPECT_EQ(text,
            R"({"format":1,"learntAtUnix":1766000000,"folder":"/music/Catalogue \"A\"","files":12,"corrections":0,)"
            R"("mean":[0.1,null,-2.5],"scale":[0.33333334],"tags":[{"field":"mood","value":"Dark","examples":4,)"
            R"("others":8,"heldOutRight":0.75,"heldOutFound":null,"threshold":0.5,"sure":null,"used":false,)"
            R"("whyNot":"Too few examples.","w":[null,0.2],"b":-0.125}]})");

  // What was written reads back, a null float as not-a-number.
  const auto back = json::read_text<OwnTags>(text).value();
  EXPECT_EQ(back.mean.size(), 3u);
  EXPECT_TRUE(std::isnan(back.mean[1]));
  EXPECT_EQ(back.mean[2], -2.5f);
  ASSERT_EQ(back.tags.size(), 1u);
  EXPECT_EQ(back.tags[0].field, metadata::TagField::Mood);
  EXPECT_TRUE(std::isnan(back.tags[0].held_out_found));
  EXPECT_TRUE(std::isnan(back.tags[0].w[0]));
  EXPECT_EQ(back.tags[0].why_not, "Too few examples.");
  // The round trip is compared as text because not-a-number is never equal to itself, so comparing
  // the floats directly would fail.
  EXPECT_EQ(json::write_compact(back).value(), text);
}

// An empty ear leaves its key out altogether, while a set one goes after the tags. Reading must
// therefore take a missing key as an empty string, not as an error.
TEST(OwnTagsJson, TheModelThatLearntComesLastAndAStoreWithoutItReads) {
  OwnTags model;
  model.ear = "4f2a";
  const auto text = json::write_compact(model).value();
  EXPECT_EQ(text, R"({"format":1,"learntAtUnix":0,"folder":"","files":0,"corrections":0,"mean":[],"scale":[],)"
                  R"("tags":[],"ear":"4f2a"})");
  EXPECT_EQ(json::read_text<OwnTags>(text).value().ear, "4f2a");
  const auto older = json::read_text<OwnTags>(
      R"({"format":1,"learntAtUnix":0,"folder":"","files":0,"corrections":0,"mean":[],"scale":[],"tags":[]})");
  ASSERT_TRUE(older);
  EXPECT_TRUE(older->ear.empty());
}

TEST(OwnTagsJson, AnEmptyModelWritesEmptyListsAndALayerNamesOnlyKnownFields) {
  EXPECT_EQ(json::write_compact(OwnTags{}).value(),
            R"({"format":1,"learntAtUnix":0,"folder":"","files":0,"corrections":0,"mean":[],"scale":[],"tags":[]})");
  // The layer has its other keys in place, so the capital M is what gets it refused: the writer
  // spells this field "mood" and the match is case-sensitive.
  const auto unknown = json::read_text<OwnTags>(
      R"({"format":1,"learntAtUnix":0,"folder":"","files":0,"corrections":0,"mean":[],"scale":[],"tags":[)"
      R"({"field":"Mood","value":"Dark","examples":1,"others":1,"heldOutRight":1,"heldOutFound":1,"threshold":1,)"
      R"("sure":0.9,"used":true,"whyNot":null,"w":[],"b":0}]})");
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().text().find("unknown variant `Mood`"), std::string::npos) << unknown.error().text();
}

}  // namespace
}  // namespace vorn::analysis
