/*
 * Sends the report commands through a dispatcher and checks the JSON or sentence that comes back,
 * together with what the call leaves behind: an address handed to the opener, or a settings file
 * in the test's data folder. The opener notes the address and starts no mail program, so a test
 * can decode the mail body and read it. The music model folder is shared by the whole process, so
 * the test that changes it sets it again at its end.
 */
#include "app/commands/reports.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/context.hpp"
#include "core/analysis/music_model.hpp"
#include "core/crash/problem_mail.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/recording_opener.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The report commands behind a dispatcher, with an opener that only records and folders of the test's own.
class ReportCommandsInProcess : public ::testing::Test {
 protected:
  ReportCommandsInProcess() {
    register_report_commands(dispatcher_);
    auto recording = std::make_unique<test::RecordingOpener>();
    // The raw pointer is taken before the move empties `recording`; app_ owns the opener, so
    // opener_ stays valid as long as app_.opener isn't replaced.
    opener_ = recording.get();
    app_.opener = std::move(recording);
  }
  Answer send(std::string name, const Json& args) {
    return test::call_and_wait(dispatcher_, app_, std::move(name), args.dump());
  }

  test::AppFolders folders_;
  AppContext app_;
  Dispatcher dispatcher_;
  test::RecordingOpener* opener_ = nullptr;
};

// The text of a mailto: address's body, decoded.
std::string decoded_body(const std::string& address) {
  const auto at = address.find("&body=");
  std::string out;
  for (std::size_t i = at + 6; i < address.size(); ++i) {
    // An escape needs two digits after the sign: "a%20b" gives "a b", with i left on the last
    // digit for the loop to step past.
    if (address[i] == '%' && i + 2 < address.size()) {
      out += static_cast<char>(std::stoi(address.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += address[i];
    }
  }
  return out;
}

TEST_F(ReportCommandsInProcess, AProblemReportOpensAMailWithoutPathsOrAddresses) {
  const auto answer =
      send("report_problem", {{"details", "Screen: check\nError: Couldn't read /home/ana/Mix/final.wav (ana@x.org)"}});
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto requests = opener_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, "url");
  EXPECT_TRUE(requests[0].target.starts_with("mailto:support@vorn.audio?subject=Vorn%20Audio%20"))
      << requests[0].target;
  const std::string body = decoded_body(requests[0].target);
  EXPECT_TRUE(body.starts_with("What happened (and what you expected):\n\n\n\n---\nVorn Audio ")) << body;
  EXPECT_TRUE(body.ends_with("\nScreen: check\nError: Couldn't read <path> (<email>)")) << body;
  // The name stood in both the path and the address, so one search covers both replacements.
  EXPECT_EQ(body.find("ana"), std::string::npos) << body;

  opener_->fail_with("no mail program");
  EXPECT_EQ(test::sentence(send("report_problem", {{"details", ""}})),
            "Couldn't open your mail app. Email support@vorn.audio and we'll help.");
}

TEST_F(ReportCommandsInProcess, TheConsentSettingIsStoredOrItsFailureTold) {
  ASSERT_TRUE(send("crash_reports_set", {{"send", true}}).ok);
  EXPECT_EQ(Json::parse(send("crash_status", Json::object()).json)["sendAutomatically"], true);
  // A folder where the settings file goes.
  fs::remove(folders_.local_folder() / "reports.json");
  // The name now belongs to a folder with another inside, so it can neither be written as a file
  // nor removed like an empty folder.
  fs::create_directories(folders_.local_folder() / "reports.json" / "x");
  const std::string sentence = test::sentence(send("crash_reports_set", {{"send", false}}));
  EXPECT_TRUE(sentence.starts_with("Couldn't save the setting: ")) << sentence;
}

TEST_F(ReportCommandsInProcess, ModelsStatusSaysHowEachListeningModelStands) {
  const auto status = [&] {
    const auto answer = send("models_status", Json::object());
    EXPECT_TRUE(answer.ok) << answer.json;
    // A failed call gives an empty object, so a caller's check of one key fails as a mismatch and
    // not as a parse error.
    return Json::parse(answer.ok ? answer.json : "{}");
  };
  // The keys in the order the program writes them.
  const auto first = nlohmann::ordered_json::parse(send("models_status", Json::object()).json);
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.items()) {
    keys.push_back(key);
    EXPECT_TRUE(value == "loaded" || value == "ready" || value == "missing" || value == "couldn't load" ||
                (key == "joins" && value == "switched off"))
        << key << ": " << value;
  }
  // A plain Json object would sort its keys into beats, joins, music, tagger, which is why the
  // answer was parsed as ordered_json.
  EXPECT_EQ(keys, (std::vector<std::string>{"tagger", "beats", "music", "joins"}));

  // The music model is found in the folder it is given, once its file is there.
  const auto before = analysis::music_model_dir();
  test::TempDir models;
  analysis::set_music_model_dir(models.path());
  // With the variable set, "missing" isn't checked; "ready" is expected either way.
  if (std::getenv("VORN_MUSIC_DIR") == nullptr) {
    EXPECT_EQ(status()["music"], "missing");
  }
  test::write_file(models / "music.onnx", "model");
  EXPECT_EQ(status()["music"], "ready");
  // If no folder was set before, this one doesn't exist, so later tests in the process won't find
  // the model file written above.
  analysis::set_music_model_dir(before.value_or(models / "gone"));
}

// Encoding works on UTF-8 bytes, not letters: Ü is the two bytes C3 9C and becomes %C3%9C, while
// the plain letters beside it stay.
TEST(ProblemMail, PercentEncodingKeepsOnlyUnreservedBytes) {
  EXPECT_EQ(crash::percent_encode("a b"), "a%20b");
  EXPECT_EQ(crash::percent_encode("Ünïcode"), "%C3%9Cn%C3%AFcode");
  EXPECT_EQ(crash::percent_encode("-._~"), "-._~");
  EXPECT_EQ(crash::percent_encode("\n·"), "%0A%C2%B7");
}

}  // namespace
}  // namespace vorn::app
