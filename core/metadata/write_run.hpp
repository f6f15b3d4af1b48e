#pragma once

// Tag write runs: carrying out a planned tag write, either into tagged copies in a new folder (the originals left
// alone) or into the originals themselves after each is backed up into a backup set with a journal. A written file
// is kept only when its decoded audio is unchanged, and nothing half-written ever stands under a final name:
// copies are assembled in a hidden folder renamed into place at the end, and a file tagged in place is written
// beside it under a hidden name and renamed over it once the journal lists it.
//
// The tag jobs, in the order a caller meets them (each beside the others of its header):
//   check_tags(tags)                          what is wrong with a set's values, in words (tag_checks.hpp)
//   plan_tag_writes(root, request)            the dry run: each file's changes, problems and refusals (apply.hpp)
//   run_tag_writes(job, request)              the write into copies or in place, after the same plan
//   undo_tagged_copies(out_dir)               deleting the copies a write made (undo.hpp)
//   can_undo_in_place(root)                   the backup set the next undo of a write in place takes (undo.hpp)
//   restore_from_backup(root)                 putting that set's originals back (undo.hpp)
//   backup_set_summaries(backup_folder)       what a root's backup sets say of the runs that made them
//                                             (backup_sets.hpp)
//   export_tags_csv(files, columns, sheet)    the sheet of a folder's tags (csv.hpp)
//   import_tags_csv(text, files, columns)     the values of the filled-in sheet, each row matched to a file (csv.hpp)
//   embed_presets(), apply_embed_preset(…)    the rights and contact texts a delivery adds (presets.hpp)
//   tags_for_version(source, version)         a derived file's tags from its source's (derived_tags.hpp)
//   tag_derived_file(path, wanted)            the retag of a derived file that keeps its audio (derived_tags.hpp)

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "core/metadata/apply.hpp"
#include "core/progress/channel.hpp"
#include "core/tags/tags.hpp"

namespace vorn::metadata {

struct TagWriteResult {
  // Copies: the new output folder. In place: this run's backup set.
  std::filesystem::path folder;
  // Copies: the files listed in the copies record. In place: the journal's entries.
  std::uint64_t written = 0;
  // (relative path, sentence): first the plan's refusals in plan order, then the files that failed on the way.
  std::vector<std::pair<std::string, std::string>> skipped;
};

// What a write into copies runs on its staging folder just before the folder takes its final name `out_dir`: the
// copies and their record are in it, and `skipped` is what the answer will list. What it writes there appears with
// the copies in one rename, or not at all.
using BeforePublish =
    std::function<Result<void>(const std::filesystem::path& staging, const std::filesystem::path& out_dir,
                               const std::vector<std::pair<std::string, std::string>>& skipped)>;

// What a run is given besides the request.
struct TagWriteJob {
  std::filesystem::path root;                 // the folder the request's relative paths belong to
  progress::ProgressChannel progress;         // hears a MetaProgress before each file and one at the end
  const std::atomic<bool>* cancel = nullptr;  // read between files; none: the run can't be stopped
  // Copies only; its error ends the run as any other, taking the staging folder with it. None: nothing more.
  BeforePublish before_publish = {};
  // The free bytes of the volume holding a path; none: the volume's own answer.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_space = {};
};

// Plans `request` (as `plan_tag_writes` does), checks the free space and writes. Copies: every file without a plan
// error; a set cancel flag removes everything made and ends with the cancelled error. In place: every file without
// a plan error that has a change; a set cancel flag stops taking files and answers what was written so far.
Result<TagWriteResult> run_tag_writes(const TagWriteJob& job, const WriteRequest& request);

// A hidden name of the call's own in `folder` for `final_name` while it is being made: a staged file, which the
// sweep takes once a killed run left it stale. Whatever stands at that name already (a link planted there to send
// the write elsewhere) is removed first; an entry that can't be removed makes the write that follows fail rather
// than go through it.
std::filesystem::path fresh_partial_path(const std::filesystem::path& folder, std::string_view final_name);

// The bytes a run of files of `files_bytes` in all asks the volume for: the files, 2 % more and 64 MiB.
std::uint64_t space_needed(std::uint64_t files_bytes);

// The bytes a write into originals asks for: as `space_needed`, and room for the largest file once more, since
// each file's tagged copy stands beside its original, whose backup is already made, until it takes its place.
std::uint64_t in_place_space_needed(std::uint64_t files_bytes, std::uint64_t largest_file);

// A byte count as the space sentence shows it: "1.5 GB" from a gigabyte up, else whole megabytes, at least "1 MB".
std::string space_text(std::uint64_t bytes);

// Refuses a run needing `needed` bytes when the volume's free space is known and smaller.
Result<void> check_free_space(std::uint64_t needed, std::optional<std::uint64_t> free);

}  // namespace vorn::metadata
