#include "app/commands/projects.hpp"

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include <unistd.h>

#include "app/clock.hpp"
#include "app/paths.hpp"
#include "app/store/projects.hpp"
#include "core/base/result.hpp"

namespace vorn::app {

namespace {

// Stores the page's arrangement and clean-up choices for a folder. The stored `meta` is kept as it is, so saving
// never moves a folder in the Recent list; the request's own `meta` is read (and so checked) but never used.
BodyResult save_project(Call& call) {
  auto project = VORN_TRY(arg<ProjectFile>(call, "project"));
  auto root = VORN_TRY(resolve_user_path(project.root.native()));
  auto file = VORN_TRY(projects_path(root));
  const auto locked = VORN_TRY(lock_projects(file));
  const auto stored = VORN_TRY(read_project_to_replace(file));

  ProjectFile record;
  record.version = project.version;
  record.root = root;
  record.decisions = std::move(project.decisions);
  record.clean = std::move(project.clean);
  if (stored) record.meta = stored->meta;
  VORN_TRY(write_project(file, record));
  return null_result();
}

// Marks a folder as opened now. A stored record for another root (a file-name clash) is replaced by a fresh one,
// so its choices are gone; one that doesn't read is moved aside first, and one that can't be read now is left.
BodyResult touch_project(Call& call) {
  auto root_text = VORN_TRY(arg<std::string>(call, "root"));
  auto files = VORN_TRY(arg<std::uint32_t>(call, "files"));
  auto tracks = VORN_TRY(arg<std::uint32_t>(call, "tracks"));

  auto root = VORN_TRY(resolve_user_path(root_text));
  auto file = VORN_TRY(projects_path(root));

  const auto locked = VORN_TRY(lock_projects(file));
  auto record = VORN_TRY(read_project_to_replace(file));
  if (!record || !same_path(record->root.native(), root.native())) {
    record = ProjectFile{};
    record->root = root;
  }
  record->meta.last_opened = now_unix_secs();
  record->meta.files = files;
  record->meta.tracks = tracks;
  VORN_TRY(write_project(file, *record));
  return null_result();
}

// Deletes a folder's project file, found from the root text exactly as the Recent row gave it: the folder may be
// long gone, so the path is neither made canonical nor checked.
BodyResult forget_project(Call& call) {
  auto root = VORN_TRY(arg<std::string>(call, "root"));
  if (!is_full_path(root)) return std::unexpected(message_error("That location isn't a full path."));
  auto file = VORN_TRY(projects_path(std::filesystem::path(root)));
  // unlink, not remove: a folder standing where the file should be is an error, not something to delete.
  if (::unlink(file.c_str()) != 0) {
    const int code = errno;
    if (code != ENOENT) {
      const std::string reason = std::system_category().message(code);
      return std::unexpected(message_error("Couldn't remove it from the list: " + reason));
    }
  }
  return null_result();
}

// The stored state of a folder opened before; null for a folder never stored and for a file that belongs to
// another folder.
BodyResult load_project(Call& call) {
  auto root_text = VORN_TRY(arg<std::string>(call, "root"));
  auto root = VORN_TRY(resolve_user_path(root_text));
  auto file = VORN_TRY(projects_path(root));
  const auto record = read_project(file);
  if (!record || !same_path(record->root.native(), root.native())) return null_result();
  return json_result(*record);
}

BodyResult list_projects(Call&) {
  auto rows = VORN_TRY(recent_projects());
  return json_result(rows);
}

}  // namespace

void register_project_commands(Dispatcher& dispatcher) {
  dispatcher.add({"save_project", RunsOn::TaskInOrder, save_project, {"project"}});
  dispatcher.add({"touch_project", RunsOn::TaskInOrder, touch_project, {"root", "files", "tracks"}});
  dispatcher.add({"forget_project", RunsOn::TaskInOrder, forget_project, {"root"}});
  dispatcher.add({"load_project", RunsOn::TaskInOrder, load_project, {"root"}});
  dispatcher.add({"list_projects", RunsOn::Task, list_projects, NoArgs{}});
}

}  // namespace vorn::app
