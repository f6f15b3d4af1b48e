#include "app/commands/updates.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/context.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/calls.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;

// The update commands behind a dispatcher, with a stand-in installer that leaves a mark when it runs.
class UpdateCommandsInProcess : public ::testing::Test {
 protected:
  UpdateCommandsInProcess() {
    register_update_commands(dispatcher_);
    std::ofstream(folders_.dir() / "installer") << "#!/bin/sh\ntouch '" << (folders_.dir() / "ran").string() << "'\n";
    fs::permissions(folders_.dir() / "installer", fs::perms::owner_all);
    folders_.set("VORN_UPDATE_INSTALLER", folders_.dir() / "installer");
    // Nothing answers there: a refusal that came after asking the site would say so.
    folders_.set("VORN_UPDATE_SITE", fs::path("https://127.0.0.1:1"));
  }
  Answer send(std::string name, std::string args = "{}") {
    return test::call_and_wait(dispatcher_, app_, std::move(name), std::move(args));
  }

  test::AppFolders folders_;
  AppContext app_;
  Dispatcher dispatcher_;
};

TEST_F(UpdateCommandsInProcess, InstallingWaitsWhileAJobWritesFiles) {
  const std::string busy = "Vorn is still writing files. Let that job finish, then install the update.";
  app_.state.moving_in_place = true;
  EXPECT_EQ(test::sentence(send("install_update")), busy);
  app_.state.moving_in_place = false;
  app_.state.pt_building = true;
  EXPECT_EQ(test::sentence(send("install_update")), busy);
  app_.state.pt_building = false;
  // Every family of jobs that writes into the user's folders holds the install off while one of its jobs runs.
  const std::pair<const char*, CancelFamily*> families[] = {
      {"build", &app_.state.build_cancel},     {"meta", &app_.state.meta_cancel},
      {"cutdown", &app_.state.cutdown_cancel}, {"delivery", &app_.state.delivery_cancel},
      {"batch", &app_.state.batch_cancel},     {"watch", &app_.state.watch_cancel},
  };
  for (const auto& [kind, family] : families) {
    const CancelRegistration writing(*family, kind);
    EXPECT_EQ(test::sentence(send("install_update")), busy) << kind;
  }
  EXPECT_EQ(test::sentence(send("install_update")), "Vorn couldn't reach 127.0.0.1:1. Try again later.");
  EXPECT_FALSE(fs::exists(folders_.dir() / "ran"));
}

TEST_F(UpdateCommandsInProcess, TheCheckWithoutTheSiteOffersNothing) {
  const auto answer = send("check_for_update");
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto info = nlohmann::json::parse(answer.json);
  EXPECT_TRUE(info["latest"].is_null());
  EXPECT_TRUE(info["notes"].is_null());
  EXPECT_TRUE(info["url"].is_null());
  EXPECT_EQ(info["canInstall"], false);
  EXPECT_TRUE(info["current"].get<std::string>().starts_with("0.1.0"));
}

// Asked for by the user, the check doesn't claim the newest version is running when it couldn't ask.
TEST_F(UpdateCommandsInProcess, TheCheckOnDemandWithoutTheSiteSaysItCouldntReachIt) {
  const auto answer = send("check_for_update", R"({"onDemand":true})");
  ASSERT_FALSE(answer.ok) << answer.json;
  EXPECT_EQ(test::sentence(answer), "Vorn couldn't reach 127.0.0.1:1. Try again later.");
  EXPECT_TRUE(send("check_for_update", R"({"onDemand":false})").ok);
}

}  // namespace
}  // namespace vorn::app
