/*
 * Saves specs given as raw JSON into a temporary directory, then reads the files back to compare
 * their text and key order. Further checks cover values that can't be saved, and the file name and
 * null-test limit taken straight from a spec's JSON. A test that writes makes its own directory,
 * so the tests share no state and can run in any order.
 */
#include "core/spec/spec_file.hpp"

#include <gtest/gtest.h>

#include "core/os/whole_file.hpp"
#include "core/stems/plan.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::delivery {
namespace {

TEST(SpecFile, SavesTheRecordsKeysFirstAndTheArrayFormAsAnObject) {
  test::TempDir dir;
  const auto path = dir / "Sync.vornspec";
  // The page's object comes with its keys in any order.
  ASSERT_TRUE(save_spec(nlohmann::json{{"notes", "n"}, {"name", "Sync"}, {"vornspec", 5}, {"extra", true}}, path));
  // Compared byte for byte: the known keys move to the front, the unknown `extra` is kept behind
  // them, and the text ends at the closing brace without a newline.
  auto text = os::read_whole_file(path, 1 << 20);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "{\n  \"vornspec\": 5,\n  \"name\": \"Sync\",\n  \"notes\": \"n\",\n  \"extra\": true\n}");

  // By position, 5 is `vornspec`, "Dub" is `name` and 2 is `revision`. This save goes over the
  // file already there.
  ASSERT_TRUE(save_spec(nlohmann::json::array({5, "Dub", 2}), path));
  text = os::read_whole_file(path, 1 << 20);
  ASSERT_TRUE(text);
  EXPECT_EQ(nlohmann::json::parse(*text), (nlohmann::json{{"vornspec", 5}, {"name", "Dub"}, {"revision", 2}}));
  // One entry after two saves means nothing else stays beside the spec, such as a temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(SpecFile, SavesTheRuleRecordsInTheirOwnKeyOrder) {
  test::TempDir dir;
  const auto path = dir / "Library.vornspec";
  // As the page's value arrives: every object's keys in ascending order.
  const auto spec = nlohmann::json::parse(
      R"({"name":"Library","vornspec":5,"audio":{"sampleRates":[48000],"formats":["wav"],"extra":1,"channels":[],)"
      R"("bitDepths":[24]},"truePeak":{"appliesTo":"mixes","maxDbtp":-1.0,"toleranceDb":0.5},)"
      R"("quality":{"appliesTo":"all","minHeadroomDb":3.0,"noClipping":true,"noDualMono":false,"noLimiting":true,)"
      R"("noSilentFiles":false},"severity":{"limiting":"warningOnly","silence":"mustPass"},)"
      R"("origin":{"checked":"2026-10-18","kind":"vornExample","source":"s"},)"
      R"("changelog":[{"changes":["a"],"date":"2026-10-19","revision":2}],"nullTest":[-45]})");
  ASSERT_TRUE(save_spec(spec, path));
  auto text = os::read_whole_file(path, 1 << 20);
  ASSERT_TRUE(text);
  // `ordered_json` keeps the order found in the file; plain `json` would sort the keys and hide a
  // wrong order. The inner `[-45]` stays an array: saving doesn't rewrite a rule given by
  // position.
  EXPECT_EQ(nlohmann::ordered_json::parse(*text).dump(),
            R"({"vornspec":5,"name":"Library","audio":{"sampleRates":[48000],"bitDepths":[24],"formats":["wav"],)"
            R"("channels":[],"extra":1},"truePeak":{"maxDbtp":-1.0,"toleranceDb":0.5,"appliesTo":"mixes"},)"
            R"("nullTest":[-45],"quality":{"noClipping":true,"noSilentFiles":false,"minHeadroomDb":3.0,)"
            R"("noLimiting":true,"noDualMono":false,"appliesTo":"all"},)"
            R"("severity":{"silence":"mustPass","limiting":"warningOnly"},)"
            R"("origin":{"kind":"vornExample","source":"s","checked":"2026-10-18"},)"
            R"("changelog":[{"revision":2,"date":"2026-10-19","changes":["a"]}]})");
}

TEST(SpecFile, RefusesWhatIsNoSpecAndLeavesNoFile) {
  test::TempDir dir;
  const auto path = dir / "Bad.vornspec";
  EXPECT_FALSE(save_spec(nlohmann::json("text"), path));
  // A spec has 22 positions, so a 23rd value has no key to go under.
  EXPECT_FALSE(save_spec(
      nlohmann::json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}),
      path));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(SpecFile, NameAndNullLimitAreReadFromEitherForm) {
  struct Case {
    nlohmann::json spec;
    std::string file;
    std::optional<double> limit;
  };
  // Neither function needs a spec the reader would accept: the last one has no name. In the array,
  // `nullTest` is the fourteenth value, index 13, and holds its own limit by position.
  const std::vector<Case> cases = {
      {{{"name", "Film: dub"}, {"nullTest", {{"maxResidualDb", -60.5}}}}, "Film- dub.vornspec", -60.5},
      {{{"name", "  "}, {"nullTest", nullptr}}, "Delivery spec.vornspec", std::nullopt},
      {nlohmann::json::array({5, "Trailer", 1, "", "", nullptr, nullptr, nlohmann::json::array(), false, nullptr,
                              nullptr, nullptr, nullptr, nlohmann::json::array({-45})}),
       "Trailer.vornspec", -45.0},
      {{{"vornspec", 5}}, "Delivery spec.vornspec", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stems::spec_file_name(c.spec), c.file) << c.spec.dump();
    EXPECT_EQ(stems::spec_null_limit(c.spec), c.limit) << c.spec.dump();
  }
}

}  // namespace
}  // namespace vorn::delivery
