#include "core/session/record.hpp"

#include <array>
#include <limits>
#include <unistd.h>

#include <fmt/format.h>

#include "core/os/digest.hpp"
#include "core/os/file.hpp"
#include "core/os/inside_folder.hpp"
#include "core/os/whole_file.hpp"
#include "core/session/record_json.hpp"

namespace vorn::session {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotMadeByVorn = "This folder wasn't made by Vorn, so it won't be changed.";
constexpr std::string_view kDamagedRecord = "Vorn's record of this build is damaged, so nothing was removed.";
// What follows a listed file's name when it stays.
constexpr std::string_view kOutside = "isn't inside this folder, so it was left alone.";
constexpr std::string_view kThroughLink = "is reached through a link, so it was left alone.";
constexpr std::string_view kChanged = "has changed since the build, so it was kept.";
constexpr std::string_view kNoFingerprint =
    "has no fingerprint in the build's record, so Vorn can't tell it is unchanged and kept it.";
constexpr std::string_view kUncheckable = "couldn't be read to check it, so it was kept.";

// A build record is read whole however long it is, as it always was.
constexpr std::uint64_t kNoSizeLimit = std::numeric_limits<std::uint64_t>::max();

// The folder of the record (`kBuildRecordPath`), removed after the record.
constexpr std::string_view kRecordFolder = ".vorn";
// The other folders a build may make, innermost first where one holds another, so each can go once it is empty.
constexpr std::array<std::string_view, 9> kBuildSubfolders{"Reference",   "Stems", "Samples/Imported",     "Samples",
                                                           "Audio Files", "Audio", "Ableton Project Info", "Video",
                                                           "MIDI"};

// The record a folder carries, opened where no link leads: the current place when it holds a file, else the legacy
// place when that does; none when neither does.
std::optional<os::FileInside> chosen_record(const fs::path& folder) {
  for (const std::string_view place : {kBuildRecordPath, kLegacyBuildRecordPath}) {
    auto found = os::find_file_inside(folder, fs::path(std::string(place)));
    if (found && found->standing() == os::Standing::PlainFile) return std::move(*found);
  }
  return std::nullopt;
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

// What becomes of one listed file: it is removed (open, so that exactly the file checked goes), or it stays with
// the end of a sentence that starts with its name; neither when it is gone already.
struct ListedFate {
  std::optional<os::FileInside> remove;
  std::optional<std::string_view> kept_because;
};

ListedFate kept(std::string_view reason) { return ListedFate{std::nullopt, reason}; }

ListedFate fate_of(const fs::path& folder, const ManifestFile& entry) {
  const auto relative = inside_path(entry.path);
  if (!relative) return kept(kOutside);
  auto found = os::find_file_inside(folder, *relative);
  if (!found) return kept(kUncheckable);
  switch (found->standing()) {
    case os::Standing::Nothing: return {};
    case os::Standing::Outside: return kept(kOutside);
    case os::Standing::Link: return kept(kThroughLink);
    case os::Standing::Other: return kept(kChanged);
    case os::Standing::PlainFile: break;
  }
  // Size alone can't tell a file the user edited from the one the build wrote.
  if (!entry.hash) return kept(kNoFingerprint);
  os::ReadFile& file = *found->file();
  const auto size = file.length();
  if (!size) return kept(kUncheckable);
  if (*size != entry.bytes) return kept(kChanged);
  const auto digest = os::file_blake3_hex(file);
  if (!digest) return kept(kUncheckable);
  if (*digest != *entry.hash) return kept(kChanged);
  return ListedFate{std::move(*found), std::nullopt};
}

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
  auto record_file = chosen_record(folder);
  if (!record_file) {
    // An undo stopped between the record and the folder left nothing of the build to keep.
    if (os::remove_folder_left_by_undo(folder, std::string(kRecordFolder))) return RemovedResult{};
    return std::unexpected(message_error(std::string(kNotMadeByVorn)));
  }
  const auto text = os::read_whole_file(*record_file->file(), kNoSizeLimit);
  if (!text) return std::unexpected(message_error(std::string(kNotMadeByVorn)));
  const auto record = read_build_record(*text);
  if (!record) return std::unexpected(message_error(std::string(kDamagedRecord)));
  if (record->created_by != kBuildRecordMaker) return std::unexpected(message_error(std::string(kNotMadeByVorn)));

  RemovedResult result;
  for (const auto& entry : record->files) {
    auto fate = fate_of(folder, entry);
    if (fate.kept_because) result.left.push_back(fmt::format("“{}” {}", entry.path, *fate.kept_because));
    if (!fate.remove) continue;
    VORN_TRY(fate.remove->remove());
    ++result.removed;
  }

  // The record goes last but for its own folder: it is what tells the next undo, should this one be stopped, that
  // the folders left are the build's.
  for (const auto name : kBuildSubfolders) os::remove_empty_folder_inside(folder, fs::path(std::string(name)));
  VORN_TRY(record_file->remove());
  os::remove_empty_folder_inside(folder, fs::path(std::string(kRecordFolder)));
  result.folder_kept = ::rmdir(folder.c_str()) != 0;
  return result;
}

}  // namespace vorn::session
