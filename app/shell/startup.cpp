#include "app/shell/startup.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <list>
#include <mutex>
#include <ostream>
#include <thread>

#include "app/dispatch/dispatcher.hpp"
#include "app/paths.hpp"
#include "app/platform/opener.hpp"
#include "app/platform/servers.hpp"
#include "app/store/analysis_cache.hpp"
#include "core/analysis/beats.hpp"
#include "core/analysis/music_model.hpp"
#include "core/analysis/tagger.hpp"
#include "core/base/text.hpp"
#include "core/base/version.hpp"
#include "core/crash/crash.hpp"
#include "core/edits/join_detector.hpp"
#include "core/os/program_files.hpp"
#include "core/samples/class_model.hpp"

#ifndef VORN_SOURCE_REVISION
#define VORN_SOURCE_REVISION ""
#endif

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRevisionLength = 7;
constexpr std::string_view kSpecExtension = "vornspec";
constexpr std::string_view kReceiptExtension = "vorncheck";

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The file name of an argument read as a path: its last component, where separators at the end and "."
// components don't count; none for a root, an empty text or a name "..".
std::optional<std::string_view> file_name_of(std::string_view arg) {
  std::string_view rest = arg;
  for (;;) {
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.empty()) return std::nullopt;
    const auto slash = rest.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (name == ".") {
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash);
      continue;
    }
    if (name == "..") return std::nullopt;
    return name;
  }
}

// The text after the file name's last dot; none without a dot or when the only dot begins the name.
std::optional<std::string_view> extension_of(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

// ---- Faults ----

constexpr std::string_view kNoText = "Vorn stopped with an error";
constexpr std::string_view kUncaught = "uncaught exception";
constexpr std::array<int, 5> kFatalSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
// Room for the handler when the installing (main) thread's own stack has overflowed.
constexpr std::size_t kSignalStackBytes = 64 * 1024;

thread_local bool t_quiet = false;
// Set once this thread has written the record of its fault, so that the abort which ends an uncaught exception
// doesn't write a second one.
thread_local bool t_recorded = false;

// Writers are kept for the life of the process: a handler on another thread may be using the one being
// replaced.
std::mutex g_writers_mutex;
std::list<CrashRecordWriter> g_writers;
std::atomic<const CrashRecordWriter*> g_writer{nullptr};

std::terminate_handler g_previous_terminate = nullptr;
std::array<struct sigaction, kFatalSignals.size()> g_previous_actions{};
std::array<char, kSignalStackBytes> g_signal_stack{};

// A fault's record is written by a thread of its own, not in the signal handler: writing it takes the heap and
// files, and the faulting thread may be the one holding the heap's lock. The handler passes the fault through a
// pipe and waits a while for the record; a recorder that doesn't answer in time doesn't hold the fault up.
struct FaultNote {
  int signal = 0;
  std::uintptr_t address = 0;
};
constexpr int kRecordWaitMs = 5000;
std::array<int, 2> g_note_pipe{-1, -1};
std::array<int, 2> g_done_pipe{-1, -1};
std::atomic<pid_t> g_recorder_process{0};
thread_local bool t_recorder = false;

void write_record(std::string_view message, std::string_view place) {
  const CrashRecordWriter* writer = g_writer.load();
  if (writer == nullptr || !*writer) return;
  try {
    (*writer)(message, place);
  } catch (...) {
    // A writer that fails can't be reported anywhere; the fault still goes on to the previous behaviour.
  }
}

std::string exception_message(std::exception_ptr exception) {
  if (!exception) return std::string(kNoText);
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text != nullptr ? std::string(text) : std::string(kNoText);
  } catch (...) {
  }
  return std::string(kNoText);
}

[[noreturn]] void on_terminate() {
  if (!t_quiet && !t_recorded) {
    t_recorded = true;
    write_record(exception_message(std::current_exception()), kUncaught);
  }
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

const char* signal_name(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "signal";
  }
}

// The instruction that faulted, from the machine state the kernel saved.
std::uintptr_t fault_address(const void* context) {
  if (context == nullptr) return 0;
  const auto* machine = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(machine->uc_mcontext.pc);
#else
  (void)machine;
  return 0;
#endif
}

// "module+0xOFFSET": the executable or library that holds the address and the offset into it, which
// addr2line turns into a source line with the build's debug information.
void describe_place(std::uintptr_t address, const char* fallback, std::array<char, 256>& out) {
  Dl_info info{};
  if (address != 0 && ::dladdr(reinterpret_cast<void*>(address), &info) != 0 && info.dli_fname != nullptr) {
    const char* slash = std::strrchr(info.dli_fname, '/');
    const char* module = slash != nullptr ? slash + 1 : info.dli_fname;
    const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    std::snprintf(out.data(), out.size(), "%s+0x%llx", module, static_cast<unsigned long long>(address - base));
    return;
  }
  std::snprintf(out.data(), out.size(), "%s", fallback);
}

void record_fault(const FaultNote& note) {
  std::array<char, 96> message{};
  std::snprintf(message.data(), message.size(), "%.*s (%s)", static_cast<int>(kNoText.size()), kNoText.data(),
                signal_name(note.signal));
  std::array<char, 256> place{};
  describe_place(note.address, signal_name(note.signal), place);
  write_record(message.data(), place.data());
}

// The recorder's side of the pipes: a record per note, then a byte back to the handler that waits for it.
void run_fault_recorder() {
  t_recorder = true;
  FaultNote note{};
  for (;;) {
    const auto got = ::read(g_note_pipe[0], &note, sizeof note);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof note)) return;
    record_fault(note);
    const char done = 1;
    [[maybe_unused]] const auto written = ::write(g_done_pipe[1], &done, 1);
  }
}

void start_fault_recorder() {
  if (::pipe2(g_note_pipe.data(), O_CLOEXEC) != 0) return;
  if (::pipe2(g_done_pipe.data(), O_CLOEXEC) != 0) {
    ::close(g_note_pipe[0]);
    ::close(g_note_pipe[1]);
    return;
  }
  try {
    std::thread(run_fault_recorder).detach();
  } catch (...) {
    return;
  }
  g_recorder_process.store(::getpid());
}

// Hands the fault to the recorder thread and waits a while for its record. Only calls that are safe in a
// signal handler are made here: the faulting thread may hold the heap's or the loader's lock.
void note_fault(int signal, std::uintptr_t address) {
  const FaultNote note{signal, address};
  // A fault of the recorder itself, while writing a record, would wait for itself.
  if (t_recorder) return;
  if (g_recorder_process.load() != ::getpid()) {
    // A child forked after start-up has no recorder; it is alone, so the record is written here.
    record_fault(note);
    return;
  }
  if (::write(g_note_pipe[1], &note, sizeof note) != static_cast<ssize_t>(sizeof note)) return;
  pollfd done{g_done_pipe[0], POLLIN, 0};
  while (::poll(&done, 1, kRecordWaitMs) < 0 && errno == EINTR) {
  }
  if (done.revents & POLLIN) {
    char byte = 0;
    [[maybe_unused]] const auto got = ::read(g_done_pipe[0], &byte, 1);
  }
}

void on_fatal_signal(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  if (!t_quiet && !t_recorded) {
    t_recorded = true;
    note_fault(signal, fault_address(context));
  }

  struct sigaction previous {};
  previous.sa_handler = SIG_DFL;
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    if (kFatalSignals[i] == signal) previous = g_previous_actions[i];
  }
  // An ignored fault can't be passed over: returning would run the faulting instruction again for ever.
  if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) previous.sa_handler = SIG_DFL;
  ::sigaction(signal, &previous, nullptr);
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction != nullptr) previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL) {
    previous.sa_handler(signal);
  } else if (info == nullptr || info->si_code <= 0) {
    // Sent (abort, raise, kill) rather than raised by the faulting instruction: send it again; it is blocked
    // while this handler runs and ends the process as soon as the handler returns.
    ::raise(signal);
  }
  // A fault raised by an instruction happens again on return, now under the previous behaviour.
  errno = saved_errno;
}

void install_once() {
  start_fault_recorder();
  stack_t stack{};
  stack.ss_sp = g_signal_stack.data();
  stack.ss_size = g_signal_stack.size();
  ::sigaltstack(&stack, nullptr);

  g_previous_terminate = std::set_terminate(on_terminate);
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(kFatalSignals[i], &action, &g_previous_actions[i]);
  }
}

}  // namespace

std::string version_string() { return version_string(VORN_SOURCE_REVISION); }

std::string version_string(std::string_view revision) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = revision.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::string(program_version());
  const auto last = revision.find_last_not_of(kSpace);
  const std::string_view trimmed = revision.substr(first, last - first + 1);
  return std::string(program_version()) + " (build " + std::string(trimmed.substr(0, kRevisionLength)) + ")";
}

int report_start_failure(std::ostream& err, std::string_view reason) {
  err << "Vorn failed to start: " << reason << "\n";
  err.flush();
  return kExitStartFailed;
}

int report_configuration_failure(std::ostream& err, std::string_view reason) {
  err << "Vorn couldn't build its configuration: " << reason << "\n";
  err.flush();
  return kExitConfigurationFailed;
}

Result<fs::path> find_resource_dir() { return VORN_TRY(os::program_files()).resources; }

std::unique_ptr<AppContext> make_app_context() {
  auto app = std::make_unique<AppContext>();
  if (auto dir = find_resource_dir()) app->resource_dir = std::move(*dir);
  app->opener = std::make_unique<SystemOpener>();
  return app;
}

std::vector<std::string> process_arguments(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return args;
}

ModelLocations find_model_locations(const fs::path& resource_dir) {
  ModelLocations found;
  if (resource_dir.empty()) return found;
  const fs::path models = resource_dir / "models";
  std::error_code ec;
  if (fs::exists(models / "tagger.onnx", ec)) found.tagger = models / "tagger.onnx";
  if (fs::exists(models / "beats.onnx", ec)) found.beats = models / "beats.onnx";
  if (fs::exists(models / "music.onnx", ec)) found.music_dir = models;
  if (fs::exists(models / "joins.onnx", ec)) found.joins_dir = models;
  if (fs::exists(models / samples::kSoundClassModelFile, ec))
    found.sample_classes = models / samples::kSoundClassModelFile;
  return found;
}

void apply_model_locations(const ModelLocations& locations) {
  if (locations.tagger) analysis::set_tagger_model_path(*locations.tagger);
  if (locations.beats) analysis::set_beats_model_path(*locations.beats);
  if (locations.music_dir) analysis::set_music_model_dir(*locations.music_dir);
  if (locations.joins_dir) edits::set_join_detector_dir(*locations.joins_dir);
  if (locations.sample_classes) samples::set_sound_class_model_path(*locations.sample_classes);
}

std::optional<std::string> opened_file_argument(std::span<const std::string> args) {
  std::optional<std::string> taken;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const auto name = file_name_of(args[i]);
    const auto extension = name ? extension_of(*name) : std::nullopt;
    // Both wanted extensions are ASCII, so an extension that isn't valid text can never match.
    if (extension && (equal_ignoring_ascii_case(*extension, kSpecExtension) ||
                      equal_ignoring_ascii_case(*extension, kReceiptExtension))) {
      taken = utf8_lossy(args[i]);
    }
  }
  return taken;
}

void take_command_line(AppContext& app, std::span<const std::string> args) {
  auto given = opened_file_argument(args);
  if (!given) return;
  // A name typed in a terminal is from the folder the program started in; the page opens full paths only.
  std::error_code ec;
  fs::path path = fs::absolute(fs::path(*given), ec);
  if (ec) path = fs::path(*given);
  path = path.lexically_normal();
  app.grants.allow_file(path);
  app.opened_file.store(path.string());
}

void start_background_work(AppContext& app) {
  // The same folder the scan commands name, so that they find the value this thread computes.
  fs::path models = app.resource_dir.empty() ? fs::path() : app.resource_dir / "models";
  spawn_task([models = std::move(models)] { models_fingerprint(models); });
}

namespace {

// Every family of long work a Stop can reach: a job left running would keep the process alive after its window
// has gone, with nothing left to stop it by.
void stop_every_job(AppState& state) {
  state.scan_cancel.cancel();
  state.build_cancel.cancel();
  state.meta_cancel.cancel();
  state.cutdown_cancel.cancel();
  state.delivery_cancel.cancel();
  state.batch_cancel.cancel();
  state.watch_cancel.cancel();
}

}  // namespace

void stop_background_work(AppContext& app) {
  stop_every_job(app.state);
  shut_down_tasks();
}

bool stop_background_work_within(AppContext& app, std::chrono::milliseconds grace) {
  stop_every_job(app.state);
  return shut_down_tasks_within(grace);
}

void run_setup(AppContext& app, std::span<const std::string> args) {
  apply_model_locations(find_model_locations(app.resource_dir));
  start_background_work(app);
  // Crash records are kept in the local data folder; a run without one keeps the runtime's own fault behaviour.
  if (const auto folder = app_data_dir()) {
    // Before the hook: the last run's marker is read before this run's replaces it.
    crash::start_crash_reporter(*folder, program_version());
    set_crash_record_writer(crash_record_writer_for(*folder));
    install_fault_hook();
    start_report_sending(*folder);
  }
  take_command_line(app, args);
}

void exit_cleanup() {
  auto folder = app_data_dir();
  if (!folder) return;
  crash::clear_running_marker(*folder);
}

CrashRecordWriter crash_record_writer_for(const fs::path& data_folder) {
  return [data_folder](std::string_view message, std::string_view place) {
    crash::write_crash_record(data_folder, program_version(), message, place);
  };
}

void start_report_sending(const fs::path& data_folder) {
  spawn_task([data_folder] {
    const auto client = crash::https_report_client(report_server_base(), server_https_options());
    // The outbox holds only answers the user chose to send; crash records wait for the automatic choice.
    (void)crash::send_outbox(data_folder, *client);
    if (crash::send_crash_reports_allowed(data_folder)) {
      (void)crash::send_crash_reports(data_folder, system_facts(), "", "", *client);
    }
  });
}

void end_process_now(int code) {
  exit_cleanup();
  std::fflush(nullptr);
  std::_Exit(code);
}

void set_crash_record_writer(CrashRecordWriter writer) {
  std::lock_guard lock(g_writers_mutex);
  g_writers.push_back(std::move(writer));
  g_writer.store(&g_writers.back());
}

void install_fault_hook() {
  static std::once_flag once;
  std::call_once(once, install_once);
}

QuietFaults::QuietFaults() : was_quiet_(std::exchange(t_quiet, true)) {}
QuietFaults::~QuietFaults() { t_quiet = was_quiet_; }

bool faults_quiet() { return t_quiet; }

}  // namespace vorn::app
