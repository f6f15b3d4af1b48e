#include "core/metadata/write_run.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <system_error>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/base/clock.hpp"
#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/metadata/write_records.hpp"
#include "core/os/digest.hpp"
#include "core/os/disk.hpp"
#include "core/os/file.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/whole_file.hpp"
#include "core/progress/meta.hpp"
#include "core/tags/tag_io.hpp"

namespace vorn::metadata {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kSpaceMargin = 64ULL * 1024 * 1024;
constexpr std::uint64_t kSpaceShareDivisor = 50;  // 2 %
constexpr std::uint64_t kGigabyte = 1'000'000'000;
constexpr std::uint64_t kMegabyte = 1'000'000;

// One file the run writes: its place in the plan (and so in the request) and its relative path.
struct Selected {
  std::size_t index = 0;
  std::string rel_path;
};

void remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

void remove_file(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Takes a file's backup out of the set, and the folders made for it there that it leaves empty: a set holds only
// what an undo puts back, and an empty folder in it would stand for a file the run never changed.
void discard_backup(const fs::path& set, const fs::path& relative) {
  remove_file(set / relative);
  for (fs::path folder = relative.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    std::error_code ec;
    if (!fs::remove(set / folder, ec)) break;  // another file's backup is in it
  }
}

// `path` with anything left under it removed.
fs::path cleared(fs::path path) {
  ignore_failure(os::remove_entry(path), "a name that can't be cleared fails the write that follows");
  return path;
}

// The answer of a run that wrote nothing, with each file's reason: alone, "None of the files could be written."
// would leave the user guessing why. `after` follows the list.
CoreError none_written(const std::vector<std::pair<std::string, std::string>>& skipped, std::string_view after) {
  std::string sentence = "None of the files could be written";
  for (std::size_t i = 0; i < skipped.size(); ++i) {
    std::string_view reason = skipped[i].second;
    if (reason.ends_with('.')) reason.remove_suffix(1);
    sentence += fmt::format("{}{}: {}", i == 0 ? ": " : "; ", skipped[i].first, reason);
  }
  sentence += '.';
  sentence += after;
  return message_error(std::move(sentence));
}

bool is_cancelled(const TagWriteJob& job) { return job.cancel != nullptr && job.cancel->load(); }

void send(const TagWriteJob& job, std::uint64_t done, std::uint64_t total, std::string name) {
  progress::send_progress(job.progress, progress::MetaProgress{done, total, std::move(name)});
}

struct SelectedBytes {
  std::uint64_t sum = 0;
  std::uint64_t largest = 0;
};

SelectedBytes selected_bytes(const fs::path& root, const std::vector<Selected>& files) {
  SelectedBytes bytes;
  for (const auto& file : files) {
    auto path = path_inside(root, file.rel_path);
    if (!path) continue;
    if (auto size = os::file_size_of(*path)) {
      bytes.sum += *size;
      bytes.largest = std::max(bytes.largest, *size);
    }
  }
  return bytes;
}

// Writes `destination` as `source` carrying `tags` and keeps it only when its audio-content hash equals the
// source's; otherwise deletes it and fails with a sentence.
Result<void> write_tagged_file(const fs::path& source, const fs::path& destination, const Tags& tags) {
  // The write goes first: a file its writer refuses (cut short, fragmented, too big) is told so, rather than with
  // whatever decoding it first would have said.
  VORN_TRY(write_tags(source, destination, tags));
  const auto before = audio_content_hash(source);
  const auto after = before ? audio_content_hash(destination) : Result<std::string>(std::unexpected(before.error()));
  if (before && after && *after == *before) return {};
  remove_file(destination);
  if (!before) return std::unexpected(before.error());
  return std::unexpected(message_error("The tagged file's audio didn't match the original, so it wasn't kept."));
}

// The short file hash of a file just written, or a sentence saying the original was left alone.
Result<std::string> read_back_hash(const fs::path& path) {
  if (auto hash = os::short_file_hash(path)) return std::move(*hash);
  return std::unexpected(message_error("The tagged file couldn't be read back, so the original was left alone."));
}

// A file prepared for replacement: its hash before, the hash of the tagged partial, and where the partial lies.
struct PreparedInPlace {
  std::string original_hash;
  std::string new_hash;
  std::filesystem::path partial;
};

// Copies `file` to `backup` and checks the copy, then writes the tagged file beside `file` under its hidden partial
// name, forced to the disk and hashed; both carry the permissions of `file`. `file` itself is never touched; a
// failure leaves neither the partial nor the backup.
Result<PreparedInPlace> write_in_place_with_backup(const fs::path& file, const fs::path& backup, const Tags& tags) {
  PreparedInPlace prepared;
  auto original = os::short_file_hash(file);
  if (!original) return std::unexpected(message_error("The file couldn't be read."));
  prepared.original_hash = std::move(*original);
  VORN_TRY(os::make_folders(backup.parent_path()));
  auto written = [&]() -> Result<void> {
    VORN_TRY(os::copy_whole_file(file, backup));
    VORN_TRY(os::copy_permissions(file, backup));
    // The backup keeps when the original was last changed, for an undo to give that back with the bytes.
    os::copy_modified_time(file, backup);
    if (os::short_file_hash(backup) != prepared.original_hash) {
      return std::unexpected(message_error("The backup copy didn't match, so the file was left alone."));
    }
    // A staged file of this run's own: two runs on one folder never share one, and what a killed run left is swept.
    prepared.partial = cleared(os::own_staged_file_path(file.parent_path(), path_text(file.filename())));
    VORN_TRY(write_tagged_file(file, prepared.partial, tags));
    // The file that takes the original's name keeps who may read and write it.
    VORN_TRY(os::copy_permissions(file, prepared.partial));
    VORN_TRY(os::sync_file(prepared.partial));
    prepared.new_hash = VORN_TRY(read_back_hash(prepared.partial));
    return {};
  }();
  if (!written) {
    // A file left alone keeps no backup: a copy cut short would pass for a backup of it, and a whole one would hold
    // a full copy of the audio (on the drive that may just have filled) that no undo ever takes away.
    if (!prepared.partial.empty()) remove_file(prepared.partial);
    remove_file(backup);
    return std::unexpected(written.error());
  }
  return prepared;
}

// Renames the partial over the file; on failure the partial is deleted and the error names the file.
Result<void> commit_tagged_partial(const fs::path& partial, const fs::path& file) {
  auto renamed = os::rename_replacing(partial, file);
  if (!renamed) remove_file(partial);
  return renamed;
}

Result<TagWriteResult> write_copies(const TagWriteJob& job, const WriteRequest& request, const TagWritePlan& plan,
                                    const std::vector<Selected>& selected, TagWriteResult result) {
  if (!plan.out_dir) return std::unexpected(internal_error("no folder"));
  const auto& destination = std::get<write_target::Copies>(request.target).destination;
  const fs::path out_dir = *plan.out_dir;
  std::string name = path_text(out_dir.filename());
  if (name.empty()) name = "Audio";
  // A staging folder of this run's own: two runs into one destination never share one.
  const fs::path staging = cleared(os::own_partial_path_for(destination, name));
  VORN_TRY(os::make_folders(destination));
  // A folder of this run's own: one that is somehow there already belongs to something else and is left alone.
  if (std::error_code ec; !fs::create_directory(staging, ec)) {
    return std::unexpected(io_error_errno(staging, ec ? ec.value() : EEXIST));
  }
  // Whatever ends the run early takes the staging folder with it.
  auto fail = [&](CoreError error) -> Result<TagWriteResult> {
    remove_tree(staging);
    return std::unexpected(std::move(error));
  };

  std::map<std::string, std::string> files;
  const std::uint64_t total = selected.size();
  for (std::uint64_t done = 0; done < total; ++done) {
    const auto& file = selected[done];
    if (is_cancelled(job)) return fail(cancelled());
    send(job, done, total, file.rel_path);
    auto relative = safe_relative_path(file.rel_path);
    if (!relative) return fail(relative.error());
    const fs::path copy = staging / *relative;
    if (auto made = os::make_folders(copy.parent_path()); !made) return fail(made.error());
    auto source = path_inside(job.root, file.rel_path);
    auto written = source ? write_tagged_file(*source, copy, request.items[file.index].meta)
                          : Result<void>(std::unexpected(source.error()));
    if (!written) {
      result.skipped.emplace_back(file.rel_path, core_error_message(written.error()));
      continue;
    }
    files[file.rel_path] = os::short_file_hash(copy).value_or(std::string());
  }
  if (files.empty()) return fail(none_written(result.skipped, ""));

  const fs::path records = staging / kRecordFolderName;
  if (auto made = os::make_folders(records); !made) return fail(made.error());
  CopiesManifest manifest;
  manifest.source = job.root;
  manifest.files = std::move(files);
  if (auto saved = write_copies_manifest(records / kCopiesRecordName, manifest); !saved) return fail(saved.error());
  if (job.before_publish) {
    if (auto added = job.before_publish(staging, out_dir, result.skipped); !added) return fail(added.error());
  }
  // Never over a folder that came to exist since the plan named it.
  if (auto renamed = os::rename_no_replace(staging, out_dir); !renamed) return fail(renamed.error());

  send(job, total, total, {});
  result.folder = out_dir;
  result.written = manifest.files.size();
  return result;
}

Result<TagWriteResult> write_in_place(const TagWriteJob& job, const WriteRequest& request,
                                      const std::vector<Selected>& selected, TagWriteResult result) {
  constexpr std::string_view kNothingChanged = " Nothing was changed.";
  if (selected.empty()) {
    // Files the plan refused are no change the user asked for: they say why nothing was written.
    if (!result.skipped.empty()) return std::unexpected(none_written(result.skipped, kNothingChanged));
    return std::unexpected(message_error("Nothing changes, so nothing was written."));
  }
  // Backups written through a linked folder would land outside the root, where no undo looks for them.
  if (std::error_code ec; fs::is_symlink(fs::symlink_status(backup_folder_of(job.root), ec))) {
    return std::unexpected(message_error(fmt::format(
        "The backup folder \"{}\" is a link to somewhere else, so nothing was written.", kBackupFolderName)));
  }
  const std::int64_t now = now_unix_secs();
  const std::uint64_t sequence = next_backup_sequence(backup_folder_of(job.root));
  const fs::path set = VORN_TRY(create_backup_set(backup_folder_of(job.root), now));
  const fs::path journal_path = set / kJournalName;
  Journal journal;
  journal.created_unix = static_cast<std::uint64_t>(now);
  journal.sequence = sequence;

  const std::uint64_t total = selected.size();
  std::uint64_t taken = 0;
  // What the files the run never reached are told: a stop, or the undo record that could no longer be saved.
  std::string not_reached = "Stopped before this file was written.";
  for (; taken < total; ++taken) {
    const auto& file = selected[taken];
    if (is_cancelled(job)) break;
    send(job, taken, total, file.rel_path);
    // Confined to the root with links resolved: a link that appeared since the plan can't send a backup or a
    // rename outside the folder.
    auto path = path_inside(job.root, file.rel_path);
    auto relative = safe_relative_path(file.rel_path);
    if (!path || !relative) {
      result.skipped.emplace_back(file.rel_path, core_error_message(!path ? path.error() : relative.error()));
      continue;
    }
    auto prepared = write_in_place_with_backup(*path, set / *relative, request.items[file.index].meta);
    if (!prepared) {
      discard_backup(set, *relative);
      result.skipped.emplace_back(file.rel_path, core_error_message(prepared.error()));
      continue;
    }
    journal.entries.push_back({file.rel_path, prepared->original_hash, prepared->new_hash, false});
    // The journal lists the file before it is replaced, so an undo after a crash at any moment knows of it.
    // Files before this one may already be replaced, so a journal that can't be saved ends the run with what it
    // wrote rather than with a failure that would hide those files from the user and the undo.
    // A file that stays as it was keeps no backup in the set (see `write_in_place_with_backup`).
    if (auto saved = write_journal(journal_path, journal); !saved) {
      remove_file(prepared->partial);
      discard_backup(set, *relative);
      journal.entries.pop_back();
      result.skipped.emplace_back(file.rel_path, core_error_message(saved.error()));
      not_reached = "Not written, because the record the undo needs couldn't be saved.";
      ++taken;
      break;
    }
    if (auto committed = commit_tagged_partial(prepared->partial, *path); !committed) {
      // An entry left behind only names a file whose original is still there, which the undo passes over.
      journal.entries.pop_back();
      ignore_failure(write_journal(journal_path, journal), "the entry names an unchanged file the undo passes over");
      discard_backup(set, *relative);
      result.skipped.emplace_back(file.rel_path, core_error_message(committed.error()));
    }
  }
  if (journal.entries.empty()) {
    remove_tree(set);
    return std::unexpected(none_written(result.skipped, kNothingChanged));
  }
  // A stopped run says so: the files it never reached are listed as not written, and its last progress message
  // doesn't claim the whole run was done.
  for (std::uint64_t rest = taken; rest < total; ++rest) {
    result.skipped.emplace_back(selected[rest].rel_path, not_reached);
  }
  send(job, taken, total, {});
  result.folder = set;
  result.written = journal.entries.size();
  return result;
}

}  // namespace

std::uint64_t space_needed(std::uint64_t files_bytes) {
  return files_bytes + files_bytes / kSpaceShareDivisor + kSpaceMargin;
}

std::uint64_t in_place_space_needed(std::uint64_t files_bytes, std::uint64_t largest_file) {
  return space_needed(files_bytes) + largest_file;
}

std::string space_text(std::uint64_t bytes) {
  if (bytes >= kGigabyte) return fmt::format("{:.1f} GB", static_cast<double>(bytes) / static_cast<double>(kGigabyte));
  const std::uint64_t megabytes = (bytes + kMegabyte / 2) / kMegabyte;
  return fmt::format("{} MB", megabytes < 1 ? 1 : megabytes);
}

Result<void> check_free_space(std::uint64_t needed, std::optional<std::uint64_t> free) {
  if (!free || *free >= needed) return {};
  return std::unexpected(message_error(
      fmt::format("Not enough space: tagging these files needs about {}, and the drive has {} free. Nothing was "
                  "written.",
                  space_text(needed), space_text(*free))));
}

fs::path fresh_partial_path(const fs::path& folder, std::string_view final_name) {
  return cleared(os::own_staged_file_path(folder, final_name));
}

Result<TagWriteResult> run_tag_writes(const TagWriteJob& job, const WriteRequest& request) {
  const auto plan = VORN_TRY(plan_tag_writes(job.root, request));
  const bool in_place = std::holds_alternative<write_target::InPlace>(request.target);
  TagWriteResult result;
  std::vector<Selected> selected;
  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    const auto& file = plan.items[i];
    if (file.error) {
      result.skipped.emplace_back(file.rel_path, *file.error);
    } else if (!in_place || !file.changes.empty()) {
      selected.push_back({i, file.rel_path});
    }
  }
  const fs::path asked = in_place ? job.root : std::get<write_target::Copies>(request.target).destination;
  const auto bytes = selected_bytes(job.root, selected);
  const auto needed = in_place ? in_place_space_needed(bytes.sum, bytes.largest) : space_needed(bytes.sum);
  VORN_TRY(check_free_space(needed, job.free_space ? job.free_space(asked) : os::available_space_at(asked)));
  if (in_place) return write_in_place(job, request, selected, std::move(result));
  return write_copies(job, request, plan, selected, std::move(result));
}

}  // namespace vorn::metadata
