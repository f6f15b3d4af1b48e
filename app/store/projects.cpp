#include "app/store/projects.hpp"

#include "app/store/analysis_cache.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "app/paths.hpp"
#include "app/store/store_file.hpp"
#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/os/disk.hpp"
#include "core/os/file.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProjectsFolder = "Projects";
constexpr std::string_view kNoDataFolder = "Vorn couldn't find its data folder.";
constexpr std::string_view kCantCreateFolder = "Couldn't create Vorn's data folder: ";
constexpr std::string_view kCantSave = "Couldn't save your changes: ";
constexpr std::string_view kCantRead =
    "Couldn't read the choices saved for this folder, so Vorn left them as they are: ";
constexpr std::string_view kCantSetAside =
    "The choices saved for this folder don't read, and Vorn couldn't move them aside to keep them: ";
// Hidden and not ".json", so the Recent list never takes it for a project.
constexpr std::string_view kLockName = ".projects.lock";

std::unexpected<CoreError> refuse(std::string sentence) { return std::unexpected(message_error(std::move(sentence))); }

// A path's names after any root, as components: empty names and `.` don't count.
struct Components {
  bool rooted = false;
  std::vector<std::string_view> names;

  bool operator==(const Components&) const = default;
};

Components components_of(std::string_view text) {
  Components out;
  out.rooted = text.starts_with('/');
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    const std::string_view name = text.substr(start, end - start);
    if (!name.empty() && name != ".") out.names.push_back(name);
    start = end + 1;
  }
  return out;
}

// The Recent list's name of a folder: its last name, or the whole root when it ends at the root or in `..`.
std::string display_name(std::string_view root) {
  const auto parts = components_of(root);
  if (parts.names.empty() || parts.names.back() == "..") return utf8_lossy(root);
  return utf8_lossy(parts.names.back());
}

std::optional<RecentProject> summary_of(const fs::path& file) {
  if (file.extension().native() != ".json") return std::nullopt;
  auto record = read_project(file);
  if (!record || !record->meta.last_opened) return std::nullopt;
  RecentProject row;
  row.root = path_text(record->root);
  row.name = display_name(record->root.native());
  row.last_opened = *record->meta.last_opened;
  row.files = record->meta.files;
  row.tracks = record->meta.tracks;
  std::error_code ec;
  row.exists = fs::is_directory(record->root, ec);
  return row;
}

}  // namespace

Result<fs::path> projects_path(const fs::path& root) {
  auto folder = roaming_data_dir();
  if (!folder) return std::unexpected(folder.error());
  return *folder / kProjectsFolder / (root_file_stem(root.native()) + ".json");
}

std::optional<ProjectFile> read_project(const fs::path& path) {
  auto text = os::read_whole_file(path, std::numeric_limits<std::uint64_t>::max());
  if (!text) return std::nullopt;
  auto record = json::read_text<ProjectFile>(*text);
  if (!record) return std::nullopt;
  return std::move(*record);
}

Result<std::optional<ProjectFile>> read_project_to_replace(const fs::path& path) {
  auto text = os::read_whole_file(path, std::numeric_limits<std::uint64_t>::max());
  if (!text) {
    const auto* io = text.error().as<error::Io>();
    if (io && io->io.kind == IoKind::NotFound) return std::nullopt;
    return refuse(std::string(kCantRead) + store_failure_reason(text.error()));
  }
  // A newer Vorn's file may hold what this one doesn't know of; writing it as this version's would drop that.
  if (newer_record_version(*text, kProjectFileVersion)) {
    return refuse(
        fmt::format("The choices saved for this folder were saved by a newer version of Vorn ({}). Update "
                    "Vorn to change them.",
                    path_text(path)));
  }
  if (auto record = json::read_text<ProjectFile>(*text)) return std::move(*record);
  if (auto moved = set_aside_damaged_store(path, "there are too many set-aside copies of it."); !moved) {
    return refuse(std::string(kCantSetAside) + store_failure_reason(moved.error()));
  }
  return std::nullopt;
}

Result<os::FileLock> lock_projects(const fs::path& path) {
  const fs::path folder = path.parent_path();
  if (folder.empty()) return refuse(std::string(kNoDataFolder));
  if (auto made = os::make_folders(folder); !made) {
    return refuse(std::string(kCantCreateFolder) + store_failure_reason(made.error()));
  }
  auto lock = os::FileLock::take(folder / kLockName);
  if (!lock) return refuse(std::string(kCantSave) + store_failure_reason(lock.error()));
  return std::move(*lock);
}

Result<void> write_project(const fs::path& path, const ProjectFile& record) {
  const fs::path folder = path.parent_path();
  if (folder.empty()) return refuse(std::string(kNoDataFolder));
  if (auto made = os::make_folders(folder); !made) {
    return refuse(std::string(kCantCreateFolder) + store_failure_reason(made.error()));
  }
  auto text = json::write_indented(record);
  if (!text) return refuse(text.error().text());
  if (auto written = replace_store_file(path, *text); !written) {
    return refuse(std::string(kCantSave) + store_failure_reason(written.error()));
  }
  return {};
}

std::optional<RecentProject> project_summary(fs::directory_iterator& listing) {
  const fs::directory_iterator end;
  while (listing != end) {
    const fs::path file = listing->path();
    std::error_code ec;
    listing.increment(ec);
    // A listing that breaks off ends the list with what it gave so far.
    if (ec) listing = end;
    if (auto row = summary_of(file)) return row;
  }
  return std::nullopt;
}

Result<std::vector<RecentProject>> recent_projects() {
  auto folder = roaming_data_dir();
  if (!folder) return std::unexpected(folder.error());
  std::vector<RecentProject> rows;
  std::error_code ec;
  fs::directory_iterator listing(*folder / kProjectsFolder, ec);
  if (ec) return rows;
  while (auto row = project_summary(listing)) rows.push_back(std::move(*row));
  std::ranges::stable_sort(
      rows, [](const RecentProject& a, const RecentProject& b) { return a.last_opened > b.last_opened; });
  if (rows.size() > kRecentProjectsKept) rows.resize(kRecentProjectsKept);
  return rows;
}

bool same_path(std::string_view a, std::string_view b) { return components_of(a) == components_of(b); }

}  // namespace vorn::app

// The entry points the header declares extern, compiled once for every file that uses them.
VORN_JSON_INSTANTIATE(read_text, vorn::app::ProjectFile);
VORN_JSON_INSTANTIATE(write_compact, vorn::app::ProjectFile);
