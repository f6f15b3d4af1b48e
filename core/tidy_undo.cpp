/*
 * Puts tidied files back where they came from, either by unwinding a run that stopped midway or by
 * undoing a finished one. Both paths read the journal, refuse it unless every path it names
 * resolves inside the folder, and then walk its moves from last to first. `tidy_undo` takes the
 * lock, adopts a journal under the legacy name and settles an interrupted run before it reads the
 * finished moves. `recover_interrupted_tidy` does the unwinding for a scan and turns its outcome
 * into sentences. The journal is changed only after the files have moved, so a stop partway leaves
 * enough on disk for the next attempt to continue.
 */
#include "core/tidy_undo.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "core/os/disk.hpp"
#include "core/tidy_plan.hpp"

namespace vorn {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kClosedWhileTidying = "Vorn was closed while tidying this folder.";
constexpr std::string_view kCutShort =
    "A tidy that was cut short couldn't be fully put back, so nothing else changes here until it is.";
constexpr std::string_view kMoveWhatsInTheWay = "Move what's in the way, then open the folder again.";

// Looks at the entry itself without following links, so a dangling link still counts as occupying
// the place. `is_file` follows links instead, and the two can disagree about the same path.
bool something_at(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

enum class JournalRead { Read, Missing, Unreadable };

// The journal's bytes; a missing journal is told apart from one that can't be read.
JournalRead read_journal_bytes(const fs::path& journal, std::string& out) {
  std::error_code ec;
  const auto status = fs::status(journal, ec);
  // Tested before `ec`, because a missing file may also set the error code and would then be
  // reported as unreadable.
  if (status.type() == fs::file_type::not_found) return JournalRead::Missing;
  if (ec || !fs::is_regular_file(status)) return JournalRead::Unreadable;
  std::ifstream in(journal, std::ios::binary);
  if (!in) return JournalRead::Unreadable;
  out.assign(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return JournalRead::Unreadable;
  return JournalRead::Read;
}

// Missing, unreadable and damaged journals all come out as none here, so recovery does nothing for
// any of them. `tidy_undo` reads the bytes itself because it has a separate message for a damaged
// log.
std::optional<TidyLog> read_journal(const fs::path& root) {
  std::string bytes;
  if (read_journal_bytes(tidy_journal_path(root), bytes) != JournalRead::Read) return std::nullopt;
  auto log = read_tidy_journal(bytes);
  if (!log) return std::nullopt;
  return std::move(*log);
}

// A journal is replayed only when every path it names stays inside the folder, links followed.
Result<void> every_path_inside(const TidyFolder& folder, const TidyLog& log) {
  const auto check = [&](std::string_view relative) -> Result<void> {
    if (auto full = folder.resolve(relative); !full) return std::unexpected(full.error());
    return {};
  };
  for (const TidyMove& move : log.moves) {
    if (auto ok = check(move.from); !ok) return ok;
    if (auto ok = check(move.to); !ok) return ok;
  }
  for (const std::string& dir : log.created_dirs) {
    if (auto ok = check(dir); !ok) return ok;
  }
  // The parked names are built from a prefix that is itself read from the journal, so they are
  // checked like the written paths. Callers dereference `resolve` for these same paths without
  // testing it again.
  if (log.running) {
    for (std::size_t i = 0; i < log.running->moves.size(); ++i) {
      if (auto ok = check(log.running->moves[i].from); !ok) return ok;
      if (auto ok = check(log.running->moves[i].to); !ok) return ok;
      if (auto ok = check(tidy_temp_name(log.running->temp_prefix, i)); !ok) return ok;
    }
  }
  return {};
}

// For sentences shown to the user: with root "/a/b", "/a/b/c/x" becomes "c/x", while "/a/x" would
// become "../../x"-like text starting with "..", so the whole path is given instead.
std::string relative_text(const fs::path& root, const fs::path& path) {
  const fs::path relative = path.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return rel_path_text(path);
  return rel_path_text(relative);
}

std::string cut_short(const std::vector<std::string>& notes) {
  return fmt::format("{} {} {}", kCutShort, fmt::join(notes, " "), kMoveWhatsInTheWay);
}

void delete_journal(const fs::path& root) { static_cast<void>(remove_entry(tidy_journal_path(root))); }

}  // namespace

bool has_interrupted_tidy(const fs::path& root) {
  const auto log = read_journal(root);
  return log && log->running;
}

Result<RestoreOutcome> restore_interrupted_tidy(const fs::path& root) {
  RestoreOutcome outcome;
  // A journal write killed before its rename leaves its partial file in the user's folder; the journal itself
  // still holds its earlier text, so the partial is only litter.
  remove_partial_journal(tidy_journal_path(root));
  const auto log = read_journal(root);
  if (!log || !log->running) return outcome;
  const TidyFolder folder(root);
  if (auto inside = every_path_inside(folder, *log); !inside) return std::unexpected(inside.error());

  const TidyRunning& run = *log->running;
  struct Places {
    fs::path from;
    fs::path to;
    fs::path parked;
  };
  std::vector<Places> places;
  bool first_parked = false;
  bool any_parked = false;
  for (std::size_t i = 0; i < run.moves.size(); ++i) {
    // Safe to dereference only after `every_path_inside` has accepted the same paths. The parked
    // name depends on the index, so the order of `run.moves` must stay as the journal has it.
    places.push_back(Places{*folder.resolve(run.moves[i].from), *folder.resolve(run.moves[i].to),
                            *folder.resolve(tidy_temp_name(run.temp_prefix, i))});
    const bool parked = is_file(places.back().parked);
    if (i == 0) first_parked = parked;
    any_parked = any_parked || parked;
  }

  // A run parks every file before it places the first, so a missing first parked name beside others means the run
  // stopped while placing: the files already placed are parked again first, as the run's own rollback would, so
  // that a swap or a chain unwinds instead of finding its old places taken by each other.
  std::vector<bool> reparked(places.size(), false);
  // Take a swap, a to b and b to a, stopped after the first file was placed: parked name 0 is gone
  // and 1 is still there. The file at b is parked again, so the loop below finds b free for move 1
  // and then a free for move 0. Without this step, move 1 would find b taken by the run's own
  // file.
  if (!first_parked && any_parked) {
    for (std::size_t i = places.size(); i-- > 0;) {
      if (is_file(places[i].parked) || !is_file(places[i].to)) continue;
      // A failure here returns with the journal still showing the run, so the next recovery starts
      // over from whatever is on disk.
      if (auto renamed = rename_no_replace(places[i].to, places[i].parked); !renamed) {
        return std::unexpected(renamed.error());
      }
      reparked[i] = true;
    }
  }

  // Last move first, so a later move that took an earlier one's old place clears it before the
  // earlier file needs it.
  for (std::size_t i = places.size(); i-- > 0;) {
    const TidyMove& move = run.moves[i];
    const auto& [from, to, parked] = places[i];
    fs::path source;
    // The parked name is preferred. A file at the new place is taken back only when the old place
    // is empty, since with both occupied nothing shows that the one at `to` is the file that
    // moved.
    if (is_file(parked)) {
      source = parked;
    } else if (is_file(to) && !something_at(from)) {
      source = to;
    } else {
      continue;  // never moved, or gone
    }
    if (something_at(from)) {
      if (reparked[i]) {
        // It had reached its new place and its old one is taken: it stays where the run put it.
        if (auto renamed = rename_no_replace(parked, to); !renamed) return std::unexpected(renamed.error());
        continue;
      }
      outcome.notes.push_back(fmt::format("“{}” couldn't go back to “{}”: something else is there now. It is at “{}”.",
                                          move.from, move.from, relative_text(root, source)));
      continue;
    }
    // The old parent folder may have gone since the run, and the rename needs it to exist.
    if (auto made = make_folders(from.parent_path()); !made) return std::unexpected(made.error());
    if (auto renamed = rename_no_replace(source, from); !renamed) {
      const auto* io = renamed.error().as<error::Io>();
      return std::unexpected(io ? io_error(source, io->io) : renamed.error());
    }
    ++outcome.restored;
  }
  // With conflicts the journal keeps its running entry, so a later recovery tries again. Files
  // already back then have neither a parked name nor a file at their new place, and are passed
  // over.
  if (!outcome.notes.empty()) return outcome;

  // `before` holds the journal text from ahead of the run, so an earlier tidy can still be undone.
  // Without it there was no journal, and the file is deleted. `log` was read earlier, so its
  // folder list is still at hand afterwards.
  if (run.before) {
    if (auto written = write_journal_text(tidy_journal_path(root), *run.before); !written) {
      return std::unexpected(written.error());
    }
  } else {
    delete_journal(root);
  }
  remove_created_dirs(root, log->created_dirs);
  return outcome;
}

std::vector<std::string> recover_interrupted_tidy(const fs::path& root) {
  // This look needs no lock, so an ordinary scan doesn't take one. `restore_interrupted_tidy`
  // reads the journal again once the lock is held.
  if (!has_interrupted_tidy(root)) return {};
  auto lock = take_tidy_lock(root);
  if (!lock) return {core_error_message(lock.error())};

  auto outcome = restore_interrupted_tidy(root);
  if (!outcome) {
    return {fmt::format("Vorn was closed while tidying this folder and couldn't put it right yet ({}). Nothing was "
                        "deleted; try opening the folder again.",
                        core_error_message(outcome.error()))};
  }
  if (!outcome->notes.empty()) {
    std::vector<std::string> notes{
        fmt::format("{} {} put back; these couldn't be:", kClosedWhileTidying, outcome->restored)};
    notes.insert(notes.end(), outcome->notes.begin(), outcome->notes.end());
    return notes;
  }
  const bool one = outcome->restored == 1;
  return {fmt::format("{} {} put back where {} before, as if the tidy hadn't started.", kClosedWhileTidying,
                      one ? std::string("1 file was") : fmt::format("{} files were", outcome->restored),
                      one ? "it was" : "they were")};
}

Result<void> settle_interrupted_tidy(const fs::path& root) {
  auto outcome = restore_interrupted_tidy(root);
  if (!outcome) return std::unexpected(outcome.error());
  if (!outcome->notes.empty()) return std::unexpected(message_error(cut_short(outcome->notes)));
  return {};
}

Result<void> adopt_legacy_journal(const fs::path& root) {
  const fs::path legacy = root / kLegacyTidyJournalName;
  const fs::path current = tidy_journal_path(root);
  // Any entry under the current name, even a dangling link, stops the adoption, so an existing
  // current journal wins over the legacy one.
  if (!is_file(legacy) || something_at(current)) return {};
  if (auto renamed = rename_no_replace(legacy, current); !renamed) {
    const auto* io = renamed.error().as<error::Io>();
    return std::unexpected(io ? io_error(legacy, io->io) : renamed.error());
  }
  return {};
}

void remove_created_dirs(const fs::path& root, std::span<const std::string> folders) {
  std::vector<std::string> deepest_first(folders.begin(), folders.end());
  // Depth is the number of slashes: "a/b/c" (2) goes before "a/b" (1) and "a" (0), so a parent
  // holding only listed folders is empty by the time it is reached.
  std::stable_sort(deepest_first.begin(), deepest_first.end(), [](const std::string& a, const std::string& b) {
    return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
  });
  const TidyFolder folder(root);
  for (const std::string& relative : deepest_first) {
    const auto path = folder.resolve(relative);
    if (!path) continue;
    std::error_code ec;
    // The link itself is examined, so a link to a folder is left alone. A folder that holds
    // anything is kept, and one already gone fails the first test.
    if (fs::is_directory(fs::symlink_status(*path, ec)) && fs::is_empty(*path, ec) && !ec) {
      static_cast<void>(remove_entry(*path));
    }
  }
}

Result<RestoreResult> tidy_undo(const fs::path& root) {
  auto lock = take_tidy_lock(root);
  if (!lock) return std::unexpected(lock.error());
  // Adoption comes before settling so that a run interrupted under the legacy name is settled too.
  // The journal is read only after both, since settling may rewrite or delete it.
  if (auto adopted = adopt_legacy_journal(root); !adopted) return std::unexpected(adopted.error());
  if (auto settled = settle_interrupted_tidy(root); !settled) return std::unexpected(settled.error());

  std::string bytes;
  if (read_journal_bytes(tidy_journal_path(root), bytes) != JournalRead::Read) {
    return std::unexpected(message_error("There's no tidy to undo in this folder."));
  }
  auto log = read_tidy_journal(bytes);
  if (!log) return std::unexpected(message_error("The tidy log is damaged, so Vorn can't undo it."));
  const TidyFolder folder(root);
  if (auto inside = every_path_inside(folder, *log); !inside) return std::unexpected(inside.error());

  RestoreResult result;
  std::vector<TidyMove> kept;
  // Going backwards unwinds chains: after a to b and then c to a, the file at a returns to c
  // first, which frees a for the file at b.
  for (auto move = log->moves.rbegin(); move != log->moves.rend(); ++move) {
    const fs::path to = *folder.resolve(move->to);
    const fs::path from = *folder.resolve(move->from);
    std::error_code ec;
    if (!something_at(to) && is_file(from) && fs::file_size(from, ec) == move->size && !ec) {
      // Already back: an undo cut short moved it and never got to rewrite the journal.
      ++result.restored;
      result.moves.push_back(TidyMove{move->asset_id, move->to, move->from, move->size, move->set_aside});
      continue;
    }
    // A missing file sets `ec` and is handled like one whose size differs. Size is the only sign
    // of change compared here.
    const auto size = fs::file_size(to, ec);
    if (ec || size != move->size) {
      result.skipped.push_back(fmt::format("“{}” has changed or moved since, so it stays.", move->to));
      kept.push_back(*move);
      continue;
    }
    if (something_at(from)) {
      result.skipped.push_back(fmt::format("Something new is at “{}”, so “{}” stays.", move->from, move->to));
      kept.push_back(*move);
      continue;
    }
    // This ends the undo with the journal untouched. Moves already carried out are recognised by
    // the next undo through the check for files already back.
    if (auto made = make_folders(from.parent_path()); !made) return std::unexpected(made.error());
    if (auto renamed = rename_no_replace(to, from); !renamed) {
      const auto* io = renamed.error().as<error::Io>();
      result.skipped.push_back(fmt::format("“{}” couldn't go back: {}", move->to,
                                           io ? io->io.text : core_error_message(renamed.error())));
      kept.push_back(*move);
      continue;
    }
    ++result.restored;
    result.moves.push_back(TidyMove{move->asset_id, move->to, move->from, move->size, move->set_aside});
  }

  // Folders still holding a skipped file aren't empty and so remain.
  remove_created_dirs(root, log->created_dirs);
  if (kept.empty()) {
    delete_journal(root);
    return result;
  }
  // `kept` was filled last move first. Of moves 1, 2 and 3 with 2 put back, it holds 3, 1 and is
  // turned into 1, 3, so the next undo can again walk backwards.
  std::reverse(kept.begin(), kept.end());
  TidyLog rest;
  rest.moves = std::move(kept);
  // The full list is carried over, so a folder that stays now because of a skipped file can be
  // removed by a later undo. Entries already gone are harmless.
  rest.created_dirs = log->created_dirs;
  if (auto written = write_tidy_journal(tidy_journal_path(root), rest, false); !written) {
    return std::unexpected(written.error());
  }
  return result;
}

// Both names count because the legacy journal is renamed only once an undo or another caller
// adopts it.
bool tidy_can_undo(const fs::path& root) {
  return is_file(tidy_journal_path(root)) || is_file(root / kLegacyTidyJournalName);
}

}  // namespace vorn
