#include "app/commands/updates.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/paths.hpp"
#include "app/platform/servers.hpp"
#include "app/shell/startup.hpp"
#include "core/base/version.hpp"
#include "core/crash/records.hpp"
#include "core/json/json.hpp"
#include "core/updates/updates.hpp"

namespace vorn::updates {

inline auto json_form(json::For<UpdateInfo>) {
  using U = UpdateInfo;
  return json::record<U>("UpdateInfo", json::field("current", &U::current), json::field("latest", &U::latest),
                         json::field("notes", &U::notes), json::field("url", &U::url),
                         json::field("canInstall", &U::can_install));
}

}  // namespace vorn::updates

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

// How the download of an update goes: the bytes taken and the size the site announced (0 when it didn't).
struct UpdateProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

inline auto json_form(json::For<UpdateProgress>) {
  return json::record<UpdateProgress>("UpdateProgress", json::field("done", &UpdateProgress::done),
                                      json::field("total", &UpdateProgress::total));
}

// Stop and the installs it applies to: every install asked before it and not yet ended, whether it downloads or
// still waits behind another in-order task; an install asked after a Stop isn't stopped by it. Installs are
// numbered as they are asked and again as they start, which is the same order (the queue keeps it).
class InstallStop {
 public:
  void asked() {
    std::lock_guard lock(mutex_);
    ++asked_;
  }
  // An install starts; the flag then says whether a Stop sent since it was asked applies to it.
  void started() {
    std::lock_guard lock(mutex_);
    ++started_;
    stop_.store(started_ <= stopped_through_);
  }
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_through_ = asked_;
    if (started_ <= stopped_through_) stop_.store(true);
  }
  std::atomic<bool>& flag() { return stop_; }

 private:
  std::mutex mutex_;
  std::uint64_t asked_ = 0;
  std::uint64_t started_ = 0;
  std::uint64_t stopped_through_ = 0;
  std::atomic<bool> stop_{false};
};

InstallStop& install_stop() {
  static InstallStop stop;
  return stop;
}

// At most one progress message per step of a hundredth (or per MiB where no size is announced).
class ProgressThinning {
 public:
  bool worth_telling(std::uint64_t done, std::uint64_t total) {
    const std::uint64_t step = total > 0 ? done * 100 / total : done >> 20;
    if (step == last_) return false;
    last_ = step;
    return true;
  }

 private:
  std::uint64_t last_ = UINT64_MAX;
};

constexpr std::string_view kUpdatesFolder = "Updates";
// The answer of an install whose package waits in the desktop's installer for the user to finish it there.
constexpr std::string_view kFinishInInstaller = "finishInInstaller";

// The page's own check at start-up stays quiet without the network and hears nothing newer; the user's "Check for
// updates" (`onDemand`) is told that the site couldn't be reached rather than that nothing newer exists.
BodyResult check_for_update(Call& call) {
  const bool on_demand = VORN_TRY(arg<std::optional<bool>>(call, "onDemand")).value_or(false);
  auto info = updates::check_for_update(update_settings(), version_string(), program_version());
  if (info) return json_result(*info);
  if (on_demand) return std::unexpected(std::move(info.error()));
  updates::UpdateInfo nothing_newer;
  nothing_newer.current = version_string();
  return json_result(nothing_newer);
}

// A job that writes into the user's folders (a tag write in place, a tidy, an organise run, a build) must not have
// the program replaced under it halfway.
// Delivery checks, batch checks and watch looks write their reports, QC sheets and stamped copies into the user's
// folders too, and a live build in Pro Tools writes its session: an install that ends the program part-way leaves
// a batch whose summary reads as if it were whole, or a session half built.
bool writing_files(const AppState& state) {
  return state.moving_in_place.load() || state.build_running.load() || state.fix_running.load() ||
         state.pt_building.load() || state.build_cancel.running() > 0 || state.meta_cancel.running() > 0 ||
         state.cutdown_cancel.running() > 0 || state.delivery_cancel.running() > 0 ||
         state.batch_cancel.running() > 0 || state.watch_cancel.running() > 0;
}

BodyResult install_update(Call& call) {
  install_stop().started();
  const auto folder = VORN_TRY(app_data_dir());
  // A Stop sent while this install waited its turn: nothing is fetched.
  if (install_stop().flag().load()) return std::unexpected(cancelled());
  if (call.app && writing_files(call.app->state)) {
    return std::unexpected(message_error("Vorn is still writing files. Let that job finish, then install the update."));
  }
  // The running marker goes before the installer starts, as at a normal exit; an install that fails after that
  // puts it back, so that the rest of this run is still watched.
  const auto channel = VORN_TRY(optional_channel_arg(call, "onEvent"));
  ProgressThinning thinning;
  net::DownloadWatch watch;
  watch.stop = &install_stop().flag();
  watch.progress = [&](std::uint64_t done, std::uint64_t total) {
    if (channel && thinning.worth_telling(done, total)) channel->send(UpdateProgress{done, total});
  };
  const bool marked = fs::exists(crash::running_marker_of_this_run(folder));
  bool handed_over = false;
  auto installed = updates::install_update(
      update_settings(), program_version(), folder / kUpdatesFolder,
      [&] {
        exit_cleanup();
        handed_over = true;
      },
      watch);
  if (!installed) {
    if (handed_over && marked) (void)crash::start_crash_reporter(folder, program_version());
    return std::unexpected(installed.error());
  }
  if (*installed == updates::InstallEnd::FinishInInstaller) {
    // Nothing was replaced yet: this run goes on as it was, watched as before.
    if (handed_over && marked) (void)crash::start_crash_reporter(folder, program_version());
    return json_result(std::string(kFinishInInstaller));
  }
  // The program's files were replaced under this run: its libraries and models, loaded as they are first needed,
  // would now come from the new version. The run ends, and the window's program starts again as the new version.
  if (call.app) call.app->end_for_new_version.call();
  return null_result();
}

}  // namespace

void register_update_commands(Dispatcher& dispatcher) {
  dispatcher.add({"check_for_update", RunsOn::Task, check_for_update, {optional_arg("onDemand")}});
  dispatcher.add({"install_update", RunsOn::TaskInOrder, install_update, {optional_arg("onEvent")}, [](Call&) {
                    install_stop().asked();
                  }});
  dispatcher.add({"update_cancel", RunsOn::MainThread,
                  [](Call&) -> BodyResult {
                    install_stop().stop();
                    return null_result();
                  },
                  NoArgs{}});
}

}  // namespace vorn::app
