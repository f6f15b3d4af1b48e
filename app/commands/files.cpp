#include "app/commands/files.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/platform/opener.hpp"
#include "app/shell/web_addresses.hpp"
#include "core/base/file_names.hpp"
#include "core/base/result.hpp"
#include "core/base/text.hpp"

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoDesktop = "there is no desktop to open it on";
constexpr std::string_view kNoDrag = "Dragging into a DAW works only in the Vorn window, not in a browser.";
constexpr std::array<std::string_view, 3> kExportExtensions = {"json", "csv", "txt"};
constexpr std::string_view kSaveExportFailed = "Couldn't save the export: ";

// The site itself, or a page below it: the host has to end where the base address ends.
bool is_on_site(std::string_view url, std::string_view base) {
  return url == base || (url.starts_with(base) && url.substr(base.size()).starts_with('/'));
}

bool is_own_address(std::string_view url) {
  return is_on_site(url, kProductSite) || is_on_site(url, kMakerSite) ||
         url == "mailto:" + std::string(kSupportAddress);
}

// Runs `use` with the handle's opener (std::expected of this compiler has no and_then).
template <class F>
Result<void> with_opener(AppContext& app, F&& use) {
  if (!app.opener) return std::unexpected(message_error(std::string(kNoDesktop)));
  return use(*app.opener);
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

BodyResult opened_file(Call& call) { return json_result(call.app->opened_file.take()); }

BodyResult open_url(Call& call) {
  auto url = VORN_TRY(arg<std::string>(call, "url"));
  if (!is_own_address(url)) return std::unexpected(message_error("Only Vorn Audio's own pages open from here."));
  auto opened = with_opener(*call.app, [&](Opener& opener) { return opener.open_url(url); });
  if (!opened) return std::unexpected(message_error("Couldn't open the page: " + core_error_message(opened.error())));
  return null_result();
}

BodyResult open_file(Call& call) {
  auto text = VORN_TRY(arg<std::string>(call, "path"));
  auto path = VORN_TRY(resolve_user_path(text));
  if (!call.app->grants.allowed(path)) return std::unexpected(message_error(std::string(Grants::kNotGranted)));
  if (!opens_as_document(path)) return std::unexpected(message_error(std::string(kNotADocument)));
  auto opened = with_opener(*call.app, [&](Opener& opener) { return opener.open_path(path); });
  if (!opened) return std::unexpected(message_error("Couldn't open it: " + core_error_message(opened.error())));
  return null_result();
}

BodyResult reveal(Call& call) {
  auto text = VORN_TRY(arg<std::string>(call, "path"));
  auto path = VORN_TRY(resolve_user_path(text));
  auto shown = with_opener(*call.app, [&](Opener& opener) { return opener.reveal(path); });
  if (!shown) return std::unexpected(message_error("Couldn't show it: " + core_error_message(shown.error())));
  return null_result();
}

BodyResult export_text(Call& call) {
  auto text = VORN_TRY(arg<std::string>(call, "path"));
  auto contents = VORN_TRY(arg<std::string>(call, "contents"));
  auto target = VORN_TRY(resolve_save_path(text));

  // Checked before anything is written, so a refused export leaves the disk as it was.
  const std::string name = target.filename().native();
  const std::string extension = lower_file_extension(name);
  if (std::ranges::find(kExportExtensions, extension) == kExportExtensions.end()) {
    return std::unexpected(message_error("Exports are saved as CSV or JSON."));
  }
  VORN_TRY(refuse_read_only_target(target, kSaveExportFailed));

  if (auto saved = json::save_text(target, contents); !saved) {
    const auto* io = saved.error().as<error::Io>();
    const std::string reason = io != nullptr ? friendly_io_error(io->io) : core_error_message(saved.error());
    return std::unexpected(message_error(std::string(kSaveExportFailed) + reason));
  }
  // The program wrote it, so the page may open it next.
  call.app->grants.allow_file(target);
  return null_result();
}

// Only the name's own entry is looked at: a dangling link is still something a save would replace.
BodyResult path_taken(Call& call) {
  auto text = VORN_TRY(arg<std::string>(call, "path"));
  auto target = VORN_TRY(resolve_save_path(text));
  std::error_code ec;
  const auto status = fs::symlink_status(target, ec);
  return json_result(!ec && fs::exists(status));
}

// Runs on the main thread: in window mode that is GTK's, where a drag has to start. The channel hears
// {"dropped": bool} once when the drag ends, which is when the page lowers its guard against its own drop.
BodyResult start_drag(Call& call) {
  auto items = VORN_TRY(arg<std::vector<std::string>>(call, "items"));
  auto channel = VORN_TRY(channel_arg(call, "onEvent"));
  if (items.empty()) return null_result();
  // Said before any path is looked at, so a browser learns nothing of what is on the disk.
  if (!call.app->start_file_drag) return std::unexpected(message_error(std::string(kNoDrag)));
  std::vector<fs::path> paths;
  for (const auto& item : items) {
    auto path = VORN_TRY(resolve_user_path(item));
    if (!call.app->grants.allowed(path)) return std::unexpected(message_error(std::string(Grants::kNotGranted)));
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
      return std::unexpected(
          message_error(path_text(path.filename()) + " isn't a file; only files are dragged into a DAW."));
    }
    paths.push_back(std::move(path));
  }
  VORN_TRY(call.app->start_file_drag(std::move(paths), [channel = std::move(channel)](bool dropped) {
    channel.send_json(dropped ? R"({"dropped":true})" : R"({"dropped":false})");
  }));
  return null_result();
}

BodyResult cloud_folders(Call&) { return json_result(existing_cloud_folders(cloud_folder_places())); }

BodyResult default_destination(Call& call) {
  auto text = VORN_TRY(arg<std::string>(call, "root"));
  auto from_zip = VORN_TRY(arg<bool>(call, "fromZip"));
  auto root = VORN_TRY(resolve_user_path(text));

  // A new folder goes beside the source; an archive's contents were unpacked somewhere temporary, a root folder
  // has nothing beside it, a folder at the top of the disk has only the disk's root, where no ordinary user may make
  // a folder, and the sample project sits in Vorn's hidden data folder, where a session would be lost to the user
  // and no save is allowed; those get the Desktop.
  const fs::path beside = root.parent_path();
  if (!from_zip && root.has_relative_path() && beside != beside.root_path() && is_folder(beside) &&
      !inside_own_folders(beside)) {
    return json_result(beside);
  }
  if (auto desktop = known_folder_desktop()) return json_result(*desktop);
  if (auto home = known_folder_home()) return json_result(*home);
  return std::unexpected(message_error("Choose where to save the session."));
}

fs::path runtime_dir() {
  if (const char* set = std::getenv("XDG_RUNTIME_DIR"); set != nullptr && set[0] == '/') return set;
  return fs::path("/run/user") / std::to_string(::getuid());
}

// The service of a GNOME online-accounts mount, named "SCHEME:host=…,user=…".
std::optional<std::string_view> gvfs_service(std::string_view mount_name) {
  const std::string_view scheme = mount_name.substr(0, mount_name.find(':'));
  if (scheme == "google-drive") return "Google Drive";
  if (scheme == "onedrive") return "OneDrive";
  return std::nullopt;
}

}  // namespace

std::vector<CloudFolder> existing_cloud_folders(const std::vector<CloudFolder>& places) {
  std::vector<CloudFolder> kept;
  for (const auto& place : places) {
    if (!is_folder(place.path)) continue;
    if (std::ranges::any_of(kept, [&](const CloudFolder& k) { return k.path == place.path; })) continue;
    kept.push_back(place);
  }
  return kept;
}

std::vector<CloudFolder> cloud_folder_places() {
  std::vector<CloudFolder> places;
  if (auto home = known_folder_home()) {
    places.push_back({"Dropbox", *home / "Dropbox"});
    places.push_back({"OneDrive", *home / "OneDrive"});
    places.push_back({"Google Drive", *home / "Google Drive"});
    places.push_back({"Google Drive", *home / "GoogleDrive"});
  }
  std::error_code ec;
  for (fs::directory_iterator it(runtime_dir() / "gvfs", ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path mount = it->path();
    const auto service = gvfs_service(mount.filename().native());
    if (!service) continue;
    const fs::path my_drive = mount / "My Drive";
    places.push_back({std::string(*service), is_folder(my_drive) ? my_drive : mount});
  }
  return places;
}

void register_file_commands(Dispatcher& dispatcher) {
  dispatcher.add({"opened_file", RunsOn::MainThread, opened_file, NoArgs{}});
  dispatcher.add({"open_url", RunsOn::MainThread, open_url, {"url"}});
  dispatcher.add({"open_file", RunsOn::Task, open_file, {"path"}});
  dispatcher.add({"reveal", RunsOn::MainThread, reveal, {"path"}});
  dispatcher.add({"export_text", RunsOn::MainThread, export_text, {"path", "contents"}});
  dispatcher.add({"path_taken", RunsOn::Task, path_taken, {"path"}});
  dispatcher.add({"start_drag", RunsOn::MainThread, start_drag, {"items", "onEvent"}});
  dispatcher.add({"cloud_folders", RunsOn::MainThread, cloud_folders, NoArgs{}});
  dispatcher.add({"default_destination", RunsOn::Task, default_destination, {"root", "fromZip"}});
}

}  // namespace vorn::app
