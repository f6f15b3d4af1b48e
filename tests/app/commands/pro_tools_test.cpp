#include "app/commands/pro_tools.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/commands/register.hpp"
#include "app/context.hpp"
#include "core/ptsl/build.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/audit_entries.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/pt_stand_in.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A bounce folder as the session build leaves it for Pro Tools: the audio files and the manifest beside them.
fs::path pro_tools_bounce(const test::TempDir& dir, const std::optional<fs::path>& template_path = std::nullopt) {
  const fs::path bounce = dir / "Song - Pro Tools";
  fs::create_directories(bounce / "Audio Files");
  fs::create_directories(bounce / ".vorn");
  dir.write("Song - Pro Tools/Audio Files/Kick.wav", "RIFF");
  dir.write("Song - Pro Tools/Audio Files/Snare.wav", "RIFF");
  dir.write("Song - Pro Tools/.vorn/Vorn Audio manifest.json",
            json{{"sampleRate", 48000},
                 {"format", "i24"},
                 {"sessionFile", "Song.aaf"},
                 {"template", template_path ? json(template_path->string()) : json(nullptr)},
                 {"tracks",
                  {{{"name", "Kick"},
                    {"groupId", "drums"},
                    {"positionSecs", 0},
                    {"output", "Audio Files/Kick.wav"},
                    {"channels", 1}},
                   {{"name", "Snare"},
                    {"groupId", "drums"},
                    {"positionSecs", 0.5},
                    {"output", "Audio Files/Snare.wav"},
                    {"channels", 2}}}}}
                .dump());
  return bounce;
}

// Holds the stand-in's answer to one request until the test lets it go, so that the build waits inside that step.
class HeldRequest {
 public:
  explicit HeldRequest(std::uint8_t command) : command_(command) {}

  // The stand-in's hook: every other request is answered as usual.
  std::function<std::optional<test::PtAnswer>(const test::PtRequest&)> intercept() {
    return [this](const test::PtRequest& request) -> std::optional<test::PtAnswer> {
      if (request.command != command_) return std::nullopt;
      std::unique_lock lock(mutex_);
      asked_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
      answered_ = true;
      changed_.notify_all();
      return std::nullopt;
    };
  }
  [[nodiscard]] bool wait_until_asked() { return wait_for(asked_); }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  // True once the hook has answered: the stand-in is done with this object.
  [[nodiscard]] bool wait_until_answered() { return wait_for(answered_); }

 private:
  bool wait_for(const bool& flag) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return flag; });
  }

  std::uint8_t command_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool asked_ = false;
  bool released_ = false;
  bool answered_ = false;
};

class ProToolsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    register_commands(dispatcher_);
    folders_.set("VORN_PROTOOLS_PORT", std::to_string(server_.port()));
  }
  Answer call(const std::string& name, const json& args) {
    return test::call_and_wait(dispatcher_, app_, name, args.dump(), channels_);
  }
  json build_args(const fs::path& bounce) const {
    return {{"outDir", bounce.string()}, {"template", nullptr}, {"onEvent", "__CHANNEL__:4"}};
  }

  test::AppFolders folders_;
  test::FakeProTools fake_;
  test::PtStandIn server_{std::ref(fake_)};
  Dispatcher dispatcher_;
  AppContext app_;
  std::shared_ptr<test::RecordingChannels> channels_ = std::make_shared<test::RecordingChannels>();
};

TEST_F(ProToolsCommands, TheConnectionTestAnswersItsKeysInOrder) {
  fake_.minor = 6;
  const Answer answer = call("pt_test_connection", json::object());
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json,
            R"({"connected":true,"version":"2025.06","tier":"folders","openSession":null,"message":"Connected to Pro )"
            R"(Tools 2025.06. Vorn can build tracks named, in order and in place, in part folders (2025.10 or later )"
            R"(adds colours)."})");
}

TEST_F(ProToolsCommands, TheConnectionTestWithNothingListeningIsNotConnected) {
  folders_.set("VORN_PROTOOLS_PORT", std::to_string(server_.port() == 1 ? 2 : 1));
  const Answer answer = call("pt_test_connection", json::object());
  ASSERT_TRUE(answer.ok) << answer.json;
  const json reply = json::parse(answer.json);
  EXPECT_EQ(reply["connected"], false);
  EXPECT_EQ(reply["version"], nullptr);
  EXPECT_EQ(reply["tier"], nullptr);
  EXPECT_TRUE(reply["message"].get<std::string>().starts_with("Vorn couldn't reach Pro Tools."));
}

// Pro Tools may sit on the registration for minutes (its "allow Vorn" window behind another). The test's own Stop
// ends that wait at once; a build's Stop, sent while both run, leaves the test alone.
TEST_F(ProToolsCommands, TheConnectionTestsOwnStopEndsItsWaitForTheRegistration) {
  struct Case {
    const char* job;
    bool ends_the_wait;
  };
  for (const Case c : {Case{"proToolsTest", true}, Case{"proTools", false}}) {
    HeldRequest held(70);
    fake_.intercept = held.intercept();
    auto testing = test::send_call(dispatcher_, app_, "pt_test_connection", "{}", channels_);
    ASSERT_TRUE(held.wait_until_asked()) << c.job;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(call("cancel_build", {{"job", c.job}}).ok);
    const auto waited = c.ends_the_wait ? std::chrono::milliseconds(2000) : std::chrono::milliseconds(300);
    const bool ended_while_held = testing.wait_for(waited) == std::future_status::ready;
    held.release();
    ASSERT_TRUE(held.wait_until_answered()) << c.job;
    EXPECT_EQ(ended_while_held, c.ends_the_wait) << c.job;
    ASSERT_EQ(testing.wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.job;
    const Answer answer = testing.get();
    ASSERT_TRUE(answer.ok) << answer.json;
    const json reply = json::parse(answer.json);
    EXPECT_EQ(reply["connected"], !c.ends_the_wait) << c.job;
    if (c.ends_the_wait) {
      EXPECT_EQ(reply["message"], "The connection test was stopped before Pro Tools answered.");
      EXPECT_EQ(reply["version"], nullptr);
    }
    fake_.intercept = nullptr;
  }
  // Neither left its flag behind.
  EXPECT_EQ(app_.state.build_cancel.running(), 0u);
}

// The page shows the Stop as soon as it asks; a Stop sent before the job's body has started must still end it.
TEST_F(ProToolsCommands, AStopSentTheMomentAJobIsAskedEndsIt) {
  test::TempDir dir;
  const fs::path bounce = pro_tools_bounce(dir);
  struct Case {
    const char* command;
    json args;
    const char* job;
  };
  for (const Case& c : {Case{"pt_test_connection", json::object(), "proToolsTest"},
                        Case{"pt_build_session", build_args(bounce), "proTools"}}) {
    auto asked = test::send_call(dispatcher_, app_, c.command, c.args.dump(), channels_);
    ASSERT_TRUE(call("cancel_build", {{"job", c.job}}).ok) << c.command;
    ASSERT_EQ(asked.wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.command;
    const Answer answer = asked.get();
    if (std::string_view(c.command) == "pt_test_connection") {
      ASSERT_TRUE(answer.ok) << answer.json;
      EXPECT_EQ(json::parse(answer.json)["message"], "The connection test was stopped before Pro Tools answered.");
    } else {
      ASSERT_FALSE(answer.ok) << answer.json;
      EXPECT_NE(answer.json.find(ptsl::kPtStoppedBeforeStart), std::string::npos) << answer.json;
    }
  }
  EXPECT_TRUE(fake_.tracks.empty()) << "the stopped build added nothing in Pro Tools";
  EXPECT_EQ(app_.state.build_cancel.running(), 0u);
}

TEST_F(ProToolsCommands, BuildsTheBounceReportsEachStepAndKeepsAnAuditEntry) {
  test::TempDir dir;
  const fs::path bounce = pro_tools_bounce(dir);
  const Answer answer = call("pt_build_session", build_args(bounce));
  ASSERT_TRUE(answer.ok) << answer.json;
  const json reply = json::parse(answer.json);
  EXPECT_EQ(reply, json({{"sessionPath", (bounce / "Song" / "Song.ptx").string()},
                         {"tracks", 2},
                         {"version", "2025.10"},
                         {"tier", "full"},
                         {"notes", json::array()}}));
  EXPECT_LT(answer.json.find("\"sessionPath\""), answer.json.find("\"notes\""));
  std::vector<std::string> whats;
  for (const auto& step : channels_->parsed(4)) whats.push_back(step["what"]);
  EXPECT_EQ(whats, (std::vector<std::string>{"Creating the session", "Adding Kick", "Adding Snare",
                                             "Importing the audio", "Saving the session"}));
  // The two drums went into one part folder, were placed where the bounce has them, and were coloured.
  std::vector<std::string> names;
  for (const auto& track : fake_.tracks) names.push_back(track.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Drums", "Kick", "Snare"}));
  const auto requests = server_.requests();
  const auto placed = std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.command == 124; });
  EXPECT_EQ(placed, 2);
  EXPECT_EQ(requests.back().command, 18);
  const auto entries = test::audit_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].summary, "Pro Tools session built from the bounce");
}

TEST_F(ProToolsCommands, AFolderThatIsNoBounceIsRefusedWithoutAskingProTools) {
  test::TempDir dir;
  const Answer answer = call("pt_build_session", build_args(dir.path()));
  EXPECT_EQ(test::sentence(answer),
            "That folder isn't a Vorn bounce, so there's nothing to build. Bounce the session for Pro Tools first.");
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(test::audit_entries().empty());
}

TEST_F(ProToolsCommands, OneBuildAtATimeAndAStopEndsItWhileProToolsIsSlowToAnswer) {
  test::TempDir dir;
  const fs::path bounce = pro_tools_bounce(dir);
  // Pro Tools takes its time to say where it put the session it made.
  HeldRequest held(43);
  fake_.intercept = held.intercept();
  auto first = test::send_call(dispatcher_, app_, "pt_build_session", build_args(bounce).dump(), channels_);
  ASSERT_TRUE(held.wait_until_asked());
  EXPECT_EQ(test::sentence(call("pt_build_session", build_args(bounce))), "A Pro Tools build is already running.");
  ASSERT_TRUE(call("cancel_build", {{"job", "proTools"}}).ok);
  const bool ended_while_held = first.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  held.release();
  ASSERT_TRUE(held.wait_until_answered());
  EXPECT_TRUE(ended_while_held) << "the Stop waited for Pro Tools' answer";
  ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(test::sentence(first.get()),
            "The Pro Tools build was stopped. What it had made so far stays in Pro Tools, in a session that isn't "
            "saved.");
  const auto commands = server_.commands();
  EXPECT_EQ(commands.back(), 43);
  EXPECT_TRUE(test::audit_entries().empty());
  // The flag is free again.
  fake_.intercept = nullptr;
  EXPECT_TRUE(call("pt_build_session", build_args(bounce)).ok);
}

// A Stop before Pro Tools was asked for the session says nothing was made, and ends the wait for the answer Pro
// Tools is slow to give: the registration's (it may be asking the user to allow Vorn) or a build request's.
TEST_F(ProToolsCommands, AStopBeforeTheSessionIsMadeSaysNothingWasMade) {
  for (const std::uint8_t slow : {std::uint8_t{70}, std::uint8_t{13}}) {
    test::TempDir dir;
    const fs::path bounce = pro_tools_bounce(dir);
    HeldRequest held(slow);
    fake_.intercept = held.intercept();
    const std::size_t before = server_.commands().size();
    auto build = test::send_call(dispatcher_, app_, "pt_build_session", build_args(bounce).dump(), channels_);
    ASSERT_TRUE(held.wait_until_asked()) << int(slow);
    ASSERT_TRUE(call("cancel_build", {{"job", "proTools"}}).ok);
    const bool ended_while_held = build.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    held.release();
    // The stand-in is done with this case's hold before it goes.
    ASSERT_TRUE(held.wait_until_answered()) << int(slow);
    EXPECT_TRUE(ended_while_held) << int(slow);
    ASSERT_EQ(build.wait_for(std::chrono::seconds(30)), std::future_status::ready) << int(slow);
    EXPECT_EQ(test::sentence(build.get()), "The Pro Tools build was stopped before it began: nothing was made.")
        << int(slow);
    const auto commands = server_.commands();
    EXPECT_EQ(std::count(commands.begin() + static_cast<std::ptrdiff_t>(before), commands.end(), 0), 0) << int(slow);
    fake_.intercept = nullptr;
  }
  EXPECT_TRUE(test::audit_entries().empty());
}

TEST_F(ProToolsCommands, UsesTheBouncesTemplateWhenItIsStillThere) {
  test::TempDir dir;
  const fs::path kept = dir.write("Band.ptx", "template");
  for (const auto& [template_path, opened] : {std::pair{kept, true}, std::pair{dir / "Gone.ptx", false}}) {
    test::TempDir bounces;
    ASSERT_TRUE(call("pt_build_session", build_args(pro_tools_bounce(bounces, template_path))).ok);
    const auto commands = server_.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 1) == 1, opened) << template_path;
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 0) == 1, !opened) << template_path;
    server_.clear_requests();
  }
}

TEST_F(ProToolsCommands, ASessionPathOutsideTheBounceIsNotGrantedToThePage) {
  test::TempDir dir;
  const fs::path elsewhere = dir.write("secret.txt", "not the session");
  fake_.fail[43] = test::answer_json({{"session_path", {{"path", elsewhere.string()}}}});
  const Answer answer = call("pt_build_session", build_args(pro_tools_bounce(dir)));
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(json::parse(answer.json)["sessionPath"], elsewhere.string());
  EXPECT_FALSE(app_.grants.allowed(elsewhere));
}

}  // namespace
}  // namespace vorn::app
