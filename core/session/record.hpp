#pragma once

// The build record: the file inside every output folder a build (or a stems delivery, a fixed copy, a cutdown
// folder) writes, which says that Vorn made the folder, from what and for which DAW, and lists every file the job
// wrote with its size and fingerprint. Undoing a build works from this record alone and removes only the files it
// lists that are still as they were written.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/audio/wav_writer.hpp"
#include "core/base/own_records.hpp"
#include "core/base/result.hpp"
#include "core/daw/daw.hpp"
#include "core/json/error.hpp"

namespace vorn::session {

// Where a folder keeps its record, relative to the folder. The legacy place is read, never written.
inline constexpr std::string_view kBuildRecordPath = kOwnBuildRecord;
inline constexpr std::string_view kLegacyBuildRecordPath = kOwnLegacyBuildRecord;
// The maker mark every writer puts in `createdBy`; an undo refuses any other.
inline constexpr std::string_view kBuildRecordMaker = "Vorn";

// One file the job wrote.
struct ManifestFile {
  std::string path;  // relative to the output folder, "/" between components
  std::uint64_t bytes = 0;
  std::optional<std::string> hash;  // BLAKE3 of the bytes, 64 lower-case hex digits

  bool operator==(const ManifestFile&) const = default;
};

struct Manifest {
  std::string created_by{kBuildRecordMaker};
  std::uint32_t version = 1;  // written as 1, never checked on reading
  std::int64_t created_unix = 0;
  std::filesystem::path source;  // the folder the output was made from
  daw::Daw daw = daw::Daw::Reaper;
  std::uint32_t sample_rate = 48000;
  audio::SampleFormat format = audio::SampleFormat::I24;
  std::optional<std::string> genre;
  std::optional<std::string> mood;
  std::vector<ManifestFile> files;  // in the order they were written; the record itself is not listed

  bool operator==(const Manifest&) const = default;
};

// The record's text: two-space indent, `genre` and `mood` left out when absent, a missing hash as null, no line
// break after the last brace. Fails only for a `source` that is not valid UTF-8 (an internal error).
Result<std::string> serialize_manifest_pretty(const Manifest& manifest);

// Reads a record's whole text: unknown keys skipped, a key given twice refused, every required key needed, numbers
// exact integers of their width, `daw` and `format` in their exact names.
std::expected<Manifest, json::Error> read_build_record(std::string_view text);

// A record that could not become JSON, as the internal error "… at line L column C" (the place when known).
CoreError internal_json_error(const json::Error& error);

// What an undo removed: the listed files it deleted (not the record, not folders), and whether the output folder
// is still there because something in it wasn't the build's or wasn't as the build left it.
struct RemovedResult {
  std::uint64_t removed = 0;
  bool folder_kept = false;
  // One sentence per listed file that stays, in the record's order: "“Audio/01 Kick.wav” has changed since the
  // build, so it was kept." A listed file that is gone already is not mentioned.
  std::vector<std::string> left;

  bool operator==(const RemovedResult&) const = default;
};

// Takes a build back: deletes each listed file that still has its recorded size and fingerprint; then the record;
// then the build's own subfolders and the folder itself where they are empty. Every name is followed inside the
// folder without following a link: a listed file outside the folder or behind a link, one changed since, and one
// without a recorded fingerprint stay, each with its sentence in `left`. Refuses a folder without a readable
// record made by Vorn ("This folder wasn't made by Vorn, so it won't be changed."), or with a damaged one ("Vorn's
// record of this build is damaged, so nothing was removed.").
Result<RemovedResult> build_undo(const std::filesystem::path& folder);

}  // namespace vorn::session
