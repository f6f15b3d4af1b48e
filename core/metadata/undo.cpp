#include "core/metadata/undo.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/metadata/write_run.hpp"
#include "core/os/digest.hpp"
#include "core/os/disk.hpp"
#include "core/os/inside_folder.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::metadata {
namespace fs = std::filesystem;

namespace {

// Records are small; a huge one is not ours.
constexpr std::uint64_t kMaxRecordBytes = 64ULL * 1024 * 1024;
constexpr std::string_view kSetPrefix = "set-";

bool exists_at(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

// `folder` and each folder below it on the way to the file at `relative`, the file itself left out.
void add_folders_on_the_way(const fs::path& folder, const fs::path& relative, std::set<fs::path>& folders) {
  fs::path at = folder;
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    if (std::next(part) == relative.end()) break;
    at /= *part;
    folders.insert(at);
  }
}

// Removes the folders that are empty, deepest first, so that a folder emptied by its children's removal goes too.
void remove_empty_folders(const std::set<fs::path>& folders) {
  std::vector<fs::path> ordered(folders.begin(), folders.end());
  const auto depth = [](const fs::path& p) { return std::distance(p.begin(), p.end()); };
  std::stable_sort(ordered.begin(), ordered.end(),
                   [&](const fs::path& a, const fs::path& b) { return depth(a) > depth(b); });
  for (const auto& folder : ordered) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(folder, ec)) && fs::is_empty(folder, ec) && !ec) {
      ignore_failure(os::remove_entry(folder), "a folder that can't be removed simply stays");
    }
  }
}

std::optional<Journal> journal_of(const fs::path& set) {
  auto text = os::read_whole_file(set / kJournalName, kMaxRecordBytes);
  if (!text) return std::nullopt;
  auto journal = read_journal(*text);
  if (!journal) return std::nullopt;
  return std::move(*journal);
}

// Puts one original back through a hidden copy beside the file, checked before it replaces the file, and with the
// file's permissions; the failure as the user is told it (a full drive, a folder that may not be written).
Result<void> put_back(const fs::path& backup, const fs::path& file, const std::string& original_hash) {
  const fs::path temporary = fresh_partial_path(file.parent_path(), path_text(file.filename()));
  auto done = [&]() -> Result<void> {
    VORN_TRY(os::copy_whole_file(backup, temporary));
    VORN_TRY(os::copy_permissions(file, temporary));
    // The original comes back with the time it was last changed, which its backup kept: libraries sort by it, and
    // an undo leaves the file as it was.
    os::copy_modified_time(backup, temporary);
    if (os::short_file_hash(temporary) != original_hash) {
      return std::unexpected(message_error("the copy of its backup didn't match the original"));
    }
    return os::rename_replacing(temporary, file);
  }();
  if (!done) {
    std::error_code ec;
    fs::remove(temporary, ec);
  }
  return done;
}

enum class Outcome {
  PutBack,          // the original replaced the file
  AlreadyOriginal,  // the file already holds its original
  Waiting,          // changed since the write, gone, or out of reach: left as it is, and the set stays open for it
  Failed,           // could have been put back but wasn't: the set stays open for another try
  GoneForGood,      // its backup no longer holds the original, so nothing can ever be put back from it
};

struct EntryOutcome {
  Outcome outcome;
  std::string why;  // for Failed: what stopped it
};

EntryOutcome undo_entry(const fs::path& root, const fs::path& set, const JournalEntry& entry) {
  auto file = path_inside(root, entry.rel_path);
  auto backup = path_inside(set, entry.rel_path);
  if (!file || !backup) return {Outcome::Waiting, {}};
  const auto now = os::short_file_hash(*file);
  if (now == entry.original_hash) return {Outcome::AlreadyOriginal, {}};
  if (os::short_file_hash(*backup) != entry.original_hash) return {Outcome::GoneForGood, {}};
  if (now != entry.new_hash) return {Outcome::Waiting, {}};
  auto put = put_back(*backup, *file, entry.original_hash);
  if (!put) return {Outcome::Failed, core_error_message(put.error())};
  return {Outcome::PutBack, {}};
}

// Whether an entry of `candidate` not yet put back could be now: its file is as the write left it and its backup
// still holds the original.
bool has_entry_to_put_back(const fs::path& root, const UndoableSet& candidate) {
  return std::ranges::any_of(candidate.journal.entries, [&](const JournalEntry& entry) {
    if (entry.restored) return false;
    auto file = path_inside(root, entry.rel_path);
    auto backup = path_inside(candidate.folder, entry.rel_path);
    return file && backup && os::short_file_hash(*file) == entry.new_hash &&
           os::short_file_hash(*backup) == entry.original_hash;
  });
}

// Where a set stands among its root's sets; the greater is the newer. Every set that carries a sequence was made
// after those that don't, and the sequence orders them whatever the clock said; the older sets go by their time,
// then by the number in their name.
using SetRank = std::tuple<bool, std::uint64_t, std::uint64_t, std::uint32_t>;

SetRank rank_of(const Journal& journal, const std::string& name) {
  return {journal.sequence.has_value(), journal.sequence.value_or(0), journal.created_unix, backup_set_suffix(name)};
}

}  // namespace

std::uint32_t backup_set_suffix(const std::string& name) {
  if (!name.starts_with(kSetPrefix)) return 0;
  const std::string_view rest = std::string_view(name).substr(kSetPrefix.size());
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos) return 0;
  std::string_view digits = rest.substr(dash + 1);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

Result<CopiesRecord> read_copies_record(const fs::path& out_dir) {
  const std::string record_rel = std::string(kRecordFolderName) + "/" + std::string(kCopiesRecordName);
  // Read only through real folders: a record reached through a link isn't this folder's.
  auto record_path = path_inside(out_dir, record_rel);
  auto text = record_path ? os::read_whole_file(*record_path, kMaxRecordBytes)
                          : Result<std::string>(std::unexpected(record_path.error()));
  if (!text) {
    return std::unexpected(
        message_error("This folder wasn't made by Vorn's metadata writer, so there's nothing to undo."));
  }
  auto manifest = read_copies_manifest(*text);
  if (!manifest) {
    return std::unexpected(
        message_error("The record of what was written is damaged: " + core_error_message(manifest.error())));
  }
  return CopiesRecord{std::move(*record_path), std::move(*manifest)};
}

Result<RemovedResult> undo_tagged_copies(const fs::path& out_dir) {
  auto record = read_copies_record(out_dir);
  if (!record) {
    // An undo stopped between the record and the folder left nothing of the copies to keep.
    if (os::remove_folder_left_by_undo(out_dir, std::string(kRecordFolderName))) return RemovedResult{};
    return std::unexpected(record.error());
  }
  auto& [record_path, manifest] = *record;
  RemovedResult result;
  // Only the folders this write made are candidates for removal, never an empty folder the user made since.
  std::set<fs::path> made;
  for (const auto& [rel_path, hash] : manifest.files) {
    auto copy = path_inside(out_dir, rel_path);
    if (!copy) continue;
    add_folders_on_the_way(out_dir, *safe_relative_path(rel_path), made);
    if (hash.empty() || os::short_file_hash(*copy) != hash) continue;
    if (os::remove_entry(*copy)) ++result.removed;
  }
  // The record goes last but for its own folder and the copies' one: it is what tells the next undo, should this
  // one be stopped, that the folders left are the copies'.
  remove_empty_folders(made);
  ignore_failure(os::remove_entry(record_path), "a record that stays only keeps its folder");
  remove_empty_folders({out_dir / kRecordFolderName, out_dir});
  result.folder_kept = exists_at(out_dir);
  return result;
}

std::optional<UndoableSet> can_undo_in_place(const fs::path& root) {
  const fs::path backups = backup_folder_of(root);
  std::error_code ec;
  // A backup folder that is a link leads somewhere else; nothing there is this root's.
  if (!fs::is_directory(fs::symlink_status(backups, ec)) || ec) return std::nullopt;
  std::vector<std::pair<SetRank, UndoableSet>> open;
  for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path set = it->path();
    auto journal = journal_of(set);
    if (!journal || journal->undone) continue;
    open.emplace_back(rank_of(*journal, path_text(set.filename())), UndoableSet{set, std::move(*journal)});
  }
  std::ranges::stable_sort(open, std::greater<>(), [](const auto& ranked) { return ranked.first; });
  for (auto& [rank, candidate] : open) {
    if (!candidate.journal.undo_tried || has_entry_to_put_back(root, candidate)) return std::move(candidate);
  }
  return std::nullopt;
}

Result<TagRestoreResult> restore_from_backup(const fs::path& root) {
  auto found = can_undo_in_place(root);
  if (!found) return std::unexpected(message_error("There's no metadata write to undo in this folder."));
  auto& [set, journal] = *found;
  TagRestoreResult result;
  result.backup = set;
  bool closed = true;
  for (auto& entry : journal.entries) {
    if (entry.restored) continue;
    const auto [outcome, why] = undo_entry(root, set, entry);
    if (outcome == Outcome::PutBack || outcome == Outcome::AlreadyOriginal) entry.restored = true;
    if (outcome == Outcome::PutBack) ++result.restored;
    // A file that couldn't be put back hasn't changed since: it is told apart, with its reason.
    if (outcome == Outcome::Failed) result.failed.push_back({entry.rel_path, why});
    if (outcome == Outcome::Waiting || outcome == Outcome::GoneForGood) result.skipped.push_back(entry.rel_path);
    if (outcome == Outcome::Waiting || outcome == Outcome::Failed) closed = false;
  }
  journal.undone = closed;
  journal.undo_tried = true;
  // The files are back whatever happens to the journal: a later undo finds them holding their originals and marks
  // them so, so the answer tells what was done and names the journal's trouble beside it.
  if (auto saved = write_journal(set / kJournalName, journal); !saved) {
    result.warning = "The backup's journal couldn't be updated, so the next undo checks these files again: " +
                     core_error_message(saved.error());
  }
  return result;
}

}  // namespace vorn::metadata
