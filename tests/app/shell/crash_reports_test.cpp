#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "app/dispatch/dispatcher.hpp"
#include "app/shell/startup.hpp"
#include "core/crash/records.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/https_stand_in.hpp"
#include "tests/support/invoke_program.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// An error whose text names the user's home folder, folders with spaces and files of several kinds.
[[noreturn]] void fail_naming_private_files() {
  // HOME must be set, since a std::string can't be built from a null pointer.
  const std::string home = std::getenv("HOME");
  throw std::runtime_error("Couldn't write " + home + "/Music/My Song/mix final.wav, then C:\\Users\\ana\\kick.aif," +
                           home + "/Desktop/notes.txt and lead vox.flac");
}

// The noexcept matters: an exception leaving this function calls std::terminate, which the fault
// hook has to see. Without it GoogleTest would catch the exception around the death test statement
// and report that nothing died.
void uncaught() noexcept { fail_naming_private_files(); }

TEST(CrashRecordsOfFaults, AFaultInAChildWritesAScrubbedRecord) {
  // The fast style forks and runs the statement at once, so the child writes into the folder made
  // below. The threadsafe style would run this test afresh in the child, with folders of its own,
  // and the parent would find no record.
  GTEST_FLAG_SET(death_test_style, "fast");
  const test::AppFolders folders;
  const fs::path data = folders.local_folder();
  // The writer and the hook are installed in the child only; the record on disk is all that comes
  // back to the parent. The process must still end by SIGABRT after the hook has written.
  EXPECT_EXIT(
      {
        set_crash_record_writer(crash_record_writer_for(data));
        install_fault_hook();
        uncaught();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  const auto records = crash::list_crash_reports(data);
  ASSERT_EQ(records.size(), 1u);
  const std::string& message = records[0].second.message;
  EXPECT_EQ(message, "Couldn't write <path> then <path> and lead <file>");
  EXPECT_EQ(message.find(folders.home().string()), std::string::npos);
  // The comparison above covers these already; the loop names the piece that leaked when the
  // scrubbing changes.
  for (const char* left : {".wav", ".aif", ".txt", ".flac", "Music", "Song", "ana", "Desktop"}) {
    EXPECT_EQ(message.find(left), std::string::npos) << left;
  }
  EXPECT_EQ(records[0].second.where, "uncaught exception");
}

// The sending at start, against a stand-in report server.
class ReportSendingAtStart : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running. Each test starts with exactly one
  // record waiting and no choice made about sending.
  void SetUp() override {
    ASSERT_TRUE(server_.ready());
    folders_.set("VORN_REPORT_SERVER", fs::path(server_.base()));
    folders_.set("VORN_TRUSTED_CERTIFICATES", server_.certificate());
    crash::write_crash_record(data(), "0.1.0", "the mix bus has no output", "uncaught exception");
  }
  fs::path data() const { return folders_.local_folder(); }
  // Waits for the started work to end, so that the posts and the folder can be read straight
  // afterwards.
  void send_at_start() {
    start_report_sending(data());
    wait_for_tasks();
  }

  test::HttpsStandIn server_;
  test::AppFolders folders_;
};

TEST_F(ReportSendingAtStart, WithoutConsentNothingIsSent) {
  send_at_start();
  EXPECT_TRUE(server_.posted().empty());
  EXPECT_EQ(crash::list_crash_reports(data()).size(), 1u);
}

TEST_F(ReportSendingAtStart, WithoutConsentAnAnswerTheUserSentStillLeavesTheOutboxButNoCrashRecord) {
  fs::create_directories(data() / "Outbox");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // sending looks for it.
  std::ofstream(data() / "Outbox" / "daw-5-0.json") << R"({"daw":"REAPER","ok":true})";
  send_at_start();
  const auto posted = server_.posted();
  // A single post, to the daw address, also proves that the crash record was not sent along with
  // it.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].first, "/v1/report/daw");
  EXPECT_FALSE(fs::exists(data() / "Outbox" / "daw-5-0.json"));
  EXPECT_EQ(crash::list_crash_reports(data()).size(), 1u);
}

TEST_F(ReportSendingAtStart, WithConsentTheRecordReachesTheServerAndLeaves) {
  ASSERT_TRUE(crash::set_crash_auto_send(data(), crash::ReportSettings{true}).has_value());
  send_at_start();
  const auto posted = server_.posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].first, "/v1/report/crash");
  const Json body = Json::parse(posted[0].second);
  EXPECT_EQ(body["message"], "the mix bus has no output");
  EXPECT_EQ(body["note"], "");
  EXPECT_TRUE(crash::list_crash_reports(data()).empty());
}

// A 503 may pass, so the record waits for the next start; a 400 would come back every time, so the
// record is dropped. The posts count 1 after the first start, 2 after the second, and still 2
// after the third, which has nothing left to send.
TEST_F(ReportSendingAtStart, A503KeepsTheRecordAndA400DropsItForGood) {
  ASSERT_TRUE(crash::set_crash_auto_send(data(), crash::ReportSettings{true}).has_value());
  server_.answer_posts_with(503);
  send_at_start();
  EXPECT_EQ(crash::list_crash_reports(data()).size(), 1u);
  server_.answer_posts_with(400);
  send_at_start();
  EXPECT_TRUE(crash::list_crash_reports(data()).empty());
  EXPECT_EQ(server_.posted().size(), 2u);
  send_at_start();
  EXPECT_EQ(server_.posted().size(), 2u);
}

// The report commands as a script calls them.
class ReportCommands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.ready()); }
  // Arguments come in pairs, a command name and its JSON, and the results keep the order of the
  // commands. Each call is a new process, so what one call leaves for the next has to be on disk
  // under home_.
  test::ProgramRun invoke(std::vector<std::string> args) {
    os::Command command = test::invoke_command(VORN_PROGRAM, home_.path(), std::move(args));
    command.extra_env.emplace_back("VORN_REPORT_SERVER", server_.base());
    command.extra_env.emplace_back("VORN_TRUSTED_CERTIFICATES", server_.certificate().string());
    return test::run_invoke_command(command);
  }
  // Has to match where the program keeps its data under the home it is given, or put_record would
  // write where nothing looks.
  fs::path data() const { return home_ / "share" / "audio.vorn.desktop"; }
  // A record of a crash `when` seconds after 1970 (records of one process in one second would share a name).
  void put_record(int when, const std::string& message) const {
    fs::create_directories(data() / "Crash reports");
    std::ofstream(data() / "Crash reports" / ("crash-" + std::to_string(when) + "-7.json"))
        << crash::crash_record_text(crash::CrashRecord{when, "0.1.0", message, "here", false});
  }

  test::HttpsStandIn server_;
  test::TempDir home_;
};

TEST_F(ReportCommands, StatusSendAndDismiss) {
  put_record(10, "first");
  put_record(20, "second");
  const auto status = invoke({"crash_status", "{}"});
  ASSERT_EQ(status.results.size(), 1u) << status.errors;
  EXPECT_EQ(status.results[0]["count"], 2);
  EXPECT_EQ(status.results[0]["sendAutomatically"], false);
  // The pending record is the newest one: 20 comes before 10.
  EXPECT_EQ(status.results[0]["pending"]["message"], "second");

  server_.answer_posts_with(503);
  // The answer is the number of records sent, here 0, and both stay. The "always" choice is kept
  // even though the sending failed, and the user's own note is scrubbed like a message.
  const auto kept = invoke(
      {"crash_send", R"({"note":"it froze at /srv/a/b.wav","screen":"check","always":true})", "crash_status", "{}"});
  ASSERT_EQ(kept.results.size(), 2u) << kept.errors;
  EXPECT_EQ(kept.results[0], 0);
  EXPECT_EQ(kept.results[1]["count"], 2);
  EXPECT_EQ(kept.results[1]["sendAutomatically"], true);
  // How many posts a failing server gets is left open; only the first one is read.
  ASSERT_FALSE(server_.posted().empty());
  EXPECT_EQ(Json::parse(server_.posted()[0].second)["note"], "it froze at <path>");

  server_.answer_posts_with(201);
  const auto sent = invoke({"crash_send", R"({"note":"","screen":"","always":false})", "crash_status", "{}"});
  ASSERT_EQ(sent.results.size(), 2u) << sent.errors;
  // Both records that the 503 held back go in this one call.
  EXPECT_EQ(sent.results[0], 2);
  EXPECT_EQ(sent.results[1]["count"], 0);

  put_record(30, "third");
  const auto dismissed = invoke({"crash_dismiss", "{}", "crash_status", "{}"});
  ASSERT_EQ(dismissed.results.size(), 2u) << dismissed.errors;
  EXPECT_TRUE(dismissed.results[0].is_null());
  EXPECT_EQ(dismissed.results[1]["count"], 0);
}

// A record kept by an older version that let a path through: the prompt's "what would be sent" is what goes.
TEST_F(ReportCommands, TheStatusShowsARecordAsItWouldBeSent) {
  fs::create_directories(data() / "Crash reports");
  std::ofstream(data() / "Crash reports" / "crash-10-7.json") << crash::crash_record_text(
      crash::CrashRecord{10, "0.0.9", "cannot open /srv/Client Ana/mix.wav now", "/srv/build/ana/x.cpp:3", false});
  // The status has to come first, because a successful send removes the record it shows.
  const auto run = invoke({"crash_status", "{}", "crash_send", R"({"note":"","screen":"","always":false})"});
  ASSERT_EQ(run.results.size(), 2u) << run.errors;
  const Json& shown = run.results[0]["pending"];
  EXPECT_EQ(shown["message"], "cannot open <path> now");
  // The line number after the source path goes with it.
  EXPECT_EQ(shown["where"], "<path>");
  EXPECT_EQ(shown["app"], "0.0.9");
  ASSERT_EQ(server_.posted().size(), 1u);
  const Json sent = Json::parse(server_.posted()[0].second);
  EXPECT_EQ(sent["message"], shown["message"]);
  EXPECT_EQ(sent["where"], shown["where"]);
}

TEST_F(ReportCommands, AServerSetToPlainHttpGetsNothingAndTheRecordsStay) {
  put_record(10, "first");
  os::Command command = test::invoke_command(
      VORN_PROGRAM, home_.path(), {"crash_send", R"({"note":"","screen":"","always":false})", "crash_status", "{}"});
  command.extra_env.emplace_back("VORN_REPORT_SERVER", "http://" + server_.authority());
  const auto run = test::run_invoke_command(command);
  ASSERT_EQ(run.results.size(), 2u) << run.errors;
  // The refusal is an answer of 0, not a failed command, so the status after it still runs.
  EXPECT_EQ(run.results[0], 0);
  EXPECT_EQ(run.results[1]["count"], 1);
  EXPECT_TRUE(server_.posted().empty());
}

TEST_F(ReportCommands, ADawReportGoesAtOnceWithoutTheAutomaticChoice) {
  const std::string report = R"({"report":{"daw":"REAPER","dawVersion":"7","route":"rpp","ok":true}})";
  const auto sent = invoke({"daw_report", report, "crash_status", "{}"});
  ASSERT_EQ(sent.results.size(), 2u) << sent.errors;
  EXPECT_EQ(sent.results[0], true);
  EXPECT_EQ(sent.results[1]["sendAutomatically"], false);
  ASSERT_EQ(server_.posted().size(), 1u);
  EXPECT_EQ(server_.posted()[0].first, "/v1/report/daw");
  // A report that is delivered leaves nothing behind, not even the folder.
  EXPECT_FALSE(fs::exists(data() / "Outbox"));

  server_.answer_posts_with(503);
  const auto kept = invoke({"daw_report", report});
  ASSERT_EQ(kept.results.size(), 1u) << kept.errors;
  EXPECT_EQ(kept.results[0], false);
  EXPECT_EQ(server_.posted().size(), 2u);
  // Counts the entries up to the end iterator: only the second report waits, as the first was
  // delivered.
  EXPECT_EQ(std::distance(fs::directory_iterator(data() / "Outbox"), fs::directory_iterator()), 1);

  // The report lacks "ok", and the error has to name the missing field.
  const auto missing = invoke({"daw_report", R"({"report":{"daw":"REAPER","dawVersion":"7","route":"rpp"}})"});
  EXPECT_NE(missing.errors.find("missing field `ok`"), std::string::npos) << missing.errors;
}

}  // namespace
}  // namespace vorn::app
