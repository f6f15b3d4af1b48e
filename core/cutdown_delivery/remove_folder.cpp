#include "core/cutdown_delivery/remove_folder.hpp"

#include <system_error>

#include "core/base/error.hpp"
#include "core/os/inside_folder.hpp"

namespace vorn::cutdown_delivery {

namespace {

namespace fs = std::filesystem;

bool is_real_folder(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

}  // namespace

Result<session::RemovedResult> undo_cutdowns(const fs::path& folder) {
  const fs::path marker_place{std::string(kCutdownsMarker)};
  {
    const auto marker = os::find_file_inside(folder, marker_place);
    if (!marker || marker->standing() != os::Standing::PlainFile) {
      return std::unexpected(message_error(std::string(kNotCutdownFolder)));
    }
  }
  session::RemovedResult result = VORN_TRY(session::build_undo(folder));
  // The run's own record describes what the build record listed; with those files taken back it goes too, unless
  // the build record listed it and the undo saw to it already.
  if (auto marker = os::find_file_inside(folder, marker_place);
      marker && marker->standing() == os::Standing::PlainFile) {
    VORN_TRY(marker->remove());
  }
  if (is_real_folder(folder)) {
    remove_empty_subfolders(folder);
    std::error_code ec;
    result.folder_kept = !fs::remove(folder, ec);
  }
  return result;
}

void remove_empty_subfolders(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path entry = it->path();
    if (!is_real_folder(entry)) continue;
    remove_empty_subfolders(entry);
    std::error_code ignored;
    fs::remove(entry, ignored);
  }
}

}  // namespace vorn::cutdown_delivery
