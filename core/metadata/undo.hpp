#pragma once

// Undoing tag writes from the records they left: deleting the tagged copies a write into copies made, or putting
// the originals of a write in place back from their backup set. Only what a record lists is touched, and only
// while the file is still exactly as the write left it (its short file hash equals the recorded one).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/json/json.hpp"
#include "core/metadata/write_records.hpp"

namespace vorn::metadata {

struct RemovedResult {
  std::uint64_t removed = 0;  // tagged copies deleted
  bool folder_kept = false;   // the copies' folder is still there afterwards
};

struct TagRestoreResult {
  std::uint64_t restored = 0;        // originals put back by this undo
  std::vector<std::string> skipped;  // relative paths changed since (or whose backup is gone), in journal order
  // The files that could have been put back but weren't (a full drive, a folder that may not be written), each as
  // its relative path and the reason, in journal order; another undo tries them again.
  std::vector<std::vector<std::string>> failed;
  std::filesystem::path backup;  // the backup set undone
  // What went wrong after the files were dealt with (the set's journal couldn't be saved); none when nothing did.
  std::optional<std::string> warning;
};

// A backup set that can still be undone.
struct UndoableSet {
  std::filesystem::path folder;
  Journal journal;
};

// Deletes every copy the copies record of `out_dir` lists whose hash is still the recorded one, then the record,
// then the folders the write made that are left empty (`out_dir` itself last). Folders the user made since stay.
// Fails, deleting nothing, when the folder has no readable record or the record is damaged.
Result<RemovedResult> undo_tagged_copies(const std::filesystem::path& out_dir);

// The copies record of `out_dir` and where it lies, found without following a link; fails with the sentence the
// undo of copies gives when the folder has no readable record or the record is damaged.
struct CopiesRecord {
  std::filesystem::path path;
  CopiesManifest manifest;
};
Result<CopiesRecord> read_copies_record(const std::filesystem::path& out_dir);

// The backup set of `root` the next undo takes: the newest open set (not undone) that no undo has gone over yet,
// or that holds an original whose file is now as the write left it (a write over it in a folder below was undone
// since, say). Newest is the greatest "sequence"; sets without one are older than every set with one and go by
// "createdUnix", then by the number after the set name's second dash. Anything unreadable counts as no set;
// never fails.
std::optional<UndoableSet> can_undo_in_place(const std::filesystem::path& root);

// Puts back, from the set `can_undo_in_place` gives, every original whose file still carries the hash the write
// left; a file changed since is listed in `skipped` and left alone, and keeps the set open so that an undo can put
// it back once it is as the write left it again. The set becomes undone when every entry was put back or its
// backup no longer holds the original. The journal is rewritten every time; when that fails the answer still
// tells what was put back, with the failure as its warning.
Result<TagRestoreResult> restore_from_backup(const std::filesystem::path& root);

inline auto json_form(json::For<RemovedResult>) {
  using R = RemovedResult;
  return json::record<R>("RemovedResult", json::field("removed", &R::removed),
                         json::field("folderKept", &R::folder_kept));
}

inline auto json_form(json::For<TagRestoreResult>) {
  using R = TagRestoreResult;
  return json::record<R>("TagRestoreResult", json::field("restored", &R::restored), json::field("skipped", &R::skipped),
                         json::field("failed", &R::failed).left_out_when_empty(), json::field("backup", &R::backup),
                         json::field("warning", &R::warning).left_out_when_absent());
}

// The number a backup set's folder name carries after "set-TIME-"; 0 when it has none.
std::uint32_t backup_set_suffix(const std::string& name);

}  // namespace vorn::metadata
