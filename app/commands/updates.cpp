#include "app/commands/updates.hpp"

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

constexpr std::string_view kUpdatesFolder = "Updates";

BodyResult check_for_update(Call&) {
  return json_result(updates::check_for_update(update_settings(), version_string(), program_version()));
}

// A job that writes into the user's folders (a tag write in place, a tidy, an organise run, a build) must not have
// the program replaced under it halfway.
bool writing_files(const AppState& state) {
  return state.moving_in_place.load() || state.build_running.load() || state.fix_running.load() ||
         state.build_cancel.running() > 0 || state.cutdown_cancel.running() > 0;
}

BodyResult install_update(Call& call) {
  const auto folder = VORN_TRY(app_data_dir());
  if (call.app && writing_files(call.app->state)) {
    return std::unexpected(message_error("Vorn is still writing files. Let that job finish, then install the update."));
  }
  // The running marker goes before the installer starts, as at a normal exit; an install that fails after that
  // puts it back, so that the rest of this run is still watched.
  const bool marked = fs::exists(folder / crash::kRunningMarker);
  bool handed_over = false;
  auto installed = updates::install_update(update_settings(), program_version(), folder / kUpdatesFolder, [&] {
    exit_cleanup();
    handed_over = true;
  });
  if (!installed) {
    if (handed_over && marked) (void)crash::start_crash_reporter(folder, program_version());
    return std::unexpected(installed.error());
  }
  return null_result();
}

}  // namespace

void register_update_commands(Dispatcher& dispatcher) {
  dispatcher.add({"check_for_update", RunsOn::Task, check_for_update, NoArgs{}});
  dispatcher.add({"install_update", RunsOn::TaskInOrder, install_update, NoArgs{}});
}

}  // namespace vorn::app
