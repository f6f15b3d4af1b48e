#pragma once

// Start-up and shutdown outside the window: the version text, the application handle, the setup that runs once
// when the event loop starts (model locations, background work, the fault hook, the file given on the command
// line), the fault hook itself and the clean-up at exit.
//
// main uses them in this order:
//   1. make_app_context()                    the handle, its resource folder and the desktop opener
//   2. (the shell is built; on failure report_start_failure / report_configuration_failure give the exit code)
//   3. run_setup(app, process_arguments(argc, argv))   once, on the main thread, when the event loop starts
//   4. stop_background_work_within(app, …)   when the event loop has ended, whatever the exit code
//   5. exit_cleanup()                        whenever the program ends by its own return, a start that failed
//                                            included (and before an update installs)

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "core/base/result.hpp"

namespace vorn::app {

// Exit codes of the process.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitStartFailed = 1;            // the application couldn't be built
inline constexpr int kExitConfigurationFailed = 101;  // the built-in configuration couldn't be built

// "0.1.0 (build abcdef1)" with the first 7 characters of the source revision the build was made from, or
// "0.1.0" when the build had none (set VORN_SOURCE_REVISION for vorn_app to provide it).
std::string version_string();
// The same for a given revision identifier; white space around it doesn't count.
std::string version_string(std::string_view revision);

// Writes "Vorn failed to start: REASON" and a line end to `err`; answers kExitStartFailed.
int report_start_failure(std::ostream& err, std::string_view reason);
// Writes one line about the configuration to `err`; answers kExitConfigurationFailed.
int report_configuration_failure(std::ostream& err, std::string_view reason);

// The running program's resource folder (`resources/` beside it in a build, share/vorn-audio when installed),
// whether or not it exists.
Result<std::filesystem::path> find_resource_dir();

// The program's application handle: the resource folder (empty when the executable can't be found) and the
// desktop opener.
std::unique_ptr<AppContext> make_app_context();

// The process's arguments as text, the program's own path first.
std::vector<std::string> process_arguments(int argc, const char* const* argv);

// The model files found in `<resource_dir>/models`: tagger.onnx, beats.onnx, and the folder itself when it holds
// music.onnx, and again when it holds joins.onnx. A file that isn't there is left out.
struct ModelLocations {
  std::optional<std::filesystem::path> tagger;
  std::optional<std::filesystem::path> beats;
  std::optional<std::filesystem::path> music_dir;
  std::optional<std::filesystem::path> joins_dir;  // the folder of the join detector's network
  std::optional<std::filesystem::path> sample_classes;
};
ModelLocations find_model_locations(const std::filesystem::path& resource_dir);
// Hands the locations found to the models' settings; an absent one keeps its setting's default.
void apply_model_locations(const ModelLocations& locations);

// The last argument after the program's own path (args[0]) whose file name has the extension vornspec or
// vorncheck in any ASCII letter case, as text (invalid UTF-8 replaced by U+FFFD). Nothing checks that it exists.
std::optional<std::string> opened_file_argument(std::span<const std::string> args);
// Stores that argument, made a full path from the current folder and lexically normal, in the handle's opened-file
// slot, where `opened_file` takes it, and grants it: the user picked it by opening it with the program.
void take_command_line(AppContext& app, std::span<const std::string> args);

// Work started once at start: the models fingerprint, computed as a task so that the first scan finds it ready.
void start_background_work(AppContext& app);

// Asks every running job to stop (scans, builds, cutdowns, delivery and batch checks, watch looks), then waits for all
// background work (tasks and the work started at start) to end and ends its threads, so that nothing runs on while the
// program goes.
void stop_background_work(AppContext& app);
// The same, waiting at most `grace`: false when some work is still running then (a command stuck reading a hung
// disk), for a program that must end anyway (serve mode, stopped by a signal).
bool stop_background_work_within(AppContext& app, std::chrono::milliseconds grace);

// The setup, in order: model locations, background work, the crash reporter with its marker, record writer and
// fault hook, and the sending of waiting reports (only when the local data folder can be found), the command
// line. Nothing in it fails the start.
void run_setup(AppContext& app, std::span<const std::string> args);

// Removes the crash reporter's running marker (`running.marker` in the local data folder), so that the next
// start doesn't count this run as an unexpected exit. A data folder that can't be found is ignored.
void exit_cleanup();
// Ends the process at once with `code`, after exit_cleanup, without waiting for threads held by work that
// doesn't end and without destroying what they still use; for a stop that must not wait for ever.
[[noreturn]] void end_process_now(int code);

// ---- Faults ----

// Writes one crash record: the fault's message and where it happened. Runs on the faulting thread, possibly on
// several at once, possibly inside a signal handler.
using CrashRecordWriter = std::function<void(std::string_view message, std::string_view place)>;

// Replaces the crash record writer; the default writes nothing.
void set_crash_record_writer(CrashRecordWriter writer);

// The writer of the program's own records: one scrubbed crash record a fault in "Crash reports" of the local data
// folder (core/crash/records.hpp).
CrashRecordWriter crash_record_writer_for(const std::filesystem::path& data_folder);

// Starts the one-off sending at start, as a task: the outbox of DAW reports, then the waiting crash records, both
// only with the user's consent.
void start_report_sending(const std::filesystem::path& data_folder);

// Installs the fault hook once per process: an uncaught exception (std::terminate) and the fatal signals SIGSEGV,
// SIGABRT, SIGBUS, SIGFPE and SIGILL write a crash record through the writer, unless the faulting thread is quiet,
// and then go on to what was installed before, so the fault is still printed and the process still ends by the
// same signal.
//   terminate: message = the exception's text (std::exception::what, or a thrown string), else
//              "Vorn stopped with an error"; place = "uncaught exception".
//   signal:    message = "Vorn stopped with an error (SIGSEGV)" and the like; place = the code module and the
//              offset of the faulting instruction ("vorn-audio+0x1a2b3c"), or the signal's name when unknown.
void install_fault_hook();

// Marks the current thread quiet for its lifetime, also when a fault passes through: audio decoding holds one so
// that a fault inside a decoder library is printed but leaves no crash record.
class QuietFaults {
 public:
  QuietFaults();
  ~QuietFaults();
  QuietFaults(const QuietFaults&) = delete;
  QuietFaults& operator=(const QuietFaults&) = delete;

 private:
  bool was_quiet_;
};

// Whether the current thread is quiet.
bool faults_quiet();

}  // namespace vorn::app
