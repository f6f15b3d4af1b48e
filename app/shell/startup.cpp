#include "app/shell/startup.hpp"

#include <dlfcn.h>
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
#include "app/store/analysis_cache.hpp"
#include "core/analysis/beats.hpp"
#include "core/analysis/music_model.hpp"
#include "core/analysis/tagger.hpp"
#include "core/base/text.hpp"
#include "core/base/version.hpp"
#include "core/edits/join_detector.hpp"
#include "core/os/shared_library.hpp"
#include "core/samples/class_model.hpp"

#ifndef VORN_SOURCE_REVISION
#define VORN_SOURCE_REVISION ""
#endif

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRevisionLength = 7;
constexpr std::string_view kRunningMarker = "running.marker";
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

void on_fatal_signal(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  if (!t_quiet && !t_recorded) {
    t_recorded = true;
    std::array<char, 96> message{};
    std::snprintf(message.data(), message.size(), "%.*s (%s)", static_cast<int>(kNoText.size()), kNoText.data(),
                  signal_name(signal));
    std::array<char, 256> place{};
    describe_place(fault_address(context), signal_name(signal), place);
    write_record(message.data(), place.data());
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

Result<fs::path> find_resource_dir() {
  auto folder = VORN_TRY(os::executable_dir());
  return folder / "resources";
}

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
  auto path = opened_file_argument(args);
  if (!path) return;
  app.grants.allow_file(fs::path(*path));
  app.opened_file.store(std::move(*path));
}

void start_background_work(AppContext& app) {
  // The same folder the scan commands name, so that they find the value this thread computes.
  fs::path models = app.resource_dir.empty() ? fs::path() : app.resource_dir / "models";
  spawn_task([models = std::move(models)] { models_fingerprint(models); });
}

void stop_background_work(AppContext& app) {
  app.state.scan_cancel.cancel();
  app.state.build_cancel.cancel();
  shut_down_tasks();
}

bool stop_background_work_within(AppContext& app, std::chrono::milliseconds grace) {
  app.state.scan_cancel.cancel();
  app.state.build_cancel.cancel();
  return shut_down_tasks_within(grace);
}

void run_setup(AppContext& app, std::span<const std::string> args) {
  apply_model_locations(find_model_locations(app.resource_dir));
  start_background_work(app);
  // Crash records are kept in the local data folder; a run without one keeps the runtime's own fault behaviour.
  if (app_data_dir()) install_fault_hook();
  take_command_line(app, args);
}

void exit_cleanup() {
  auto folder = app_data_dir();
  if (!folder) return;
  std::error_code ignored;
  fs::remove(*folder / kRunningMarker, ignored);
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
