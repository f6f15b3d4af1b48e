#include "core/cutdown_delivery/remove_folder.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "core/base/error.hpp"
#include "core/os/inside_folder.hpp"
#include "core/os/whole_file.hpp"
#include "core/session/record.hpp"

namespace vorn::cutdown_delivery {

namespace {

namespace fs = std::filesystem;

bool is_real_folder(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

}  // namespace

namespace {

// Whether the folder's build record lists `rel_path`; a record that can't be read lists nothing.
bool build_record_lists(const fs::path& folder, std::string_view rel_path) {
  auto found = os::find_file_inside(folder, fs::path(std::string(session::kBuildRecordPath)));
  if (!found || found->standing() != os::Standing::PlainFile) return false;
  constexpr std::uint64_t kMostRecordBytes = std::uint64_t{64} << 20;
  const auto text = os::read_whole_file(*found->file(), kMostRecordBytes);
  if (!text) return false;
  const auto record = session::read_build_record(*text);
  if (!record) return false;
  return std::ranges::any_of(record->files, [&](const session::ManifestFile& file) { return file.path == rel_path; });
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
  const bool marker_listed = build_record_lists(folder, kCutdownsMarker);
  session::RemovedResult result = VORN_TRY(session::build_undo(folder));
  // The run's own record describes what the build record listed; with those files taken back it goes too. When the
  // build record lists it, the undo saw to it already: one it kept has changed since the run, and stays.
  if (auto marker = os::find_file_inside(folder, marker_place);
      !marker_listed && marker && marker->standing() == os::Standing::PlainFile) {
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
