#include <gtest/gtest.h>

#include <atomic>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "app/commands/updates.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/shell/web_addresses.hpp"
#include "core/base/sha256.hpp"
#include "core/updates/manifest.hpp"
#include "core/updates/verify.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/https_stand_in.hpp"
#include "tests/support/invoke_program.hpp"
#include "tests/support/signing_key.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;

// `vorn-audio invoke` with the update site on a stand-in server, a test signing key and a stand-in installer.
class UpdateCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ready());
    std::ofstream(work_ / "installer") << "#!/bin/sh\ncp \"$1\" '" << (work_ / "installed").string() << "'\n";
    fs::permissions(work_ / "installer", fs::perms::owner_all);
  }
  void publish(const std::string& version, const std::string& url) {
    server_.put("vorn-audio.deb", package_);
    const auto signature =
        key_.sign(updates::signed_update_text(version, updates::kPlatformKey, lower_hex(sha256(package_))));
    server_.put("latest.json", R"({"version":")" + version + R"(","platforms":{")" +
                                   std::string(updates::kPlatformKey) + R"(":{"url":")" + url + R"(","signature":")" +
                                   test::base64_of(signature) + R"(","size":)" + std::to_string(package_.size()) +
                                   "}}}");
  }
  test::ProgramRun invoke(std::vector<std::string> args) {
    os::Command command = test::invoke_command(VORN_PROGRAM, work_ / "home", std::move(args));
    command.extra_env.emplace_back("VORN_UPDATE_SITE", server_.base());
    command.extra_env.emplace_back("VORN_UPDATE_KEY", key_.public_hex());
    command.extra_env.emplace_back("VORN_UPDATE_INSTALLER", (work_ / "installer").string());
    command.extra_env.emplace_back("VORN_TRUSTED_CERTIFICATES", server_.certificate().string());
    return test::run_invoke_command(command);
  }
  fs::path data() const { return work_ / "home" / "share" / "audio.vorn.desktop"; }

  test::HttpsStandIn server_;
  test::TempDir work_;
  test::SigningKey key_;
  std::string package_ = "!<arch>\na stand-in package";
};

TEST_F(UpdateCommands, ANewerVersionIsOfferedAndInstalledThroughTheInstaller) {
  publish("0.2.0", server_.base() + "/vorn-audio.deb");
  fs::create_directories(data());
  // The marker of another run on the same folder, which the install's exit clean-up leaves to that run.
  std::ofstream(data() / "running-1.marker") << "0.1.0";
  const auto run = invoke({"check_for_update", "{}", "install_update", "{}"});
  ASSERT_EQ(run.results.size(), 2u) << run.errors;
  EXPECT_EQ(run.results[0]["latest"], "0.2.0");
  EXPECT_EQ(run.results[0]["canInstall"], true);
  // The manifest's page is on the update site, not the product's website, which is the only one whose pages the
  // program opens: the page offered is the website's download page, so "Download" opens it.
  EXPECT_EQ(run.results[0]["url"], std::string(kDownloadPage));
  EXPECT_TRUE(run.results[1].is_null());
  std::ifstream installed(work_ / "installed", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(installed), {}), package_);
  EXPECT_TRUE(fs::exists(data() / "Updates" / "vorn-audio-0.2.0.deb"));
  EXPECT_TRUE(fs::exists(data() / "running-1.marker"));
}

// The download tells how it goes on the call's channel, and a Stop sent while nothing downloads doesn't stop the
// next install.
TEST_F(UpdateCommands, TheDownloadReportsOnItsChannelAndAnEarlierStopIsForgotten) {
  package_ += std::string(2 * 1024 * 1024, 'x');
  publish("0.2.0", server_.base() + "/vorn-audio.deb");
  const auto run = invoke({"update_cancel", "{}", "install_update", R"({"onEvent":"channel"})"});
  ASSERT_EQ(run.results.size(), 2u) << run.errors;
  EXPECT_TRUE(run.results[1].is_null());
  ASSERT_GE(run.messages.size(), 2u) << run.errors;
  const auto& last = run.messages.back()["message"];
  EXPECT_EQ(last["done"], package_.size());
  EXPECT_EQ(last["total"], package_.size());
  // At most one message per hundredth of the download, and one at its start.
  EXPECT_LE(run.messages.size(), 101u);
  EXPECT_TRUE(fs::exists(work_ / "installed"));
}

TEST_F(UpdateCommands, AnInstallerThatFailsIsToldAndTheRunIsWatchedAgain) {
  publish("0.2.0", server_.base() + "/vorn-audio.deb");
  std::ofstream(work_ / "installer") << "#!/bin/sh\nexit 3\n";
  fs::create_directories(data());
  std::ofstream(data() / "running.marker") << "0.1.0";
  const auto run = invoke({"install_update", "{}"});
  EXPECT_TRUE(run.results.empty());
  EXPECT_NE(run.errors.find("The installer ended with an error"), std::string::npos) << run.errors;
  EXPECT_TRUE(fs::exists(data() / "running.marker"));
  EXPECT_FALSE(fs::exists(data() / "Crash reports"));
}

TEST_F(UpdateCommands, PlainHttpIsRefusedWithASentenceAndNothingRun) {
  publish("0.2.0", "http://" + server_.authority() + "/vorn-audio.deb");
  const auto run = invoke({"check_for_update", "{}", "install_update", "{}"});
  ASSERT_EQ(run.results.size(), 1u) << run.errors;
  EXPECT_EQ(run.results[0]["canInstall"], false);
  EXPECT_NE(run.errors.find("This update has to be downloaded from the website."), std::string::npos) << run.errors;
  EXPECT_FALSE(fs::exists(work_ / "installed"));
}

// Stop pressed while an install still waits its turn behind another in-order task stops it when its turn comes,
// and only it: an install asked after the Stop runs. Run in this process, so that the installs can be held back.
TEST_F(UpdateCommands, AStopSentWhileTheInstallWaitsItsTurnStopsIt) {
  publish("0.2.0", server_.base() + "/vorn-audio.deb");
  test::AppFolders folders;
  folders.set("VORN_UPDATE_SITE", fs::path(server_.base()));
  folders.set("VORN_UPDATE_KEY", fs::path(key_.public_hex()));
  folders.set("VORN_UPDATE_INSTALLER", work_ / "installer");
  folders.set("VORN_TRUSTED_CERTIFICATES", server_.certificate());
  const fs::path updates = folders.local_folder() / "Updates";
  AppContext app;
  // The program's files were replaced by a successful install, and only by it: the run is asked to end.
  std::atomic<int> ends_asked{0};
  app.end_for_new_version.set([&ends_asked] { ++ends_asked; });
  Dispatcher dispatcher;
  register_update_commands(dispatcher);
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  dispatcher.add({"hold_the_queue", RunsOn::TaskInOrder, [released](Call&) -> BodyResult {
                    released.wait();
                    return null_result();
                  }});

  // One install asked before the Stop and one after it, both waiting behind the held queue.
  auto held = test::send_call(dispatcher, app, "hold_the_queue", "{}");
  auto stopped = test::send_call(dispatcher, app, "install_update", "{}");
  EXPECT_TRUE(test::call_and_wait(dispatcher, app, "update_cancel", "{}").ok);
  auto asked_after = test::send_call(dispatcher, app, "install_update", "{}");
  release.set_value();
  ASSERT_EQ(held.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  ASSERT_EQ(stopped.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  EXPECT_EQ(test::sentence(stopped.get()), "Stopped before finishing. Nothing was changed.");
  EXPECT_EQ(ends_asked.load(), 0) << "a stopped install replaced nothing, so the run goes on";
  ASSERT_EQ(asked_after.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  const auto answer = asked_after.get();
  EXPECT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(ends_asked.load(), 1);
  EXPECT_TRUE(fs::exists(work_ / "installed"));
  EXPECT_TRUE(fs::exists(updates / "vorn-audio-0.2.0.deb"));
  EXPECT_FALSE(fs::exists(updates / "vorn-audio-0.2.0.deb.partial"));
}

}  // namespace
}  // namespace vorn::app
