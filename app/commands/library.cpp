#include "app/commands/library.hpp"

#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/store/library_index.hpp"
#include "core/base/error.hpp"
#include "core/base/result.hpp"
#include "core/os/disk.hpp"
#include "core/sample_project/sample_project.hpp"

namespace vorn::app {

namespace fs = std::filesystem;

namespace {

BodyResult library_index(Call& call) {
  const auto found = app_data_dir();
  if (!found) return std::unexpected(message_error("Vorn couldn't find its data folder."));
  const fs::path& local = *found;
  auto roaming = VORN_TRY(roaming_data_dir());
  const auto entries = build_library_index({local / "Analysis", roaming / "Projects", local / "Samples"});

  // The page plays the sounds where they lie, so each root still there is opened to it; never a whole disk or the
  // home folder itself, which a forged cache could name.
  std::set<std::string> roots;
  for (const LibraryEntry& entry : entries) roots.insert(entry.root);
  for (const std::string& root : roots) {
    const fs::path folder(root);
    std::error_code ec;
    if (!is_full_path(root) || !fs::is_directory(fs::symlink_status(folder, ec))) continue;
    if (grantable_folder(folder)) {
      call.app->grants.allow_folder(folder);
    } else if (mounted_disk_folder(folder)) {
      // A project kept at the top of a drive: only the sounds the index lists there, as favourites are opened, and
      // none a link takes off the drive.
      const fs::path drive = fs::weakly_canonical(folder, ec);
      for (const LibraryEntry& entry : entries) {
        if (ec || entry.root != root || !entry.exists || !is_full_path(entry.abs_path)) continue;
        std::error_code file_ec;
        const fs::path file = fs::weakly_canonical(fs::path(entry.abs_path), file_ec);
        const fs::path within = file.lexically_relative(drive);
        if (file_ec || within.empty() || *within.begin() == "..") continue;
        call.app->grants.allow_file(file);
      }
    }
  }
  return json_result(entries);
}

BodyResult sample_project(Call&) {
  auto local = VORN_TRY(app_data_dir());
  VORN_TRY(os::make_folders(local));
  auto folder = VORN_TRY(sample_project::write_sample_project(local));
  return json_result(folder.string());
}

}  // namespace

void register_library_commands(Dispatcher& dispatcher) {
  dispatcher.add({"library_index", RunsOn::Task, library_index, NoArgs{}});
  dispatcher.add({"sample_project", RunsOn::Task, sample_project, NoArgs{}});
}

}  // namespace vorn::app
