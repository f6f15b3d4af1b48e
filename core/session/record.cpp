#include "core/session/record.hpp"

#include <array>
#include <limits>
#include <unistd.h>

#include "core/os/digest.hpp"
#include "core/os/file.hpp"
#include "core/os/whole_file.hpp"
#include "core/session/record_json.hpp"

namespace vorn::session {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotMadeByVorn = "This folder wasn't made by Vorn, so it won't be changed.";
constexpr std::string_view kDamagedRecord = "Vorn's record of this build is damaged, so nothing was removed.";

// The folders a build may make, innermost first where one holds another, so each can go once it is empty.
// A build record is read whole however long it is, as it always was.
constexpr std::uint64_t kNoSizeLimit = std::numeric_limits<std::uint64_t>::max();

constexpr std::array<std::string_view, 10> kBuildSubfolders{".vorn",   "Reference",   "Stems", "Samples/Imported",
                                                            "Samples", "Audio Files", "Audio", "Ableton Project Info",
                                                            "Video",   "MIDI"};

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

// The record a folder carries: the current place when it holds a file, else the legacy place when that does, else
// the current place (which then fails to read).
fs::path chosen_record(const fs::path& folder) {
  const fs::path current = folder / fs::path(std::string(kBuildRecordPath));
  if (is_file(current)) return current;
  const fs::path legacy = folder / fs::path(std::string(kLegacyBuildRecordPath));
  if (is_file(legacy)) return legacy;
  return current;
}

bool is_drive_prefix(std::string_view component) {
  return component.size() >= 2 && component[1] == ':' &&
         ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'));
}

// A listed path as plain names below the output folder, either slash as separator; none for a path that starts
// at a root or a drive, starts with ".", or climbs with "..". A record is only trusted to name files inside the
// folder it sits in.
std::optional<fs::path> inside_path(std::string_view listed) {
  if (!listed.empty() && (listed.front() == '/' || listed.front() == '\\')) return std::nullopt;
  fs::path relative;
  bool first = true;
  std::size_t start = 0;
  while (start <= listed.size()) {
    std::size_t end = listed.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = listed.size();
    const std::string_view component = listed.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    if (first && (component == "." || is_drive_prefix(component))) return std::nullopt;
    first = false;
    if (component == "..") return std::nullopt;
    if (component == ".") continue;
    relative /= fs::path(std::string(component));
  }
  return relative;
}

// Whether the file at `target` is still exactly the one the entry recorded.
bool still_as_written(const fs::path& target, const ManifestFile& entry) {
  std::error_code ec;
  const auto status = fs::status(target, ec);
  if (ec || fs::is_directory(status) || !fs::exists(status)) return false;
  const auto size = fs::file_size(target, ec);
  if (ec || size != entry.bytes) return false;
  if (!entry.hash) return true;
  const auto digest = os::file_blake3_hex(target);
  return digest && *digest == *entry.hash;
}

// Removes `path` only when it is an empty folder; anything else is left as it is.
bool remove_empty_folder(const fs::path& path) { return ::rmdir(path.c_str()) == 0; }

}  // namespace

Result<std::string> serialize_manifest_pretty(const Manifest& manifest) {
  auto text = json::write_indented(manifest);
  if (!text) return std::unexpected(internal_json_error(text.error()));
  return std::move(*text);
}

std::expected<Manifest, json::Error> read_build_record(std::string_view text) {
  return json::read_text<Manifest>(text);
}

CoreError internal_json_error(const json::Error& error) { return internal_error(error.text()); }

Result<RemovedResult> build_undo(const fs::path& folder) {
  const fs::path record_path = chosen_record(folder);
  const auto text = os::read_whole_file(record_path, kNoSizeLimit);
  if (!text) return std::unexpected(message_error(std::string(kNotMadeByVorn)));
  const auto record = read_build_record(*text);
  if (!record) return std::unexpected(message_error(std::string(kDamagedRecord)));
  if (record->created_by != kBuildRecordMaker) return std::unexpected(message_error(std::string(kNotMadeByVorn)));

  RemovedResult result;
  for (const auto& entry : record->files) {
    const auto relative = inside_path(entry.path);
    if (!relative) continue;
    const fs::path target = folder / *relative;
    if (!still_as_written(target, entry)) continue;
    if (::unlink(target.c_str()) != 0) return std::unexpected(io_error(target, IoError::last()));
    ++result.removed;
  }

  if (::unlink(record_path.c_str()) != 0) return std::unexpected(io_error(record_path, IoError::last()));
  for (const auto name : kBuildSubfolders) remove_empty_folder(folder / fs::path(std::string(name)));
  result.folder_kept = !remove_empty_folder(folder);
  return result;
}

}  // namespace vorn::session
