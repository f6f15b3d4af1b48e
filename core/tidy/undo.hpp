#pragma once

// Putting a tidied folder back: the undo of its journal, the recovery of a run that was cut short (at the next
// scan of the folder, or before the next run or undo in it), and the small steps the run shares with them.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/tidy/journal.hpp"

namespace vorn::tidy {

// What putting an interrupted run back did.
struct RestoreOutcome {
  std::vector<std::string> notes;  // one conflict sentence per file that can't go back; empty when all went back
  std::uint64_t restored = 0;
  bool undo = false;  // the run cut short was an undo: the files went back where the tidy had put them

  bool operator==(const RestoreOutcome&) const = default;
};

// What an undo did.
struct RestoreResult {
  std::uint64_t restored = 0;
  std::vector<std::string> skipped;  // one sentence per move that stays in the journal, last move first
  // The moves carried out, `from` and `to` exchanged (`from` where the file was before the undo, `to` where it is
  // now), in the order they were carried out.
  std::vector<TidyMove> moves;

  bool operator==(const RestoreResult&) const = default;
};

// Whether the journal (current name only) reads and shows a run under way. Takes no lock.
bool has_interrupted_tidy(const std::filesystem::path& root);

// Under the caller's lock: moves every file of an interrupted run back from its parked name (or from its new
// place when nothing took its old one), last move first, then puts the journal back to its text before the run
// and removes the folders it made. A file whose old place is taken stays, with a note; the journal then stays as
// it is. A partial journal file left by a cut-short journal write is removed first. A journal none of whose paths may
// be replayed (one leading outside the folder, links followed) is left alone and the answer is that path's "isn't
// inside the folder." error.
Result<RestoreOutcome> restore_interrupted_tidy(const std::filesystem::path& root);

// At the start of a scan: puts an interrupted run back under the lock and tells the user in sentences; empty when
// there was nothing to put back. Never fails.
std::vector<std::string> recover_interrupted_tidy(const std::filesystem::path& root);

// Under the caller's lock, before a run or an undo: as `restore_interrupted_tidy`, and a refusal naming the
// conflicts when some files couldn't go back.
Result<void> settle_interrupted_tidy(const std::filesystem::path& root);

// Under the caller's lock: renames ".kelm-tidy.json" to ".vorn-tidy.json" when only the former exists.
Result<void> adopt_legacy_journal(const std::filesystem::path& root);

// Removes each listed folder (relative to `root`) that is empty, deepest first; folders leading outside `root`
// are passed over. Never fails.
void remove_created_dirs(const std::filesystem::path& root, std::span<const std::string> folders);

// Moves every file of the journal back where it came from, as far as that is safe: a file that changed size or
// went, or whose old place is taken (by anything but another file going back), stays and is listed in `skipped`;
// a file already back at its old place with nothing at its new one counts as put back. Files go back as a run
// moves them, all parked first, with the undo written in the journal as a run, so names a tidy swapped go back
// too and an undo cut short is put back to the tidied folder by the recovery. The journal is then rewritten
// with the moves that stay, or deleted. Takes the lock itself.
Result<RestoreResult> tidy_undo(const std::filesystem::path& root);

// Whether `root` holds a journal file (current or legacy name), without reading it.
bool tidy_can_undo(const std::filesystem::path& root);

}  // namespace vorn::tidy
