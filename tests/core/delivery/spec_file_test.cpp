#include "core/delivery/spec_file.hpp"

#include <gtest/gtest.h>

#include "core/os/whole_file.hpp"
#include "core/stems_plan.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn {
namespace {

TEST(SpecFile, SavesTheRecordsKeysFirstAndTheArrayFormAsAnObject) {
  test::TempDir dir;
  const auto path = dir / "Sync.vornspec";
  // The page's object comes with its keys in any order.
  ASSERT_TRUE(save_spec(nlohmann::json{{"notes", "n"}, {"name", "Sync"}, {"vornspec", 5}, {"extra", true}}, path));
  auto text = read_whole_file(path, 1 << 20);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "{\n  \"vornspec\": 5,\n  \"name\": \"Sync\",\n  \"notes\": \"n\",\n  \"extra\": true\n}");

  ASSERT_TRUE(save_spec(nlohmann::json::array({5, "Dub", 2}), path));
  text = read_whole_file(path, 1 << 20);
  ASSERT_TRUE(text);
  EXPECT_EQ(nlohmann::json::parse(*text), (nlohmann::json{{"vornspec", 5}, {"name", "Dub"}, {"revision", 2}}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(SpecFile, RefusesWhatIsNoSpecAndLeavesNoFile) {
  test::TempDir dir;
  const auto path = dir / "Bad.vornspec";
  EXPECT_FALSE(save_spec(nlohmann::json("text"), path));
  EXPECT_FALSE(save_spec(nlohmann::json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                                21, 22, 23}),
                         path));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(SpecFile, NameAndNullLimitAreReadFromEitherForm) {
  struct Case {
    nlohmann::json spec;
    std::string file;
    std::optional<double> limit;
  };
  const std::vector<Case> cases = {
      {{{"name", "Film: dub"}, {"nullTest", {{"maxResidualDb", -60.5}}}}, "Film- dub.vornspec", -60.5},
      {{{"name", "  "}, {"nullTest", nullptr}}, "Delivery spec.vornspec", std::nullopt},
      {nlohmann::json::array({5, "Trailer", 1, "", "", nullptr, nullptr, nlohmann::json::array(), false, nullptr,
                              nullptr, nullptr, nullptr, nlohmann::json::array({-45})}),
       "Trailer.vornspec", -45.0},
      {{{"vornspec", 5}}, "Delivery spec.vornspec", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spec_file_name(c.spec), c.file) << c.spec.dump();
    EXPECT_EQ(spec_null_limit(c.spec), c.limit) << c.spec.dump();
  }
}

}  // namespace
}  // namespace vorn
