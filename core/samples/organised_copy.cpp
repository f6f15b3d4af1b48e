#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/os/digest.hpp"
#include "core/os/inside_folder.hpp"
#include "core/os/whole_file.hpp"
#include "core/samples/organise.hpp"

namespace vorn::samples {

namespace fs = std::filesystem;

namespace {

// A record lists one line per file; far more than any library has.
constexpr std::uint64_t kRecordLimitBytes = 256ULL * 1024 * 1024;
constexpr std::string_view kNotOurs = "This folder wasn't made by Vorn, so it won't be changed.";
constexpr std::string_view kDamaged = "Vorn's record of this copy is damaged, so nothing was removed.";

fs::path record_folder() { return fs::path(kCopyRecord).parent_path(); }

Result<CopyManifest> read_copy_record(const fs::path& folder) {
  auto found = os::find_file_inside(folder, fs::path(kCopyRecord));
  if (!found || found->standing() != os::Standing::PlainFile)
    return std::unexpected(message_error(std::string(kNotOurs)));
  auto text = os::read_whole_file(*found->file(), kRecordLimitBytes);
  if (!text) return std::unexpected(message_error(std::string(kNotOurs)));
  auto manifest = json::read_text<CopyManifest>(*text);
  if (!manifest) return std::unexpected(message_error(std::string(kDamaged)));
  if (manifest->created_by != kCopyRecordCreator || manifest->kind != kCopyRecordKind) {
    return std::unexpected(message_error(std::string(kNotOurs)));
  }
  return std::move(*manifest);
}

// Whether the file at `path` inside the copy is still the one copied; it is then open in `found`.
bool still_as_copied(os::FileInside& found, const CopyFile& listed) {
  if (found.standing() != os::Standing::PlainFile || !listed.hash) return false;
  const auto length = found.file()->length();
  if (!length || *length != listed.bytes) return false;
  const auto digest = os::file_blake3_hex(*found.file());
  return digest && *digest == *listed.hash;
}

void note_folders(std::string_view path, std::set<std::string>& folders) {
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    folders.emplace(path.substr(0, slash));
  }
}

}  // namespace

Result<RemovedCopy> remove_organised_copy(const fs::path& folder) {
  const auto read = read_copy_record(folder);
  if (!read) {
    // A removal stopped between the record and the folder left nothing of the copy to keep.
    if (os::remove_folder_left_by_undo(folder, record_folder().string())) return RemovedCopy{};
    return std::unexpected(read.error());
  }
  const CopyManifest& manifest = *read;
  RemovedCopy removed;
  std::set<std::string> folders;
  for (const CopyFile& listed : manifest.files) {
    if (!is_plain_relative_path(listed.path)) continue;
    note_folders(listed.path, folders);
    // Every part of the way is checked: a link anywhere, planted since the copy, is never followed out of it.
    auto found = os::find_file_inside(folder, fs::path(listed.path));
    if (!found || !still_as_copied(*found, listed)) continue;
    VORN_TRY(found->remove());
    ++removed.removed;
  }

  std::vector<std::string> deepest_first(folders.begin(), folders.end());
  std::ranges::stable_sort(deepest_first, std::ranges::greater{},
                           [](const std::string& path) { return std::ranges::count(path, '/'); });
  for (const std::string& inner : deepest_first) os::remove_empty_folder_inside(folder, fs::path(inner));

  // The record goes last but for its own folder: it is what tells the next removal, should this one be stopped,
  // that the folders left are the copy's.
  auto record = VORN_TRY(os::find_file_inside(folder, fs::path(kCopyRecord)));
  if (record.standing() == os::Standing::PlainFile) VORN_TRY(record.remove());
  os::remove_empty_folder_inside(folder, record_folder());
  removed.folder_kept = ::rmdir(folder.c_str()) != 0;
  return removed;
}

}  // namespace vorn::samples
