/*
 * Plays successive runs of the program against one temporary data folder and checks the markers,
 * crash records and consent setting they leave there. start_crash_reporter writes a marker for the
 * current run and answers true when it finds one left by a run that ended without clearing it.
 * Such a marker becomes an unexpected-exit record unless a record is already waiting.
 * clear_running_marker stands for a normal exit, so the order of start, clear and start again
 * decides what the next start finds.
 */
#include "core/crash/records.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace vorn::crash {
namespace {

namespace fs = std::filesystem;

// Binary, so the text is compared byte for byte. A missing file reads as an empty string, so
// matching a non-empty text also shows that the file exists.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the text as given, without going through write_crash_record, so malformed and oddly named
// files can be set up.
void put_record(const test::TempDir& data, const std::string& name, const std::string& text) {
  fs::create_directories(data / "Crash reports");
  std::ofstream(data / "Crash reports" / name, std::ios::binary) << text;
}

TEST(CrashReporter, AMarkerLeftByTheLastRunBecomesAnUnexpectedExitRecord) {
  test::TempDir data;
  EXPECT_FALSE(start_crash_reporter(data.path(), "0.1.0"));
  EXPECT_TRUE(list_crash_reports(data.path()).empty());
  EXPECT_EQ(read_text(running_marker_of_this_run(data.path())), "0.1.0");

  // The run is killed: its marker stays, dated an hour ago (here the single marker earlier versions wrote).
  data.write("running.marker", "0.0.9-a-very-long-version-text");
  const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // Set after the write, which would otherwise stamp the file with the present time. The hour is
  // taken from the file clock because its epoch may differ from the system clock's.
  fs::last_write_time(data / "running.marker", hour_ago);
  EXPECT_TRUE(start_crash_reporter(data.path(), "0.1.0"));
  const auto records = list_crash_reports(data.path());
  ASSERT_EQ(records.size(), 1u);
  const CrashRecord& record = records[0].second;
  EXPECT_TRUE(record.unexpected_exit);
  // The version text is cut to its first 20 characters.
  EXPECT_EQ(record.app, "0.0.9-a-very-long-ve");
  EXPECT_EQ(record.where, "");
  EXPECT_EQ(records[0].first.filename().string(), "crash-" + std::to_string(record.when) + "-exit.json");
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The record is dated by the marker's last write, not by the start that found it. Five seconds
  // allow for rounding to whole seconds and for the time the test takes.
  EXPECT_NEAR(static_cast<double>(record.when), static_cast<double>(now - 3600), 5);
  EXPECT_FALSE(fs::exists(data / "running.marker"));
  EXPECT_EQ(read_text(running_marker_of_this_run(data.path())), "0.1.0");

  // A crash already waiting: the marker another killed run left goes, with no second record.
  data.write("running-4000000.marker", "0.1.0");
  EXPECT_TRUE(start_crash_reporter(data.path(), "0.1.0"));
  EXPECT_EQ(list_crash_reports(data.path()).size(), 1u);
  EXPECT_FALSE(fs::exists(data / "running-4000000.marker"));
  clear_running_marker(data.path());
  EXPECT_FALSE(fs::exists(running_marker_of_this_run(data.path())));
  // False although the earlier record hasn't been dismissed: the answer tells of a leftover
  // marker, not of waiting records.
  EXPECT_FALSE(start_crash_reporter(data.path(), "0.1.0"));
  clear_running_marker(data.path());
}

// Two runs on one data folder, the other one a child process that starts its reporter and waits: neither takes
// the other's marker for an unexpected exit, a normal exit of one leaves the other watched, and the other's
// forced end is found at the next start.
TEST(CrashReporter, ARunStillGoingIsNoUnexpectedExitAndStaysWatchedWhenAnotherEnds) {
  test::TempDir data;
  // The child writes one byte to `started` once its reporter runs. Nothing is ever written to
  // `stop`: the child blocks reading it until the test's end closes.
  int started[2];
  int stop[2];
  ASSERT_EQ(::pipe(started), 0);
  ASSERT_EQ(::pipe(stop), 0);
  // The child gets its own copy of `data`. It leaves through _exit, which runs no destructors, so
  // it can't remove the folder the test is still using.
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    // Ends by itself once the test's end of the pipe closes, should the test stop before it kills it.
    ::close(started[0]);
    ::close(stop[1]);
    (void)start_crash_reporter(data.path(), "0.0.9");
    // Sent after the reporter has started, so the child's marker is in place before the test goes
    // on.
    char c = 's';
    (void)!::write(started[1], &c, 1);
    (void)!::read(stop[0], &c, 1);
    ::_exit(0);
  }
  ::close(started[1]);
  ::close(stop[0]);
  char c = 0;
  // Blocks until the child is ready. The test closed its own write end first, so a child that dies
  // early gives end of file and a failed check instead of a hang.
  ASSERT_EQ(::read(started[0], &c, 1), 1);

  // The child's marker is there but its process is alive, so it counts neither as a leftover nor
  // as a crash.
  EXPECT_FALSE(start_crash_reporter(data.path(), "0.1.0"));
  EXPECT_TRUE(list_crash_reports(data.path()).empty());
  // Takes away this run's marker and has to leave the child's, or the kill below would go
  // unnoticed.
  clear_running_marker(data.path());
  EXPECT_FALSE(start_crash_reporter(data.path(), "0.1.0"));
  EXPECT_TRUE(list_crash_reports(data.path()).empty());

  ::kill(other, SIGKILL);
  int status = 0;
  // A signal is delivered asynchronously, so the test waits until the child has ended and been
  // reaped before starting again. SIGKILL can't be caught, so the child has no chance to clear its
  // marker.
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  EXPECT_TRUE(start_crash_reporter(data.path(), "0.1.0"));
  const auto records = list_crash_reports(data.path());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].second.unexpected_exit);
  // The child's version, not this run's 0.1.0, shows whose marker became the record.
  EXPECT_EQ(records[0].second.app, "0.0.9");
  clear_running_marker(data.path());
  ::close(started[0]);
  ::close(stop[1]);
}

// A folder under the marker's name gives neither a true answer nor a record.
TEST(CrashReporter, AMarkerThatIsAFolderCountsAsNone) {
  test::TempDir data;
  fs::create_directories(data / "running.marker");
  EXPECT_FALSE(start_crash_reporter(data.path(), "0.1.0"));
  EXPECT_TRUE(list_crash_reports(data.path()).empty());
}

TEST(CrashRecords, AWrittenRecordIsScrubbedAndNamedAfterItsProcess) {
  test::TempDir data;
  // The path has a space in a folder name and a tab after it. All of it has to become `<path>`,
  // not just the part up to the space, and the tab turns into a plain space.
  write_crash_record(data.path(), "0.1.0", "Couldn't read /srv/Songs/Big Song/kick.wav\tnow", "render.cpp:42");
  const auto records = list_crash_reports(data.path());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].second.message, "Couldn't read <path> now");
  EXPECT_EQ(records[0].second.where, "render.cpp:42");
  EXPECT_FALSE(records[0].second.unexpected_exit);
  // The name joins the record's own time and the process id, where a record made from a marker
  // ends in `-exit`.
  EXPECT_EQ(records[0].first.filename().string(),
            "crash-" + std::to_string(records[0].second.when) + "-" + std::to_string(::getpid()) + ".json");
  // One compact line, keys in order, nothing after it; no partial file is left beside it.
  const std::string text = read_text(records[0].first);
  EXPECT_TRUE(text.starts_with("{\"when\":")) << text;
  EXPECT_TRUE(text.ends_with(",\"unexpectedExit\":false}")) << text;
  // Counts whatever is in the folder, so a leftover partial file would make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(data / "Crash reports"), fs::directory_iterator()), 1);
}

// Two files are listed: `b`, an object whose absent unexpectedExit reads as false, and `c`, an
// array with the same fields by position. `a` has its time as a string and `d` has none. The other
// three hold readable text but are passed over for their names; a bare `.json` is all stem and no
// extension to std::filesystem.
TEST(CrashRecords, OnlyReadableJsonRecordsAreListedOldestFirstAndDismissed) {
  test::TempDir data;
  put_record(data, "b.json", R"({"when":20,"app":"0.1.0","message":"b","where":"x"})");
  put_record(data, "a.json", R"(["10","0.1.0","a","x",false])");
  put_record(data, "c.json", R"([5,"0.1.0","c","x",true])");
  put_record(data, "d.json", R"({"app":"0.1.0","message":"no when","where":""})");
  put_record(data, "e.JSON", R"({"when":1,"app":"","message":"upper case","where":""})");
  put_record(data, "f.json.partial", R"({"when":2,"app":"","message":"torn","where":""})");
  put_record(data, ".json", R"({"when":3,"app":"","message":"no name","where":""})");
  const auto records = list_crash_reports(data.path());
  ASSERT_EQ(records.size(), 2u);
  // Time 5 comes before 20, the reverse of the file names' order, so the sorting goes by `when`.
  EXPECT_EQ(records[0].second.message, "c");
  EXPECT_TRUE(records[0].second.unexpected_exit);
  EXPECT_EQ(records[1].second.message, "b");
  EXPECT_FALSE(records[1].second.unexpected_exit);
  // Dismissing removes the records that were listed and leaves the passed-over files where they
  // are.
  dismiss_crash_reports(data.path());
  EXPECT_TRUE(list_crash_reports(data.path()).empty());
  for (const char* kept : {"a.json", "d.json", "e.JSON", "f.json.partial", ".json"}) {
    EXPECT_TRUE(fs::exists(data / "Crash reports" / kept)) << kept;
  }
}

TEST(ReportConsent, OffUntilStoredAndWrittenThroughAPartialFile) {
  test::TempDir data;
  EXPECT_FALSE(send_crash_reports_allowed(data.path()));
  // The folder `new` doesn't exist yet, so storing the setting has to create it.
  ASSERT_TRUE(set_crash_auto_send(data / "new", ReportSettings{true}).has_value());
  EXPECT_TRUE(send_crash_reports_allowed(data / "new"));
  EXPECT_EQ(read_text(data / "new" / "reports.json"), "{\n  \"sendCrashReports\": true\n}");
  EXPECT_FALSE(fs::exists(data / "new" / "reports.partial"));
  // The number 1 isn't taken for true: consent needs a real JSON boolean, and anything else here
  // leaves sending off.
  data.write("reports.json", "{\"sendCrashReports\": 1}");
  EXPECT_FALSE(send_crash_reports_allowed(data.path()));
  // A folder where the file goes can't be replaced: the failure is told.
  fs::create_directories(data / "blocked" / "reports.json" / "x");
  EXPECT_FALSE(set_crash_auto_send(data / "blocked", ReportSettings{true}).has_value());
}

}  // namespace
}  // namespace vorn::crash
