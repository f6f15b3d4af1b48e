/*
 * Calls stem_presets with only the stems commands registered and no folder or scan prepared, then
 * checks the order of the presets and a few of their fields.
 */
#include "app/commands/stems_commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/context.hpp"
#include "tests/support/calls.hpp"

namespace vorn::app {
namespace {

using test::call_and_wait;

TEST(StemsCommands, StemPresetsAnswersTheSixPresetsInOrder) {
  Dispatcher dispatcher;
  register_stems_commands(dispatcher);
  AppContext app;
  const Answer answer = call_and_wait(dispatcher, app, "stem_presets", "{}");
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto presets = nlohmann::json::parse(answer.json);
  ASSERT_TRUE(presets.is_array());
  std::vector<std::string> ids;
  for (const auto& preset : presets) ids.push_back(preset["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"library", "sync", "dub", "mixEngineer", "mastering", "dj"}));
  // The fixed positions used from here on follow the id order just checked: 3 is mixEngineer, 0 is
  // library and 5 is dj.
  const auto& mix_engineer = presets[3];
  EXPECT_EQ(mix_engineer["alternates"], nlohmann::json::array());
  EXPECT_EQ(mix_engineer["altNaming"], "");
  // The key is expected to be present with a null value.
  EXPECT_TRUE(mix_engineer["sampleRate"].is_null());
  EXPECT_EQ(presets[0]["alternates"][4]["groups"],
            nlohmann::json::parse(R"(["drums","percussion","bass","guitars","keys"])"));
  EXPECT_EQ(presets[5]["layout"][2]["name"], "Music");
}

}  // namespace
}  // namespace vorn::app
