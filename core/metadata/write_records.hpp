#pragma once

// What a tag write leaves behind so that it can be undone: the backup sets of an in-place write with their
// journal, the record of a write into copies, the record of a metadata package, and the rule every relative path
// taken from a request or a record passes before it is joined to a folder.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/own_records.hpp"
#include "core/base/result.hpp"
#include "core/json/json.hpp"

namespace vorn::metadata {

// Directly inside the root of an in-place write; the leading dot keeps scans away from it.
inline constexpr std::string_view kBackupFolderName = ".vorn-metadata-backup";
inline constexpr std::string_view kJournalName = "journal.json";
// Inside the output folder of a write into copies or of a package.
inline constexpr std::string_view kRecordFolderName = kOwnRecordFolder;
inline constexpr std::string_view kCopiesRecordName = kOwnCopiesRecordName;
inline constexpr std::string_view kPackageRecordName = "Vorn Audio package.json";
inline constexpr std::string_view kPackageSheetName = "Metadata.csv";

// One file replaced in place.
struct JournalEntry {
  std::string rel_path;       // as in the request, forward slashes
  std::string original_hash;  // short hash of the original (and of its backup copy)
  std::string new_hash;       // short hash of the tagged file, read back before it replaced the original
  bool restored = false;      // set only by an undo; written only when true

  bool operator==(const JournalEntry&) const = default;
};

// `journal.json` of one backup set.
struct Journal {
  std::uint32_t version = 1;
  std::uint64_t created_unix = 0;
  std::vector<JournalEntry> entries;  // in the order the files were replaced
  // Closed: every entry was put back or its backup no longer holds the original, so nothing is left to undo here.
  bool undone = false;
  // The set's place among its root's sets, which no setting of the clock disturbs; absent in sets made before the
  // counter was kept.
  std::optional<std::uint64_t> sequence;
  // An undo has gone over the set; an entry it couldn't put back then waits for its file to be as the write left
  // it. Written only when true.
  bool undo_tried = false;

  bool operator==(const Journal&) const = default;
};

// The record of a write into copies: relative path (as in the request) to the copy's short hash, or an empty text
// when the copy couldn't be read back for hashing.
struct CopiesManifest {
  std::uint32_t version = 1;
  std::filesystem::path source;  // the root as the write was given it
  std::map<std::string, std::string> files;

  bool operator==(const CopiesManifest&) const = default;
};

// The record of a metadata package: the sheet's name and the SHA-256 of its bytes in lower-case hex. Records from
// before hold the sheet's 32-digit short BLAKE3 hash under the same key; the undo tells them apart by length.
struct Record {
  std::string csv = std::string(kPackageSheetName);
  std::string sha256;

  bool operator==(const Record&) const = default;
};

inline auto json_form(json::For<JournalEntry>) {
  using E = JournalEntry;
  return json::record<E>("JournalEntry", json::field("relPath", &E::rel_path),
                         json::field("originalHash", &E::original_hash), json::field("newHash", &E::new_hash),
                         json::field("restored", &E::restored).or_default().left_out_when_default());
}

inline auto json_form(json::For<Journal>) {
  using J = Journal;
  return json::record<J>("Journal", json::field("version", &J::version), json::field("createdUnix", &J::created_unix),
                         json::field("entries", &J::entries), json::field("undone", &J::undone),
                         // Last, so that the array form of the journals made before them still reads.
                         json::field("sequence", &J::sequence).or_default().left_out_when_absent(),
                         json::field("undoTried", &J::undo_tried).or_default().left_out_when_default());
}

inline auto json_form(json::For<CopiesManifest>) {
  using M = CopiesManifest;
  return json::record<M>("CopiesManifest", json::field("version", &M::version), json::field("source", &M::source),
                         json::field("files", &M::files));
}

// The package record as the undo reads it: both texts required, each once, other keys passed over.
inline auto json_form(json::For<Record>) {
  return json::record<Record>("Record", json::field("csv", &Record::csv), json::field("sha256", &Record::sha256));
}

// The backup folder of a root written in place.
std::filesystem::path backup_folder_of(const std::filesystem::path& root);

// A new, empty backup set inside `backup_folder` (made with its parents when missing): "set-TIME", or
// "set-TIME-N" with the first free N up to 999 when other runs took that name in the same second. The name is
// claimed by creating the folder, so two runs never share a set.
Result<std::filesystem::path> create_backup_set(const std::filesystem::path& backup_folder);
// The same with the time given, in whole seconds since 1970.
Result<std::filesystem::path> create_backup_set(const std::filesystem::path& backup_folder, std::int64_t now_unix);

// The sequence of the next set made inside `backup_folder`: one above the greatest its sets' journals carry, so
// the sets themselves keep the count and nothing beside them can fall behind it. A folder missing or unreadable,
// and a journal unreadable or without a sequence, count as none; the greatest number possible is given again.
std::uint64_t next_backup_sequence(const std::filesystem::path& backup_folder);

// Atomic record writes: the whole text goes to the temporary, is forced to the disk and renamed over the record.
// A temporary left by a failure stays where it is; the earlier record is untouched.
Result<void> write_journal(const std::filesystem::path& path, const Journal& journal);
Result<void> write_copies_manifest(const std::filesystem::path& path, const CopiesManifest& manifest);
Result<void> write_package_record(const std::filesystem::path& path, const Record& record);

// Readers of the records' JSON text; the reader's sentence on failure ("missing field `undone` at line …").
Result<Journal> read_journal(std::string_view text);
Result<CopiesManifest> read_copies_manifest(std::string_view text);

// The relative path a request or record names, when it is a non-empty path of plain names: no root, no drive or
// share, no "." first and no ".." anywhere; "/" and "\" both separate, and later "." parts are dropped. The answer
// is built from the parts with "/" between them. Refused: "\"TEXT\" isn't a file inside the folder."
Result<std::filesystem::path> safe_relative_path(std::string_view text);

// `root` joined with `text` when `safe_relative_path` accepts it and no part of the way below `root` is a link, so
// that nothing written, backed up or removed through the path can land outside the folder. The same sentence
// when refused; an I/O error when a folder on the way can't be read.
Result<std::filesystem::path> path_inside(const std::filesystem::path& root, std::string_view text);

// The next folder a walk that follows no links reaches; entries it can't read and entries that aren't folders
// are passed over. None at the end.
std::optional<std::filesystem::path> next_walk_directory(std::filesystem::recursive_directory_iterator& walk);

}  // namespace vorn::metadata

VORN_JSON_EXTERN(read_text, vorn::metadata::Journal);
VORN_JSON_EXTERN(write_indented, vorn::metadata::Journal);
VORN_JSON_EXTERN(read_text, vorn::metadata::CopiesManifest);
VORN_JSON_EXTERN(write_indented, vorn::metadata::CopiesManifest);
