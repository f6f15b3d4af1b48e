/*
 * Checks the JSON text form of a structure map by writing maps, editing the text and reading it
 * back. Sample maps are turned into text by `written`, and `replaced` then makes one exact edit in
 * it, so that a reader's answer can be laid to that edit. The tests lean on the writer's compact
 * spelling and on the sample's values: a change to either shows up as an edit that finds nothing
 * to replace. One group of tests holds what the writer puts out, the other which variants the
 * reader takes or refuses.
 */
#include "core/structure/structure_map_json.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/structure/sample_structure_map.hpp"

namespace vorn::structure {
namespace {

using testing::sample_structure_map;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A failed write is recorded without stopping the test, and the empty text returned makes the
// checks after it fail too.
std::string written(const StructureMap& map) {
  auto text = write_structure_map(map);
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

// `text` with its one `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // Searching from `at + 1` finds a second occurrence, even an overlapping one. When the first
  // search found nothing, `at` is npos and `at + 1` wraps to 0, so the search runs over the whole
  // text again, finds nothing, and only the first check fails.
  EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from << " stands twice";
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A map with a value of every kind: texts that need escapes, the widest integers, floats of every magnitude,
// optional values present and absent, and values not measured.
StructureMap map_with_every_kind_of_value() {
  auto map = sample_structure_map(3, {"Kick", "Lead \"Vox\""});
  // A quote, a backslash, a newline, a tab, a bare control character and a two-byte UTF-8 letter.
  map.id = "Song \"Live\"\\\n\t\x01 \xC3\xBC";
  map.duration = 1.5e300;
  map.music = {1e-7, 0.1};
  map.tempo = 123.456789012345;
  // 18446744073709551615 has no exact double, so a reader that went through floating point would
  // change it.
  map.meter = std::numeric_limits<std::uint64_t>::max();
  map.groups = {"drums", "vocal"};
  map.lead_groups = {"vocal"};
  // Negative zero equals 0.0 in a comparison; only the byte comparison of the two texts can show a
  // lost sign.
  map.bar_db = {-0.0, -120.25, 3.0};
  map.lead_bar = {kNaN, kInf, 0.33};
  map.lead_across = {true, false, true, false};
  map.lead_spans = {{0.5, 1.25}, {2.0, 3.999}};
  map.lead_spans_in = {{0.5, 1.2}};
  map.lead_spans_out = {};
  // 0 and 255 are the ends of the range a fill may take; 256 and -1 are refused in a test below.
  map.fill = {0, 255, 2};
  map.fill_busy = {1, 255, 2};
  map.chroma[1].assign(12, kNaN);
  map.timbre[2][5] = -kInf;
  map.bar_key = {{0, "major"}, {11, "minor"}, {9, "minor"}};
  map.intro_bar = 1;
  map.phrase = 16;
  map.vocal_rep = {0, 4294967295u, 3};
  map.sections = {{0, 1, "intro", kNaN, 0.25, kNaN, {}}, {1, 3, "A", -6.5, 1.0, 2.5, {"drums", "vocal"}}};
  map.hook = Hook{"A", {1}, 1, 1, 3, 2, true, 1.234};
  map.arc = {kNaN, -6.5};
  // A fading ending has its `fade_bar`, here 2, and leaves the four optionals after it absent.
  map.ending = Ending{"fades out", "fades out: cutdowns end on a button", 2, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt};
  return map;
}

TEST(StructureMapJson, RoundTripsByteForByteWithEveryKindOfValue) {
  const auto map = map_with_every_kind_of_value();
  const std::string text = written(map);
  auto back = read_structure_map(text);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  // The texts are compared and not the maps, because NaN is unequal to itself and would make equal
  // maps differ.
  EXPECT_EQ(written(*back), text);
  // Values not measured come back as NaN; the similarity table is not part of the form.
  EXPECT_TRUE(std::isnan(back->lead_bar[0]));
  // This one went in as infinity: the form keeps no difference between infinite and NaN, and both
  // read back as NaN.
  EXPECT_TRUE(std::isnan(back->lead_bar[1]));
  EXPECT_TRUE(std::isnan(back->chroma[1][0]));
  EXPECT_TRUE(std::isnan(back->timbre[2][5]));
  EXPECT_TRUE(std::isnan(back->arc[0]));
  EXPECT_TRUE(std::isnan(back->sections[0].db));
  EXPECT_TRUE(back->similarity.empty());
  // Equal texts alone wouldn't show a value that the writer spoils the same way both times, so
  // some fields are held to the map they came from.
  EXPECT_EQ(back->id, map.id);
  EXPECT_EQ(back->duration, map.duration);
  EXPECT_EQ(back->meter, map.meter);
  EXPECT_EQ(back->vocal_rep, map.vocal_rep);
  EXPECT_EQ(back->hook, map.hook);
  EXPECT_EQ(back->ending, map.ending);
}

TEST(StructureMapJson, WritesKeysInDeclaredOrderAndPairsAsArrays) {
  const std::string text = written(sample_structure_map(1, {"Kick"}));
  const std::vector<std::string> keys = {
      "id",     "duration",    "music",       "grid",     "meter",      "tempo",         "beats",
      "pickup", "bars",        "groups",      "bar_db",   "active",     "group_db",      "stem_active",
      "stems",  "lead_groups", "lead_across", "lead_bar", "lead_spans", "lead_spans_in", "lead_spans_out",
      "fill",   "fill_busy",   "chroma",      "timbre",   "key",        "bar_key",       "intro_bar",
      "phrase", "vocal_rep",   "sections",    "hook",     "arc",        "ending"};
  std::size_t from = 0;
  for (const auto& key : keys) {
    // Each search starts just past the previous match, which is what proves the order. The quotes
    // and the colon keep `key` from matching inside `bar_key`, and `lead_spans` from matching
    // `lead_spans_in`.
    const auto at = text.find("\"" + key + "\":", from);
    ASSERT_NE(at, std::string::npos) << key << " missing or out of order";
    from = at + 1;
  }
  EXPECT_NE(text.find("\"music\":[0.25,2.0]"), std::string::npos) << text;
  EXPECT_NE(text.find("\"bar_key\":[[9,\"minor\"]]"), std::string::npos) << text;
  EXPECT_NE(text.find("\"ending\":{\"kind\":\"real ending\",\"say\":\"real ending\",\"fade_bar\":null,"),
            std::string::npos)
      << text;
}

TEST(StructureMapJson, AbsentOptionalsWriteNullAndReadBackMissingOrNull) {
  auto map = sample_structure_map(2, {"Kick"});
  map.meter.reset();
  map.tempo.reset();
  map.hook.reset();
  const std::string text = written(map);
  EXPECT_NE(text.find("\"meter\":null,\"tempo\":null"), std::string::npos);
  EXPECT_NE(text.find("\"hook\":null"), std::string::npos);

  // Each removed piece takes its trailing comma along, so the text stays valid JSON. The unedited
  // text covers the keys that are present but null.
  const std::vector<std::string> without = {
      replaced(text, "\"meter\":null,\"tempo\":null,", ""),
      replaced(text, "\"hook\":null,", ""),
      text,
  };
  for (const auto& variant : without) {
    auto back = read_structure_map(variant);
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_FALSE(back->meter);
    EXPECT_FALSE(back->tempo);
    EXPECT_FALSE(back->hook);
  }
}

TEST(StructureMapJson, AcceptsWhatTheFormAllows) {
  const auto map = sample_structure_map(2, {"Kick"});
  const std::string text = written(map);
  struct Case {
    std::string what;
    std::string text;
  };
  // The unknown object holds a `bars` of its own, which must not be taken for the map's: the
  // reader has to skip the nested value whole and carry on with the next key.
  const std::vector<Case> cases = {
      {"an integer duration", replaced(text, "\"duration\":4.5", "\"duration\":4")},
      {"an unknown key holding an object", replaced(text, "{\"id\"", "{\"extra\":{\"bars\":[1,{}]},\"id\"")},
      {"an unknown key holding an array", replaced(text, ",\"ending\"", ",\"more\":[[null],{\"a\":1}],\"ending\"")},
      {"white space between tokens",
       replaced(replaced(text, "{\"id\":", "{ \n\t\"id\" : "), ",\"grid\"", " ,\"grid\"")},
      {"keys in another order",
       replaced(replaced(text, "\"id\":\"Song\",", ""), "\"ending\":", "\"id\":\"Song\",\"ending\":")},
      {"an ending with only its kind and say",
       replaced(text, ",\"fade_bar\":null,\"hit\":3.0,\"hit_bar\":1,\"tail\":1.0,\"end\":4.0", "")},
  };
  for (const auto& c : cases) {
    auto back = read_structure_map(c.text);
    ASSERT_TRUE(back.has_value()) << c.what << ": " << back.error().text();
    EXPECT_EQ(back->bars, map.bars) << c.what;
  }
  // Relies on the integer duration staying the first case of the list.
  auto integer = read_structure_map(cases[0].text);
  ASSERT_TRUE(integer.has_value());
  EXPECT_EQ(integer->duration, 4.0);
}

TEST(StructureMapJson, EndingReadsOptionalsAsAbsentWhenMissingOrNull) {
  const std::vector<std::string> texts = {
      R"({"kind":"stops dead","say":"cut off"})",
      R"({"say":"cut off","kind":"stops dead","fade_bar":null,"hit":null,"hit_bar":null,"tail":null,"end":null})",
      R"(["stops dead","cut off",null,null,null,null,null])",
  };
  for (const auto& text : texts) {
    auto ending = json::read_text<Ending>(text);
    ASSERT_TRUE(ending.has_value()) << text << ": " << ending.error().text();
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(*ending, (Ending{"stops dead", "cut off", {}, {}, {}, {}, {}})) << text;
  }
  // Only the optionals may be left out: an ending can't itself be null, nor lack its `say`.
  EXPECT_FALSE(json::read_text<Ending>("null").has_value());
  EXPECT_FALSE(json::read_text<Ending>(R"({"kind":"stops dead"})").has_value());
}

TEST(StructureMapJson, RefusesValuesOutsideTheirForm) {
  const std::string text = written(sample_structure_map(2, {"Kick"}));
  struct Case {
    std::string what;
    std::string from;
    std::string to;
  };
  // Some edits carry neighbouring text to match just once: two bars give two `[9,"minor"]` pairs,
  // so the edit includes the start of the second. The null ending moves the old object under the
  // unknown key `x`, which the reader skips, so that the null is the only thing to refuse.
  const std::vector<Case> cases = {
      {"a phrase written with a fraction", "\"phrase\":4", "\"phrase\":4.0"},
      {"a phrase written with an exponent", "\"phrase\":4", "\"phrase\":4e0"},
      {"a negative intro bar", "\"intro_bar\":0", "\"intro_bar\":-1"},
      {"a fractional meter", "\"meter\":4", "\"meter\":3.5"},
      {"a fill of 256", "\"fill\":[0,0]", "\"fill\":[0,256]"},
      {"a fill of -1", "\"fill\":[0,0]", "\"fill\":[-1,0]"},
      {"an activity of 256", "\"active\":[[1],[1]]", "\"active\":[[1],[256]]"},
      {"a vocal repeat count past 32 bits", "\"vocal_rep\":[0,0]", "\"vocal_rep\":[0,4294967296]"},
      {"a lead flag given as a number", "\"lead_across\":[false,false,false]", "\"lead_across\":[false,1,false]"},
      {"a music pair of one value", "\"music\":[0.25,4.0]", "\"music\":[0.25]"},
      {"a music pair of three values", "\"music\":[0.25,4.0]", "\"music\":[0.25,4.0,5.0]"},
      {"a span of three values", "\"lead_spans\":[]", "\"lead_spans\":[[1.0,2.0,3.0]]"},
      {"a bar key without its mode", "[9,\"minor\"],[9", "[9],[9"},
      {"bars given twice", "\"bars\":", "\"bars\":[0.0,1.0],\"bars\":"},
      {"a null bar level", "\"bar_db\":[-12.5,-12.5]", "\"bar_db\":[-12.5,null]"},
      {"a null bar line", "\"bars\":[0.25,", "\"bars\":[null,"},
      {"a null duration", "\"duration\":4.5", "\"duration\":null"},
      {"a null group level", "\"group_db\":[[-12.5],", "\"group_db\":[[null],"},
      {"a null hook score", "\"score\":0.75", "\"score\":null"},
      {"a section start written with a fraction", "{\"start\":0,", "{\"start\":3.0,"},
      {"a section label given twice", "\"label\":\"A\",\"db\"", "\"label\":\"A\",\"label\":\"B\",\"db\""},
      {"a missing key", "\"key\":\"A minor\",", ""},
      {"an ending of null", "\"ending\":{\"kind\"", "\"ending\":null,\"x\":{\"kind\""},
  };
  for (const auto& c : cases) {
    const auto bad = replaced(text, c.from, c.to);
    // An edit that matched nothing would leave a readable text, so a stale case fails here as
    // well.
    EXPECT_FALSE(read_structure_map(bad).has_value()) << c.what;
  }
}

TEST(StructureMapJson, ReadsTheArrayFormOfEveryValue) {
  const auto map = sample_structure_map(2, {"Kick"});
  // The ordered type keeps the keys as written; the plain one sorts them, and the values would
  // land in the wrong places of the array.
  const auto object = nlohmann::ordered_json::parse(written(map));
  nlohmann::ordered_json values = nlohmann::ordered_json::array();
  for (const auto& [key, value] : object.items()) values.push_back(value);
  // Counted from zero in the declared order, so a field added before `hook` moves this index.
  values[31] = nullptr;  // `hook`
  auto back = read_structure_map(values.dump());
  ASSERT_TRUE(back.has_value()) << back.error().text();
  auto want = map;
  want.hook.reset();
  // The similarity table isn't written, so it can't come back.
  want.similarity.clear();
  EXPECT_EQ(*back, want);

  values.erase(values.size() - 1);
  // The array form goes by position and needs all 34 values; here the last, `ending`, is gone.
  EXPECT_FALSE(read_structure_map(values.dump()).has_value()) << "33 values";
}

}  // namespace
}  // namespace vorn::structure
