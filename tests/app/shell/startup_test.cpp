/*
 * Checks how the program starts, stops and fails: its version and usage text, the model files it
 * finds, the file named on its command line, the stopping of background jobs, and the records left
 * by a crash. Tests that end a process run in a child through EXPECT_EXIT, which hands back only
 * an exit status and stderr. The crash tests therefore have the child set a record writer, install
 * the hook and then fail, in that order, while the parent reads the record from a file. Command
 * line tests pass the path through AppContext, where a command later picks it up.
 */
#include "app/shell/startup.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/commands/files.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "core/base/version.hpp"
#include "core/crash/records.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/invoke_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using test::AppFolders;
using test::call_and_wait;
using test::slurp;
using test::TempDir;

// White space is trimmed before the cut to seven characters, so " 612c5f2\n" still gives 612c5f2.
// A shorter revision is shown whole, and one that is blank after trimming drops the bracket
// altogether.
TEST(VersionString, IsTheVersionAndTheFirstSevenCharactersOfTheRevision) {
  const struct {
    std::string revision;
    std::string text;
  } cases[] = {
      {"612c5f20be9c15e3a1b2", "0.1.0 (build 612c5f2)"},
      {" 612c5f2\n", "0.1.0 (build 612c5f2)"},
      {"abc", "0.1.0 (build abc)"},
      {"", "0.1.0"},
      {" \t\n", "0.1.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(version_string(c.revision), c.text) << c.revision;
  EXPECT_EQ(program_version(), "0.1.0");
  // Called without a revision, the text after the version depends on the build, so only its start
  // can be checked.
  EXPECT_TRUE(version_string().starts_with("0.1.0"));
}

TEST(StartFailures, WriteOneLineAndGiveTheirExitCodes) {
  std::ostringstream err;
  EXPECT_EQ(report_start_failure(err, "no display"), 1);
  EXPECT_EQ(err.str(), "Vorn failed to start: no display\n");

  std::ostringstream config;
  EXPECT_EQ(report_configuration_failure(config, "bad window size"), 101);
  // The first line end is also the last character, so there is exactly one line. For an empty text
  // both sides would be npos and agree; the next check is the one that catches that.
  EXPECT_EQ(config.str().find('\n'), config.str().size() - 1);
  EXPECT_NE(config.str().find("bad window size"), std::string::npos);
}

TEST(CommandLine, HelpSaysHowToUseTheProgramAndStartsNothing) {
  const TempDir home;
  for (const char* asked : {"--help", "-h"}) {
    SCOPED_TRACE(asked);
    os::Command command;
    command.program = VORN_PROGRAM;
    command.args = {asked};
    // A display that can't be reached: a start would serve the page and wait instead of answering.
    command.extra_env = {{"HOME", home.path().string()},
                         {"XDG_DATA_HOME", (home.path() / "share").string()},
                         {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                         {"XDG_CACHE_HOME", (home.path() / "cache").string()},
                         {"DISPLAY", ""}};
    // The program runs under timeout, which kills it after 20 s, so a start that waits instead of
    // answering fails the status check and doesn't hang the test. The command above is never run
    // itself; it only carries the program and the environment over.
    auto bounded = os::system_command("timeout");
    ASSERT_TRUE(bounded.has_value());
    bounded->args = {"-s", "KILL", "20", command.program.string(), asked};
    bounded->extra_env = command.extra_env;
    const auto ran = os::run_capture(*bounded);
    ASSERT_TRUE(ran.has_value());
    EXPECT_EQ(ran->status.code, 0);
    EXPECT_TRUE(ran->stdout_bytes.starts_with("usage: vorn-audio")) << ran->stdout_bytes;
    EXPECT_NE(ran->stdout_bytes.find("invoke NAME JSON"), std::string::npos);
    EXPECT_EQ(ran->stderr_bytes, "");
  }
  // Nothing was started, so nothing of a run was kept: no data folder, no crash marker.
  EXPECT_FALSE(fs::exists(home.path() / "share"));
}

TEST(ResourceFolder, IsBesideTheExecutable) {
  const auto app = make_app_context();
  // The context is made inside the test's own process, so /proc/self/exe is the test executable
  // here and not vorn-audio.
  EXPECT_EQ(app->resource_dir, fs::read_symlink("/proc/self/exe").parent_path() / "resources");
  EXPECT_NE(app->opener, nullptr);
}

TEST(ModelLocations, AreTheModelFilesThatExist) {
  const struct {
    std::vector<std::string> files;
    // Only sample_classes has a default, so rows that stop after four flags expect none.
    bool tagger, beats, music, joins, sample_classes = false;
  } cases[] = {
      {{"tagger.onnx", "beats.onnx", "music.onnx"}, true, true, true, false},
      {{"tagger.onnx", "beats.onnx"}, true, true, false, false},
      {{"music.onnx", "music.json"}, false, false, true, false},
      {{"beats.onnx", "joins.onnx", "joins_meta.json"}, false, true, false, true},
      {{"tagger.onnx", "sample_classes.json"}, true, false, false, false, true},
      {{"other.onnx", "sample_classes.jsonl"}, false, false, false, false},
      {{}, false, false, false, false},
  };
  for (const auto& c : cases) {
    TempDir resources;
    const fs::path models = resources / "models";
    fs::create_directories(models);
    // The content is no real model: the lookup goes by file name alone, and nothing is loaded
    // here.
    for (const auto& name : c.files) resources.write("models/" + name, "model");
    const auto found = find_model_locations(resources.path());
    const std::string shown = ::testing::PrintToString(c.files);
    // The tagger, the beats model and the sample classes are given as files, music and joins as
    // the folder that holds them. "sample_classes.jsonl" shows that the whole name has to match,
    // not just its beginning.
    EXPECT_EQ(found.tagger, c.tagger ? std::optional(models / "tagger.onnx") : std::nullopt) << shown;
    EXPECT_EQ(found.beats, c.beats ? std::optional(models / "beats.onnx") : std::nullopt) << shown;
    EXPECT_EQ(found.music_dir, c.music ? std::optional(models) : std::nullopt) << shown;
    EXPECT_EQ(found.joins_dir, c.joins ? std::optional(models) : std::nullopt) << shown;
    EXPECT_EQ(found.sample_classes, c.sample_classes ? std::optional(models / "sample_classes.json") : std::nullopt)
        << shown;
  }
  // An empty resource path has to find nothing at all, whatever the current folder holds.
  const auto none = find_model_locations({});
  EXPECT_FALSE(none.tagger || none.beats || none.music_dir || none.joins_dir || none.sample_classes);
}

// The last argument with a matching extension wins, even when others follow it, and capitals in
// the extension don't matter. A trailing "/" or "/." still names the file, but "/.." names its
// parent and is refused, as is a name that is nothing but the extension. The first element is the
// program itself and is never taken, so {"/opt/Show.vornspec"} gives nothing.
TEST(CommandLine, TakesTheLastSpecOrReceiptArgument) {
  const std::string program = "/usr/bin/vorn-audio";
  const struct {
    std::vector<std::string> args;
    // The path as it was typed: a relative one stays relative at this stage and is made full by
    // take_command_line. A byte that isn't valid UTF-8, such as \xff, comes back as the
    // replacement character, ef bf bd.
    std::optional<std::string> taken;
  } cases[] = {
      {{program, "/home/ana/Shows/Show.VORNSPEC"}, "/home/ana/Shows/Show.VORNSPEC"},
      {{program, "/home/ana/Delivery.vorncheck", "/home/ana/Show.vornspec"}, "/home/ana/Show.vornspec"},
      {{program, "/home/ana/Show.vornspec", "/home/ana/notes.txt"}, "/home/ana/Show.vornspec"},
      {{program, "relative/Check.VornCheck"}, "relative/Check.VornCheck"},
      {{program, "/home/ana/Show.vornspec/"}, "/home/ana/Show.vornspec/"},
      {{program, "/home/ana/Show.vornspec/."}, "/home/ana/Show.vornspec/."},
      {{program, std::string("/home/ana/\xff.vornspec")}, "/home/ana/\xef\xbf\xbd.vornspec"},
      {{program, "/home/ana/.vornspec"}, std::nullopt},
      {{program, ".vorncheck"}, std::nullopt},
      {{program, "/home/ana/Show.vornspec.txt"}, std::nullopt},
      {{program, "/home/ana/Show.vornspec.json"}, std::nullopt},
      {{program, "/home/ana/Show.vornspec/.."}, std::nullopt},
      {{program, "/home/ana/vornspec"}, std::nullopt},
      {{program, "/home/ana/Show.vornspec "}, std::nullopt},
      {{program, "--serve"}, std::nullopt},
      {{program, "/"}, std::nullopt},
      {{program}, std::nullopt},
      {{"/opt/Show.vornspec"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(opened_file_argument(c.args), c.taken) << ::testing::PrintToString(c.args);
  }
}

TEST(CommandLine, OpenedFileAnswersTheArgumentOnceThenNull) {
  AppContext app;
  Dispatcher dispatcher;
  register_file_commands(dispatcher);
  const std::vector<std::string> args = {"/usr/bin/vorn-audio", "/srv/in/Show.VORNSPEC"};
  // Does two things: keeps the path for the opened_file command and grants access to it.
  take_command_line(app, args);

  // The answer is JSON text, so the path comes with its quotes. This first call empties what was
  // kept, which is why the later ones give null.
  EXPECT_EQ(call_and_wait(dispatcher, app, "opened_file", "{}").json, "\"/srv/in/Show.VORNSPEC\"");
  EXPECT_EQ(call_and_wait(dispatcher, app, "opened_file", "{}").json, "null");
  EXPECT_EQ(call_and_wait(dispatcher, app, "opened_file", "{}").json, "null");
  // Checked after the path was handed out: the grant outlasts it, so the file can still be opened.
  EXPECT_TRUE(app.grants.allowed("/srv/in/Show.VORNSPEC"));
}

// `vorn-audio brief.vornspec` typed in a terminal names the file from the folder the program started in; the page
// opens full paths only.
TEST(CommandLine, ARelativeArgumentIsKeptAsTheFullPathFromTheStartingFolder) {
  struct Case {
    std::string given;
    fs::path kept;
  };
  // The dots are resolved in the text of the path, since none of these folders has to exist:
  // "briefs/../in/./Show.vorncheck" becomes "in/Show.vorncheck" below the current folder.
  const std::vector<Case> cases = {
      {"Show.vornspec", fs::current_path() / "Show.vornspec"},
      {"briefs/../in/./Show.vorncheck", fs::current_path() / "in" / "Show.vorncheck"},
      {"/srv/in/../Show.vornspec", "/srv/Show.vornspec"},
  };
  for (const auto& c : cases) {
    AppContext app;
    const std::vector<std::string> args = {"vorn-audio", c.given};
    take_command_line(app, args);
    EXPECT_EQ(app.opened_file.take(), std::optional(c.kept.string())) << c.given;
    // The grant is for the full path, the same one that opened_file gives out.
    EXPECT_TRUE(app.grants.allowed(c.kept)) << c.given;
  }
}

TEST(CommandLine, WithoutASpecOpenedFileAnswersNull) {
  AppContext app;
  Dispatcher dispatcher;
  register_file_commands(dispatcher);
  const std::vector<std::string> args = {"/usr/bin/vorn-audio", "/srv/in/mix.wav"};
  take_command_line(app, args);
  const Answer answer = call_and_wait(dispatcher, app, "opened_file", "{}");
  // Having no file is a normal answer, not an error.
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, "null");
}

// Starts one job of each family, each holding its flag until it is raised, then stops the background work, and
// ends the process with 0 when every job saw its flag raised in time.
[[noreturn]] void stop_a_job_of_every_family() {
  AppContext app;
  std::atomic<int> stopped{0};
  // A new cancel family has to be added here to be covered; the expected count below follows from
  // the size of this table.
  const std::pair<CancelFamily*, const char*> families[] = {
      {&app.state.delivery_cancel, "check"}, {&app.state.batch_cancel, "batch"},
      {&app.state.watch_cancel, "watch"},    {&app.state.cutdown_cancel, "cutdown_run"},
      {&app.state.scan_cancel, "scan"},      {&app.state.meta_cancel, "meta"}};
  for (const auto& [family, kind] : families) {
    // Each job holds its own handle to the flag, while stopped is shared by reference.
    spawn_task([&stopped, flag = family->start(kind)] {
      // Gives up after 3000 waits of 10 ms, about 30 s. That is longer than the 10 s of grace, so
      // a job that is never told to stop makes the stop below run out of time.
      for (int i = 0; i < 3000 && !flag->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (flag->load()) ++stopped;
    });
  }
  const bool ended = stop_background_work_within(app, std::chrono::seconds(10));
  // Success needs both the stop to end in time and all six jobs to have seen their flag. std::exit
  // doesn't destroy the locals, so a job still running doesn't lose app or stopped.
  std::exit(ended && stopped.load() == static_cast<int>(std::size(families)) ? 0 : 1);
}

// Closing the window must not leave the process running on, hidden, under a check or a cutdown nobody can stop
// any more: every family of jobs is told to stop, so all of them end well within the grace.
TEST(StopBackgroundWork, AsksEveryKindOfJobToStop) {
  // The child starts threads, so it is run as a new process instead of a bare fork of this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(stop_a_job_of_every_family(), ::testing::ExitedWithCode(0), "");
}

TEST(ExitCleanup, RemovesThisRunsMarkerOnly) {
  AppFolders folders;
  const fs::path data = folders.local_folder();
  fs::create_directories(data);
  (void)crash::start_crash_reporter(data, "0.1.0");
  const fs::path marker = crash::running_marker_of_this_run(data);
  // Makes sure the marker was there, or its absence after the cleanup would prove nothing.
  ASSERT_TRUE(fs::exists(marker));
  // Another run's marker, and the single marker of an earlier version, belong to runs of their own.
  const fs::path other_run = data / "running-1.marker";
  const fs::path earlier = data / "running.marker";
  const fs::path other = data / "settings.json";
  // Written after the reporter has started, so what becomes of these files is the work of
  // exit_cleanup alone.
  std::ofstream(other_run) << "0.1.0";
  std::ofstream(earlier) << "0.0.9";
  std::ofstream(other) << "{}";

  exit_cleanup();
  EXPECT_FALSE(fs::exists(marker));
  for (const auto& kept : {other_run, earlier, other}) EXPECT_TRUE(fs::exists(kept)) << kept;
  exit_cleanup();  // nothing left to remove is no failure
  EXPECT_TRUE(fs::exists(other));
}

TEST(ExitCleanup, WithoutADataFolderDoesNothing) {
  AppFolders folders;
  // With neither variable naming a folder there is no data folder to clean, and the last check
  // shows that the cleanup doesn't create one either.
  for (const char* name : {"HOME", "XDG_DATA_HOME"}) folders.set(name, {});
  exit_cleanup();
  EXPECT_FALSE(fs::exists(folders.local_folder()));
}

// ---- Faults ----

// Writes each record as "message|place" and a line end to a file: the test's process is forked for each fault,
// so the file is how the record comes back.
void record_faults_to(const fs::path& file) {
  // The file is captured by value because the writer is kept and called long after this function
  // has returned.
  set_crash_record_writer([file](std::string_view message, std::string_view place) {
    const std::string line = std::string(message) + "|" + std::string(place) + "\n";
    // Plain open and write leave nothing in a buffer that would be lost when the process dies.
    // O_APPEND keeps earlier records, so a second one for the same fault would show.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
    ::close(fd);
  });
}

// One kind for each way of getting a message: a std::exception gives what(), a std::string gives
// itself, and the int has no text, so a fixed sentence stands in its record.
[[noreturn]] void throw_value(int kind) {
  if (kind == 0) throw std::runtime_error("the mix bus has no output");
  if (kind == 1) throw std::string("a thrown text");
  throw 42;
}

// An exception that leaves a noexcept function ends in std::terminate, as one that leaves a thread does.
void uncaught(int kind) noexcept { throw_value(kind); }

// The address is volatile so that the compiler can't see a constant null and drop the store or
// turn it into a trap, which could raise a different signal than SIGSEGV.
void write_through_null() {
  volatile std::uintptr_t address = 0;
  *reinterpret_cast<volatile int*>(address) = 1;
}

class FaultHook : public ::testing::Test {
 protected:
  // In the "fast" style the child is a fork of this very test and shares file_ with the parent.
  // The "threadsafe" style would build the fixture again in a new process, whose TempDir need not
  // be the folder read here.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
  // "(none)" tells a writer that was never called, or couldn't open its file, from one that wrote
  // an empty record.
  std::string records() const { return fs::exists(file_) ? slurp(file_) : std::string("(none)"); }

  // Declared before file_, whose initialiser uses it; members are initialised in this order.
  TempDir dir_;
  fs::path file_ = dir_ / "records.txt";
};

TEST_F(FaultHook, AnUncaughtExceptionIsRecordedThenPrintedAsBefore) {
  const struct {
    int kind;
    std::string record;
  } cases[] = {
      {0, "the mix bus has no output|uncaught exception\n"},
      {1, "a thrown text|uncaught exception\n"},
      {2, "Vorn stopped with an error|uncaught exception\n"},
  };
  for (const auto& c : cases) {
    // The writer appends, so the record of the previous case has to go first.
    fs::remove(file_);
    // Writer and hook are set inside the statement, so only the child has them and the test
    // process keeps its own handlers. The expected stderr text is the C++ runtime's own, which
    // shows that the earlier terminate handler still runs after the record.
    EXPECT_EXIT(
        {
          record_faults_to(file_);
          install_fault_hook();
          uncaught(c.kind);
        },
        ::testing::KilledBySignal(SIGABRT), "terminate called after throwing");
    EXPECT_EQ(records(), c.record);
  }
}

TEST_F(FaultHook, AFatalSignalIsRecordedAndStillEndsTheProcess) {
  const struct {
    int signal;
    std::string name;
  } cases[] = {{SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"}, {SIGABRT, "SIGABRT"}};
  for (const auto& [signal, name] : cases) {
    fs::remove(file_);
    EXPECT_EXIT(
        {
          record_faults_to(file_);
          install_fault_hook();
          ::raise(signal);
        },
        ::testing::KilledBySignal(signal), "");
    // The child has to die by the very signal that was raised, so handling it may not turn the
    // death into a normal exit. The place after the bar is left open, since raise() faults inside
    // a library.
    const std::string text = records();
    EXPECT_TRUE(text.starts_with("Vorn stopped with an error (" + name + ")|")) << text;
    // One line end means one record, even if ending the process passes through the handler again.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
}

TEST_F(FaultHook, AFaultingInstructionIsPlacedInItsModule) {
  EXPECT_EXIT(
      {
        record_faults_to(file_);
        install_fault_hook();
        write_through_null();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  // A real faulting instruction, unlike raise(), lies in the test executable, so the place is its
  // file name and an offset. Renaming the test target means changing this text.
  const std::string text = records();
  EXPECT_TRUE(text.starts_with("Vorn stopped with an error (SIGSEGV)|vorn_app_tests+0x")) << text;
}

// quiet is still in scope when the child dies, so its destructor has no part in this. Both ways to
// die are tried, a signal and an uncaught exception, and the second still prints its message to
// stderr although no record is kept.
TEST_F(FaultHook, AQuietThreadLeavesNoRecordButStillDies) {
  EXPECT_EXIT(
      {
        record_faults_to(file_);
        install_fault_hook();
        QuietFaults quiet;
        ::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EQ(records(), "(none)");

  EXPECT_EXIT(
      {
        record_faults_to(file_);
        install_fault_hook();
        QuietFaults quiet;
        uncaught(0);
      },
      ::testing::KilledBySignal(SIGABRT), "the mix bus has no output");
  EXPECT_EQ(records(), "(none)");
}

// The faulting thread may hold a lock the writing of a record needs (the heap's, most often): the record is
// then written beside it, never by the handler on the faulting thread, which would wait for itself.
TEST_F(FaultHook, AFaultWhileHoldingWhatTheWriterNeedsIsStillRecorded) {
  EXPECT_EXIT(
      {
        static std::atomic<std::thread::id> holder{};
        set_crash_record_writer([file = file_](std::string_view message, std::string_view place) {
          // Stands for a lock the faulting thread holds: its owner can't take it again.
          if (holder.load() == std::this_thread::get_id()) return;
          // Reached only on a thread other than the one that raised the signal.
          const std::string line = std::string(message) + "|" + std::string(place) + "\n";
          const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
          if (fd < 0) return;
          [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
          ::close(fd);
        });
        install_fault_hook();
        holder.store(std::this_thread::get_id());
        ::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  // A handler calling the writer on the faulting thread would hit the early return and leave no
  // file, so records() would give "(none)" and fail here.
  EXPECT_TRUE(records().starts_with("Vorn stopped with an error (SIGSEGV)|")) << records();
}

// Uses only write and _exit, which may be called in a signal handler. The size leaves out the
// closing zero, 10 - 1 = 9 bytes, and exit code 7 tells this ending from a death by signal.
void previous_handler(int) {
  const char line[] = "previous\n";
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line, sizeof line - 1);
  ::_exit(7);
}

// The handler has to be in place before install_fault_hook, which can only pass the signal on to
// one it finds there.
TEST_F(FaultHook, AHandlerInstalledBeforeRunsAfterTheRecord) {
  EXPECT_EXIT(
      {
        ::signal(SIGFPE, previous_handler);
        record_faults_to(file_);
        install_fault_hook();
        ::raise(SIGFPE);
      },
      ::testing::ExitedWithCode(7), "previous");
  EXPECT_TRUE(records().starts_with("Vorn stopped with an error (SIGFPE)|")) << records();
}

TEST(QuietFaults, LastsForItsScopeAndNestsAndSurvivesAnExceptionPassingThrough) {
  EXPECT_FALSE(faults_quiet());
  {
    QuietFaults outer;
    {
      QuietFaults inner;
      EXPECT_TRUE(faults_quiet());
    }
    // The end of the inner scope must not end the outer one; a plain flag cleared by each
    // destructor would fail here.
    EXPECT_TRUE(faults_quiet());
  }
  EXPECT_FALSE(faults_quiet());
  try {
    QuietFaults quiet;
    // Unwinding destroys quiet before the catch block is entered, so the thread is no longer quiet
    // afterwards.
    throw std::runtime_error("decoder fault");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(faults_quiet());
}

}  // namespace
}  // namespace vorn::app
