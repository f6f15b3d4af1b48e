#include "app/paths.hpp"

#include <algorithm>
#include <cstdlib>
#include <expected>
#include <string>
#include <system_error>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/cutdown/notes_store.hpp"
#include "core/cutdown/screen_memory.hpp"
#include "core/edits/choice_history.hpp"
#include "core/os/disk.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoDataFolder = "Vorn couldn't find its data folder.";
constexpr std::string_view kNoCacheFolder = "Vorn's cache folder isn't available.";
constexpr std::string_view kNotFullToOpen = "That location isn't a full path Vorn can open.";
constexpr std::string_view kNotFound =
    "That folder or file can't be found. It may have been moved or the drive disconnected.";
constexpr std::string_view kNotFullToSave = "That location isn't a full path Vorn can save to.";
constexpr std::string_view kReadOnlyTarget =
    "that file is read-only, so Vorn won't replace it. Make it writable first, or save under another name.";
constexpr std::string_view kOwnFolder = "That folder holds Vorn's own files. Choose another place to save.";
constexpr std::string_view kFolderNotFound =
    "That folder can't be found. It may have been moved or the drive disconnected.";
// The desktop's list of user folders is a few lines; anything near this is not one.
constexpr std::uint64_t kMostUserDirsBytes = 1 << 20;

// An environment variable that names a full path; an unset, empty or relative value counts as unset, as the XDG
// base-directory rules ask.
std::optional<fs::path> full_path_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_full_path(value)) return std::nullopt;
  return fs::path(value);
}

// One of the XDG base folders: the variable when it names a full path, else the default below the home folder.
// The error is the reason, in words.
std::expected<fs::path, std::string> base_folder(const char* variable, std::string_view below_home) {
  if (auto set = full_path_variable(variable)) return *set;
  if (auto home = full_path_variable("HOME")) return *home / below_home;
  return std::unexpected(std::string("neither ") + variable + " nor HOME names a full path.");
}

// The application's folder inside a base folder, created when missing.
std::expected<fs::path, std::string> app_folder(const char* variable, std::string_view below_home) {
  auto base = base_folder(variable, below_home);
  if (!base) return base;
  fs::path folder = *base / kAppIdentifier;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec && !fs::is_directory(folder, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return std::unexpected("couldn't create " + path_text(folder) + ": " + ec.message() + ".");
  return folder;
}

// The file that stands where `folder` or one of the folders above it should be; none when nothing does.
std::optional<fs::path> file_in_the_way_of(const fs::path& folder) {
  for (fs::path at = folder; at.has_relative_path(); at = at.parent_path()) {
    std::error_code ec;
    const fs::file_type type = fs::status(at, ec).type();
    if (type == fs::file_type::not_found) continue;
    if (type == fs::file_type::directory || type == fs::file_type::none) return std::nullopt;
    return at;
  }
  return std::nullopt;
}

Result<fs::path> roaming_file(std::string_view name) {
  auto folder = roaming_data_dir();
  if (!folder) return folder;
  return *folder / name;
}

std::unexpected<CoreError> refuse(std::string_view sentence) {
  return std::unexpected(message_error(std::string(sentence)));
}

// The names after the root, as a path's components: empty names (doubled or trailing separators) and `.` are
// left out, `..` is kept.
std::vector<std::string_view> names_after_root(std::string_view text) {
  std::vector<std::string_view> names;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    const std::string_view name = text.substr(start, end - start);
    if (!name.empty() && name != ".") names.push_back(name);
    start = end + 1;
  }
  return names;
}

// A path's value in `user-dirs.dirs`: "$HOME/Desktop" or "/full/path", inside double quotes, with backslash
// escapes. None when the line's value has another form.
std::optional<fs::path> user_dir_value(std::string_view quoted, const std::optional<fs::path>& home) {
  if (quoted.size() < 2 || quoted.front() != '"') return std::nullopt;
  std::string value;
  bool closed = false;
  for (std::size_t i = 1; i < quoted.size(); ++i) {
    const char c = quoted[i];
    if (c == '\\' && i + 1 < quoted.size()) {
      value += quoted[++i];
    } else if (c == '"') {
      closed = true;
      break;
    } else {
      value += c;
    }
  }
  if (!closed) return std::nullopt;
  constexpr std::string_view kHome = "$HOME";
  if (value.starts_with(kHome) && (value.size() == kHome.size() || value[kHome.size()] == '/')) {
    if (!home) return std::nullopt;
    const std::size_t first_name = value.find_first_not_of('/', kHome.size());
    return first_name == std::string::npos ? *home : *home / value.substr(first_name);
  }
  if (is_full_path(value)) return fs::path(value);
  return std::nullopt;
}

std::optional<fs::path> desktop_from_user_dirs(const std::optional<fs::path>& home) {
  auto config = base_folder("XDG_CONFIG_HOME", ".config");
  if (!config) return std::nullopt;
  const auto text = os::read_whole_file(*config / "user-dirs.dirs", kMostUserDirsBytes);
  if (!text) return std::nullopt;
  constexpr std::string_view kKey = "XDG_DESKTOP_DIR=";
  std::optional<fs::path> found;
  for (std::size_t from = 0; from < text->size();) {
    const std::size_t end = std::min(text->find('\n', from), text->size());
    const std::string_view line = std::string_view(*text).substr(from, end - from);
    from = end + 1;
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    const std::string_view rest = line.substr(start);
    // Like the shell that sources the file, a later assignment wins.
    if (rest.starts_with(kKey)) found = user_dir_value(rest.substr(kKey.size()), home);
  }
  return found;
}

}  // namespace

Result<fs::path> app_data_dir() {
  auto folder = app_folder("XDG_DATA_HOME", ".local/share");
  if (!folder) return refuse("Couldn't find the app's data folder: " + folder.error());
  return *folder;
}

Result<fs::path> roaming_data_dir() {
  auto folder = app_folder("XDG_CONFIG_HOME", ".config");
  if (folder) return *folder;
  // A file where the folder goes is found all right, it just can't be made: say what is in the way, and where.
  if (auto base = base_folder("XDG_CONFIG_HOME", ".config")) {
    if (const auto file = file_in_the_way_of(*base / kAppIdentifier)) {
      return refuse("There's a file at " + path_text(*file) +
                    " where Vorn keeps its own data. Move or rename that file, then try again.");
    }
  }
  return refuse(kNoDataFolder);
}

Result<fs::path> cache_dir() {
  auto folder = app_folder("XDG_CACHE_HOME", ".cache");
  if (!folder) return refuse(kNoCacheFolder);
  return *folder;
}

std::optional<fs::path> cutdowns_dir() {
  auto cache = cache_dir();
  if (!cache) return std::nullopt;
  return *cache / "cutdowns";
}

std::optional<fs::path> cutdown_notes_path() {
  auto store = roaming_file(cutdown::kNotesStoreFile);
  if (!store) return std::nullopt;
  return *store;
}

std::optional<fs::path> cutdown_screens_dir() {
  auto folder = roaming_file(cutdown::kScreensFolderName);
  if (!folder) return std::nullopt;
  return *folder;
}

std::optional<fs::path> cutdown_choices_path() {
  auto store = roaming_file(edits::kChoiceHistoryFile);
  if (!store) return std::nullopt;
  return *store;
}

Result<fs::path> favourites_path() { return roaming_file("favourites.json"); }

Result<fs::path> collections_path() { return roaming_file("collections.json"); }

std::optional<fs::path> known_folder_home() { return full_path_variable("HOME"); }

std::optional<fs::path> known_folder_desktop() {
  const auto home = known_folder_home();
  auto desktop = desktop_from_user_dirs(home);
  if (!desktop && home) desktop = *home / "Desktop";
  std::error_code ec;
  if (!desktop || !fs::is_directory(*desktop, ec)) return std::nullopt;
  return desktop;
}

bool inside_own_folders(const fs::path& folder) {
  for (const auto& own : {app_data_dir(), roaming_data_dir(), cache_dir()}) {
    if (!own) continue;
    std::error_code ec;
    const fs::path canonical = fs::canonical(*own, ec);
    if (ec) continue;
    if (std::mismatch(canonical.begin(), canonical.end(), folder.begin(), folder.end()).first == canonical.end()) {
      return true;
    }
  }
  return false;
}

bool is_full_path(std::string_view text) { return !text.empty() && text.front() == '/'; }

Result<fs::path> resolve_user_path(std::string_view text) {
  if (!is_full_path(text)) return refuse(kNotFullToOpen);
  // A NUL would cut the name short at the system call and reach some other file.
  if (text.find('\0') != std::string_view::npos) return refuse(kNotFound);
  std::error_code ec;
  fs::path canonical = fs::canonical(fs::path(std::string(text)), ec);
  if (ec) return refuse(kNotFound);
  return canonical;
}

Result<fs::path> resolve_named_user_path(std::string_view text) {
  auto resolved = resolve_user_path(text);
  if (resolved) return resolved;
  const fs::path given(text);
  const std::string name = given.filename().empty() ? std::string(text) : path_text(given.filename());
  return std::unexpected(error_with_context(std::move(resolved.error()), name));
}

Result<fs::path> resolve_save_path(std::string_view text) {
  if (!is_full_path(text) || text.find('\0') != std::string_view::npos) return refuse(kNotFullToSave);
  const auto names = names_after_root(text);
  if (names.empty() || names.back() == "..") return refuse(kNotFullToSave);
  std::string parent = "/";
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    parent += names[i];
    parent += '/';
  }
  std::error_code ec;
  fs::path folder = fs::canonical(fs::path(parent), ec);
  if (ec) return refuse(kFolderNotFound);
  // The program's own stores are read as its own word: a favourite or a cached scan there opens files to the page.
  // A save from the page never lands among them, or the page could write itself a way to any file on the disk.
  if (inside_own_folders(folder)) return refuse(kOwnFolder);
  return folder / names.back();
}

Result<void> refuse_read_only_target(const fs::path& target, std::string_view save_failed) {
  if (!os::is_read_only_file(target)) return {};
  return std::unexpected(message_error(std::string(save_failed) + std::string(kReadOnlyTarget)));
}

}  // namespace vorn::app
