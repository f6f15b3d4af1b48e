#pragma once

// The tidy journal: one file in a tidied folder that lists every file tidies moved and haven't moved back, and,
// while a tidy is moving files, the run itself, so that a run cut short can be put back. Beside it, a lock file
// keeps two jobs (of this process or another) from moving files in one folder at once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/json/json.hpp"
#include "core/os/file_lock.hpp"

namespace vorn::tidy {

inline constexpr std::string_view kTidyJournalName = ".vorn-tidy.json";
inline constexpr std::string_view kLegacyTidyJournalName = ".kelm-tidy.json";  // read, and renamed to the above
inline constexpr std::string_view kTidyLockName = ".vorn-tidy.lock";

// One file move, relative to the tidied folder with "/" between parts.
struct TidyMove {
  std::string asset_id;
  std::string from;  // where the file was before any tidy moved it
  std::string to;    // where it is now
  std::uint64_t size = 0;
  bool set_aside = false;
  // In a run's plan only: the file system's number for the file and its last-write time (see `file_stamp`), which
  // tell where each file of a run cut short stands even when files traded names. The time matters because the
  // file system hands a deleted file's number to the next file made, such as an edit saved through a temporary
  // file; a rename keeps it.
  std::optional<std::string> file_id = std::nullopt;
  std::optional<std::int64_t> modified_unix = std::nullopt;

  bool operator==(const TidyMove&) const = default;
};

// A run that has written its plan and not yet finished.
struct TidyRunning {
  std::string temp_prefix;            // ".vorn-tidy-PID-": move i is parked at PREFIX + i + ".tmp" in the folder
  std::vector<TidyMove> moves;        // the run's plan, in order
  std::optional<std::string> before;  // the journal's whole text before the run; none when there was none
  std::string kind;                   // "undo" for an undo, which runs as a run of its own; empty for a tidy

  bool operator==(const TidyRunning&) const = default;
};

// The whole journal. While `running` is present, `moves` and `created_dirs` already hold the run's share, so
// putting the folder back means writing `before` again, not editing `moves`.
struct TidyLog {
  std::uint32_t version = 1;  // written, never checked
  std::vector<TidyMove> moves;
  std::vector<std::string> created_dirs;  // relative folders the tidies made; no duplicates
  std::optional<TidyRunning> running;

  bool operator==(const TidyLog&) const = default;
};

inline auto json_form(json::For<TidyMove>) {
  return json::record<TidyMove>("TidyMove", json::field("assetId", &TidyMove::asset_id),
                                json::field("from", &TidyMove::from), json::field("to", &TidyMove::to),
                                json::field("size", &TidyMove::size), json::field("setAside", &TidyMove::set_aside),
                                json::field("fileId", &TidyMove::file_id).or_default().left_out_when_absent(),
                                json::field("modified", &TidyMove::modified_unix).or_default().left_out_when_absent());
}

inline auto json_form(json::For<TidyRunning>) {
  return json::record<TidyRunning>("Running", json::field("tempPrefix", &TidyRunning::temp_prefix),
                                   json::field("moves", &TidyRunning::moves),
                                   json::field("before", &TidyRunning::before).or_default(),
                                   json::field("kind", &TidyRunning::kind).or_default().left_out_when_empty());
}

// `running` is left out of a settled journal rather than written as null.
inline auto json_form(json::For<TidyLog>) {
  return json::record<TidyLog>("TidyLog", json::field("version", &TidyLog::version),
                               json::field("moves", &TidyLog::moves),
                               json::field("createdDirs", &TidyLog::created_dirs),
                               json::field("running", &TidyLog::running).or_default().left_out_when_absent());
}

std::filesystem::path tidy_journal_path(const std::filesystem::path& root);

// "“{relative}” isn't inside the folder.": the refusal of a path that would leave the tidied folder.
CoreError not_inside_folder(std::string_view relative);

// ".vorn-tidy-" + this process's id + "-".
std::string tidy_temp_prefix();
// The parked name of move `index` of a run: PREFIX, the index in decimal, ".tmp".
std::string tidy_temp_name(std::string_view prefix, std::size_t index);

// Writes `log` as the journal `journal` (pretty-printed): through ".vorn-tidy.json.partial", flushed to the disk
// and renamed over the journal. With `create_new` (a run's first write when no journal existed) the rename refuses
// to replace a journal that has appeared meanwhile; the partial file is then removed and the answer is the I/O
// error naming the journal.
Result<void> write_tidy_journal(const std::filesystem::path& journal, const TidyLog& log, bool create_new);
// Writes `text` byte for byte as the journal, through the partial file (putting back a run's `before`).
Result<void> write_journal_text(const std::filesystem::path& journal, std::string_view text);
// Whether a journal write left its partial file beside `journal` (a regular file, links not followed).
bool has_partial_journal(const std::filesystem::path& journal);
// Under the folder's lock: removes a partial file that a journal write cut short left beside `journal`. Only
// journal writes make it and they all hold the lock, so what is found is never a write under way.
void remove_partial_journal(const std::filesystem::path& journal);

// The journal in `bytes`, object or array form; unknown keys are skipped, a key given twice, a missing required
// key, a value of the wrong type, nesting beyond 128 levels or anything after the value is a parse error.
Result<TidyLog> read_tidy_journal(std::string_view bytes);

// The full path of a relative journal path inside `root`, or "“{path}” isn't inside the folder." for a path with
// a drive or network prefix, a leading "/" or "\", or a ".." part ("/" and "\" both split parts for this test).
// Single-dot parts are allowed. The path is joined as it is: on this system "\" is part of a name.
Result<std::filesystem::path> resolve_in_folder(const std::filesystem::path& root, std::string_view relative);

// A tidied folder with its links resolved once, for jobs that replay many journal paths: a path is inside only
// when it passes `resolve_in_folder` and the folders leading to it, links followed, stay inside the folder. The
// last part itself is not followed: renaming a link moves the link, not what it points at.
class TidyFolder {
 public:
  explicit TidyFolder(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }
  Result<std::filesystem::path> resolve(std::string_view relative) const;

 private:
  std::filesystem::path root_;
  std::filesystem::path real_root_;
};

// The tidy lock of one folder, held until dropped: the lock file is then deleted and unlocked.
class TidyLock {
 public:
  TidyLock(TidyLock&& other) noexcept;
  TidyLock& operator=(TidyLock&& other) noexcept;
  TidyLock(const TidyLock&) = delete;
  TidyLock& operator=(const TidyLock&) = delete;
  ~TidyLock();

  const std::filesystem::path& path() const { return path_; }

 private:
  friend Result<std::optional<TidyLock>> take_tidy_lock(const std::filesystem::path& root);
  TidyLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  void release();

  int fd_ = -1;
  std::filesystem::path path_;
};

// Takes the lock of `root` without waiting. The refusal (another holder, in this process or another) is
// "Another Vorn window is moving files in this folder right now. Wait for it to finish, then try again. Nothing
// was changed."; none when no lock can be had for another reason (a read-only folder), and the caller goes on
// without one.
Result<std::optional<TidyLock>> take_tidy_lock(const std::filesystem::path& root);

// The folders' own locks for a run or an undo: `root`'s and those of the folders that hold `files` (the places it
// moves them from). A tag write into originals takes the same locks on the folders of the files it replaces, so a
// tidy here and a tag write in another Vorn never move the same files at once; while another program holds one,
// the refusal is the tidy lock's sentence. Folders that can't be locked at all are passed over.
Result<std::vector<os::FileLock>> lock_folders_of(const std::filesystem::path& root,
                                                  std::span<const std::filesystem::path> files);

}  // namespace vorn::tidy

VORN_JSON_EXTERN(write_indented, vorn::tidy::TidyLog);
