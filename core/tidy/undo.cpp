#include "core/tidy/undo.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/base/text_forms.hpp"
#include "core/os/disk.hpp"
#include "core/os/file.hpp"
#include "core/os/whole_file.hpp"
#include "core/tidy/plan.hpp"
#include "core/tidy/run.hpp"

namespace vorn::tidy {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kClosedWhileTidying = "Vorn was closed while tidying this folder.";
constexpr std::string_view kCutShort =
    "A tidy that was cut short couldn't be fully put back, so nothing else changes here until it is.";
constexpr std::string_view kUndoCutShort =
    "An undo of a tidy that was cut short couldn't be fully put back, so nothing else changes here until it is.";
constexpr std::string_view kMoveWhatsInTheWay = "Move what's in the way, then open the folder again.";
constexpr std::string_view kClosedWhileUndoing = "Vorn was closed while undoing the tidy of this folder.";
constexpr std::string_view kUndoRun = "undo";

bool something_at(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

// Whether the folder lists exactly one of two names (byte for byte), read in one pass over its entries.
bool lists_one_of(const fs::path& folder, const fs::path& a, const fs::path& b) {
  bool has_a = false;
  bool has_b = false;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path name = it->path().filename();
    has_a = has_a || name == a;
    has_b = has_b || name == b;
  }
  return has_a != has_b;
}

// The key under which two paths are one place on a volume that ignores case and normalisation.
std::string place_key(const fs::path& path) { return file_name_key(path_text(path)); }

// On a volume that ignores case (FAT and exFAT drives, NTFS, a Mac's disks), a move that only changed the case of a
// name ("vox.wav" to "Vox.wav", or "drums/kick.wav" to "Drums/kick.wav", which lands in the folder "drums" as it
// is) leaves the old name finding the moved file itself: that is the file going back, not something new in its old
// place. Told by the names the folders list, since such volumes reached through FUSE give one file another number
// under each spelling: wherever the two spellings part, their folder lists one of them and not the other. On a
// volume that tells case apart, both are listed when both are there.
bool is_the_file_itself(const fs::path& old_place, const fs::path& new_place) {
  if (old_place == new_place || place_key(old_place) != place_key(new_place)) {
    return false;
  }
  fs::path folder;
  for (auto old_part = old_place.begin(), new_part = new_place.begin();
       old_part != old_place.end() && new_part != new_place.end(); ++old_part, ++new_part) {
    if (*old_part != *new_part && !lists_one_of(folder, *old_part, *new_part)) return false;
    folder /= *old_part;
  }
  return true;
}

// Whether the file at `new_place` is what stands at `old_place`: the same path, or the same name spelled another
// way on a volume that ignores case.
bool stands_at(const fs::path& old_place, const fs::path& new_place) {
  return old_place == new_place || is_the_file_itself(old_place, new_place);
}

// Whether something other than the moved file itself stands at its old place.
// The listing is read first: a FUSE volume keeps a name looked up for a while, so looking up the old spelling would
// make it seem to stand there still once the file has been parked.
bool old_place_taken(const fs::path& old_place, const fs::path& new_place) {
  return !is_the_file_itself(old_place, new_place) && something_at(old_place);
}

// The first folder on the way to the relative path `from` (its own name left out) that something other than a
// folder now takes, as the journal writes paths; none when every one is a folder or free to be made.
std::optional<std::string> in_the_way(const fs::path& root, std::string_view from) {
  std::string prefix;
  for (std::size_t slash = from.find('/'); slash != std::string_view::npos; slash = from.find('/', slash + 1)) {
    prefix.assign(from.substr(0, slash));
    std::error_code ec;
    const auto status = fs::symlink_status(root / fs::path(prefix), ec);
    if (ec || status.type() == fs::file_type::not_found) return std::nullopt;
    if (status.type() != fs::file_type::directory) return prefix;
  }
  return std::nullopt;
}

enum class JournalRead { Read, Missing, Unreadable };

// The journal's bytes; a missing journal is told apart from one that can't be read.
JournalRead read_journal_bytes(const fs::path& journal, std::string& out) {
  std::error_code ec;
  const auto status = fs::status(journal, ec);
  if (status.type() == fs::file_type::not_found) return JournalRead::Missing;
  if (ec || !fs::is_regular_file(status)) return JournalRead::Unreadable;
  auto bytes = os::read_whole_file(journal, std::numeric_limits<std::uint64_t>::max());
  if (!bytes) return JournalRead::Unreadable;
  out = std::move(*bytes);
  return JournalRead::Read;
}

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
    VORN_TRY(folder.resolve(relative));
    return {};
  };
  for (const TidyMove& move : log.moves) {
    if (auto ok = check(move.from); !ok) return ok;
    if (auto ok = check(move.to); !ok) return ok;
  }
  for (const std::string& dir : log.created_dirs) {
    if (auto ok = check(dir); !ok) return ok;
  }
  if (log.running) {
    for (std::size_t i = 0; i < log.running->moves.size(); ++i) {
      if (auto ok = check(log.running->moves[i].from); !ok) return ok;
      if (auto ok = check(log.running->moves[i].to); !ok) return ok;
      if (auto ok = check(tidy_temp_name(log.running->temp_prefix, i)); !ok) return ok;
    }
  }
  return {};
}

std::string relative_text(const fs::path& root, const fs::path& path) {
  const fs::path relative = path.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return rel_path_text(path);
  return rel_path_text(relative);
}

std::string cut_short(const std::vector<std::string>& notes, bool undo) {
  return fmt::format("{} {} {}", undo ? kUndoCutShort : kCutShort, fmt::join(notes, " "), kMoveWhatsInTheWay);
}

void delete_journal(const fs::path& root) {
  ignore_failure(os::remove_entry(tidy_journal_path(root)), "a journal left behind is read again and found done");
}

bool is_plain_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

// Where a file of a run cut short stands.
enum class Found { AtFrom, Parked, AtTo, Gone };

// A move of a run cut short with its three places on disk.
struct FoundPlace {
  fs::path from;
  fs::path to;
  fs::path parked;
  Found found = Found::Gone;
};

// The places of every move of `run`; its paths were checked to stay inside the folder.
std::vector<FoundPlace> run_places(const TidyFolder& folder, const TidyRunning& run) {
  std::vector<FoundPlace> places;
  places.reserve(run.moves.size());
  for (std::size_t i = 0; i < run.moves.size(); ++i) {
    places.push_back(FoundPlace{*folder.resolve(run.moves[i].from), *folder.resolve(run.moves[i].to),
                                *folder.resolve(tidy_temp_name(run.temp_prefix, i))});
  }
  return places;
}

// Puts a run cut short back from what stands at each move's three names, when no file can be found by its own
// number (a journal of an earlier version, a drive that numbers files afresh). A run parks every file before it
// places the first, which tells most states apart. With nothing parked, every file is either still at its old name
// or already at its new one: a chain of names tells which (its first old name empty and its last new name taken
// once placed), a swap or a ring of names can't, and reads as never started.
Result<void> restore_by_names(const fs::path& root, const TidyFolder& folder, const TidyRunning& run,
                              RestoreOutcome& outcome) {
  const std::vector<FoundPlace> places = run_places(folder, run);
  bool first_parked = false;
  bool any_parked = false;
  for (std::size_t i = 0; i < places.size(); ++i) {
    const bool parked = is_file(places[i].parked);
    if (i == 0) first_parked = parked;
    any_parked = any_parked || parked;
  }

  // A run parks every file before it places the first, so a missing first parked name beside others means the run
  // stopped while placing, and a chain placed whole means it stopped before writing its end: the files already
  // placed are parked again first, as the run's own rollback would, so that a swap or a chain unwinds instead of
  // finding its old places taken by each other.
  std::vector<bool> reparked(places.size(), false);
  bool all_placed = false;
  if (!any_parked) {
    std::set<fs::path> froms;
    std::set<fs::path> tos;
    for (const FoundPlace& place : places) {
      froms.insert(place.from);
      tos.insert(place.to);
    }
    bool any_end = false;
    all_placed = true;
    for (const FoundPlace& place : places) {
      all_placed = all_placed && is_file(place.to);
      if (!tos.contains(place.from)) all_placed = all_placed && !something_at(place.from);  // a chain's start
      if (!froms.contains(place.to)) any_end = true;                                        // a chain's end
    }
    all_placed = all_placed && any_end;
  }
  if ((!first_parked && any_parked) || all_placed) {
    for (std::size_t i = places.size(); i-- > 0;) {
      if (is_file(places[i].parked) || !is_file(places[i].to)) continue;
      VORN_TRY(os::rename_no_replace(places[i].to, places[i].parked));
      reparked[i] = true;
    }
  }

  for (std::size_t i = places.size(); i-- > 0;) {
    const TidyMove& move = run.moves[i];
    const fs::path& from = places[i].from;
    const fs::path& to = places[i].to;
    const fs::path& parked = places[i].parked;
    fs::path source;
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
        VORN_TRY(os::rename_no_replace(parked, to));
        continue;
      }
      outcome.notes.push_back(fmt::format("“{}” couldn't go back to “{}”: something else is there now. It is at “{}”.",
                                          move.from, move.from, relative_text(root, source)));
      continue;
    }
    VORN_TRY(os::make_folders(from.parent_path()));
    if (auto renamed = os::rename_no_replace(source, from); !renamed) {
      const auto* io = renamed.error().as<error::Io>();
      return std::unexpected(io ? io_error(source, io->io) : renamed.error());
    }
    ++outcome.restored;
  }
  return {};
}

// The run's file by its number, size and last-write time: the file system hands a deleted file's number to the
// next file made, so an edit saved through a temporary file (the usual way) can carry the number of another file
// of the run. A plan from before the time was noted is matched without it.
bool is_that_file(const fs::path& path, const TidyMove& move) {
  if (!is_plain_file(path)) return false;
  const os::FileStamp stamp = os::file_stamp(path);
  if (os::file_id_text(stamp.file_id) != move.file_id) return false;
  if (move.modified_unix && stamp.modified_unix != move.modified_unix) return false;
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return !ec && size == move.size;
}

// Each file of the run found at one of its three names. A file is looked for by its own number. One that isn't
// found by it (it went, or an edit was saved under its name) is read from its names, as far as they can't be
// another file's: a plain file at its parked name is it. A run parks every file in order before it places any and
// places them in order, and a rollback (the run's own or this recovery's) takes them back the opposite way; so a
// file can have reached its new place only when no file was found at its old name and none before it still
// parked, and it surely did when a file after it was found placed. Then a plain file at its new place, where no
// other file of the run was found, is it, unless that place is the old name of another file not found and nothing
// says the run got that far: that is left to the user, with a note. Anything else is left where it is. None when
// the plan lacks the numbers or no file is found by its number (a drive that numbers files afresh each time it is
// mounted): then the whole run is put back by its names.
std::optional<std::vector<FoundPlace>> find_by_file_ids(const TidyFolder& folder, const TidyRunning& run,
                                                        std::vector<std::string>& notes) {
  const auto numbered = [](const TidyMove& move) { return move.file_id.has_value(); };
  if (!std::all_of(run.moves.begin(), run.moves.end(), numbered)) return std::nullopt;
  std::vector<FoundPlace> places = run_places(folder, run);
  std::set<fs::path> claimed;
  for (std::size_t i = 0; i < places.size(); ++i) {
    FoundPlace& place = places[i];
    const TidyMove& move = run.moves[i];
    if (is_that_file(place.parked, move)) {
      place.found = Found::Parked;
    } else if (is_that_file(place.to, move)) {
      place.found = Found::AtTo;
      claimed.insert(place.to);
    } else if (is_that_file(place.from, move)) {
      place.found = Found::AtFrom;
      claimed.insert(place.from);
    }
  }
  const auto unfound = [](const FoundPlace& place) { return place.found == Found::Gone; };
  if (std::all_of(places.begin(), places.end(), unfound)) return std::nullopt;

  // What the files found by their numbers tell of how far the run got.
  bool any_unmoved = false;
  std::size_t first_parked = places.size();
  std::optional<std::size_t> last_placed;
  std::set<fs::path> unsure;  // old places of files not found, which may still stand there
  for (std::size_t i = 0; i < places.size(); ++i) {
    const Found found = places[i].found;
    any_unmoved = any_unmoved || found == Found::AtFrom;
    if (found == Found::Parked) first_parked = std::min(first_parked, i);
    if (found == Found::AtTo) last_placed = i;
    if (found == Found::Gone) unsure.insert(places[i].from);
  }
  for (std::size_t i = 0; i < places.size(); ++i) {
    FoundPlace& place = places[i];
    if (!unfound(place)) continue;
    if (is_plain_file(place.parked)) {
      place.found = Found::Parked;
      continue;
    }
    const bool could_be_placed = !any_unmoved && i < first_parked;
    if (!could_be_placed || !is_plain_file(place.to) || claimed.contains(place.to)) continue;
    if ((last_placed && *last_placed > i) || !unsure.contains(place.to)) {
      place.found = Found::AtTo;
    } else {
      notes.push_back(fmt::format("“{}” couldn't be found by Vorn; it may be the file now at “{}”.", run.moves[i].from,
                                  run.moves[i].to));
    }
  }
  return places;
}

// Puts a run cut short back with every file found by its own number: those that reached their new places are
// parked again, then every parked file goes to its old place, so a swap or a chain of names unwinds whatever
// point it had reached. A file whose old place is taken by something else goes back to its new place when it was
// there (silently: it stays tidied) and stays parked otherwise, with a note.
Result<void> restore_by_file_ids(const fs::path& root, const TidyRunning& run, std::vector<FoundPlace> places,
                                 RestoreOutcome& outcome) {
  // Highest first, as a run's own rollback goes, so that the files still placed stay the first ones of the run if
  // this is cut short too.
  for (std::size_t i = places.size(); i-- > 0;) {
    FoundPlace& place = places[i];
    if (place.found != Found::AtTo) continue;
    if (something_at(place.parked)) {
      // Not ours, and never expected: the file stays at its new place.
      outcome.notes.push_back(fmt::format("“{}” couldn't go back to “{}”. It is at “{}”.", run.moves[i].from,
                                          run.moves[i].from, run.moves[i].to));
      place.found = Found::Gone;
      continue;
    }
    if (auto renamed = os::rename_no_replace(place.to, place.parked); !renamed) return std::unexpected(renamed.error());
  }
  for (std::size_t i = places.size(); i-- > 0;) {
    const FoundPlace& place = places[i];
    const TidyMove& move = run.moves[i];
    if (place.found != Found::Parked && place.found != Found::AtTo) continue;
    if (something_at(place.from)) {
      if (place.found == Found::AtTo) {
        // It had reached its new place and its old one is taken: it stays where the run put it.
        VORN_TRY(os::rename_no_replace(place.parked, place.to));
        continue;
      }
      outcome.notes.push_back(fmt::format("“{}” couldn't go back to “{}”: something else is there now. It is at “{}”.",
                                          move.from, move.from, relative_text(root, place.parked)));
      continue;
    }
    VORN_TRY(os::make_folders(place.from.parent_path()));
    if (auto renamed = os::rename_no_replace(place.parked, place.from); !renamed) {
      const auto* io = renamed.error().as<error::Io>();
      return std::unexpected(io ? io_error(place.parked, io->io) : renamed.error());
    }
    ++outcome.restored;
  }
  return {};
}

// A tidy killed before its journal's first write leaves its partial file and its lock file in the user's folder,
// and no journal that would call for a recovery. They go under the lock, when no one else holds it; dropping the
// lock deletes its file. A folder without them is left as it is, no lock file made.
void clear_tidy_leftovers(const fs::path& root) {
  if (!has_partial_journal(tidy_journal_path(root)) && !is_plain_file(root / kTidyLockName)) return;
  const auto lock = take_tidy_lock(root);
  if (!lock || !*lock) return;
  remove_partial_journal(tidy_journal_path(root));
}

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
  VORN_TRY(every_path_inside(folder, *log));

  const TidyRunning& run = *log->running;
  outcome.undo = run.kind == kUndoRun;
  auto found = find_by_file_ids(folder, run, outcome.notes);
  // A file that may or may not be the run's stops the recovery before anything moves: what the other files' places
  // tell of how far the run got must still be there when it is tried again, once the user has seen to that file.
  if (!outcome.notes.empty()) return outcome;
  VORN_TRY(found ? restore_by_file_ids(root, run, std::move(*found), outcome)
                 : restore_by_names(root, folder, run, outcome));
  if (!outcome.notes.empty()) return outcome;

  if (run.before) {
    VORN_TRY(write_journal_text(tidy_journal_path(root), *run.before));
  } else {
    delete_journal(root);
  }
  remove_created_dirs(root, log->created_dirs);
  return outcome;
}

std::vector<std::string> recover_interrupted_tidy(const fs::path& root) {
  if (!has_interrupted_tidy(root)) {
    clear_tidy_leftovers(root);
    return {};
  }
  auto lock = take_tidy_lock(root);
  if (!lock) return {core_error_message(lock.error())};

  auto outcome = restore_interrupted_tidy(root);
  if (!outcome) {
    return {
        fmt::format("Vorn was closed while tidying this folder and couldn't put it right yet ({}). Nothing was "
                    "deleted; try opening the folder again.",
                    core_error_message(outcome.error()))};
  }
  const std::string_view closed = outcome->undo ? kClosedWhileUndoing : kClosedWhileTidying;
  if (!outcome->notes.empty()) {
    std::vector<std::string> notes{fmt::format("{} {} put back; these couldn't be:", closed, outcome->restored)};
    notes.insert(notes.end(), outcome->notes.begin(), outcome->notes.end());
    return notes;
  }
  const bool one = outcome->restored == 1;
  const std::string files = one ? std::string("1 file was") : fmt::format("{} files were", outcome->restored);
  if (outcome->undo) {
    return {fmt::format("{} {} put back where the tidy had put {}; undo the tidy again to finish.", closed, files,
                        one ? "it" : "them")};
  }
  return {fmt::format("{} {} put back where {} before, as if the tidy hadn't started.", closed, files,
                      one ? "it was" : "they were")};
}

Result<void> settle_interrupted_tidy(const fs::path& root) {
  auto outcome = VORN_TRY(restore_interrupted_tidy(root));
  if (!outcome.notes.empty()) return std::unexpected(message_error(cut_short(outcome.notes, outcome.undo)));
  return {};
}

Result<void> adopt_legacy_journal(const fs::path& root) {
  const fs::path legacy = root / kLegacyTidyJournalName;
  const fs::path current = tidy_journal_path(root);
  if (!is_file(legacy) || something_at(current)) return {};
  if (auto renamed = os::rename_no_replace(legacy, current); !renamed) {
    const auto* io = renamed.error().as<error::Io>();
    return std::unexpected(io ? io_error(legacy, io->io) : renamed.error());
  }
  return {};
}

void remove_created_dirs(const fs::path& root, std::span<const std::string> folders) {
  std::vector<std::string> deepest_first(folders.begin(), folders.end());
  std::stable_sort(deepest_first.begin(), deepest_first.end(), [](const std::string& a, const std::string& b) {
    return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
  });
  const TidyFolder folder(root);
  for (const std::string& relative : deepest_first) {
    const auto path = folder.resolve(relative);
    if (!path) continue;
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(*path, ec)) && fs::is_empty(*path, ec) && !ec) {
      ignore_failure(os::remove_entry(*path), "an empty folder left behind is harmless");
    }
  }
}

Result<RestoreResult> tidy_undo(const fs::path& root) {
  auto lock = VORN_TRY(take_tidy_lock(root));
  VORN_TRY(adopt_legacy_journal(root));
  VORN_TRY(settle_interrupted_tidy(root));

  const fs::path journal = tidy_journal_path(root);
  std::string bytes;
  if (read_journal_bytes(journal, bytes) != JournalRead::Read) {
    return std::unexpected(message_error("There's no tidy to undo in this folder."));
  }
  auto log = read_tidy_journal(bytes);
  if (!log) return std::unexpected(message_error("The tidy log is damaged, so Vorn can't undo it."));
  const TidyFolder folder(root);
  VORN_TRY(every_path_inside(folder, *log));

  // Each move is either already back, goes back now, or stays with a reason. Files go back the way a run moves
  // them, all parked first, so a tidy that swapped two names or passed one name on is undone too: an old place
  // taken by a file that is itself going back counts as free.
  enum class Fate { Back, Go, Stays };
  const std::size_t count = log->moves.size();
  std::vector<Fate> fate(count, Fate::Stays);
  std::vector<std::string> reason(count);
  std::vector<fs::path> from(count);
  std::vector<fs::path> to(count);
  // Two entries can name one place: a file put where an earlier one had gone from (its entry kept), or a new file
  // under a name an earlier tidy had freed and then tidied too. The newest entry has the place; an older one stays.
  std::set<fs::path> new_places_taken;
  std::set<fs::path> old_places_taken;
  for (std::size_t i = count; i-- > 0;) {
    const TidyMove& move = log->moves[i];
    to[i] = folder.resolve(move.to)->lexically_normal();
    from[i] = folder.resolve(move.from)->lexically_normal();
    std::error_code ec;
    if (is_file(to[i]) && fs::file_size(to[i], ec) == move.size && !ec) {
      if (!new_places_taken.insert(to[i]).second) {
        reason[i] = fmt::format("“{}” has changed or moved since, so it stays.", move.to);
      } else if (!old_places_taken.insert(from[i]).second) {
        reason[i] = fmt::format("Something new is at “{}”, so “{}” stays.", move.from, move.to);
      } else {
        fate[i] = Fate::Go;
      }
    } else if (!something_at(to[i]) && is_file(from[i]) && fs::file_size(from[i], ec) == move.size && !ec) {
      fate[i] = Fate::Back;  // an undo of an earlier version, cut short, moved it and never rewrote the journal
    } else {
      reason[i] = fmt::format("“{}” has changed or moved since, so it stays.", move.to);
    }
  }
  // An old place that is taken is free only when what takes it is another file going back. A move that stays keeps
  // its new place taken, which can block the move whose old place that is, and so on down a chain. On a volume
  // that ignores case the file at an old place can stand under another spelling ("Kicks/Kick 01.wav" where
  // "kicks/Kick 01.wav" was), so places are matched by their key, and a match counts only where the folders show
  // that file really is the one there: on a volume that tells case apart, only the same path is.
  std::multimap<std::string, std::size_t> new_place_of;
  std::multimap<std::string, std::size_t> old_place_of;
  for (std::size_t i = 0; i < count; ++i) {
    new_place_of.emplace(place_key(to[i]), i);
    old_place_of.emplace(place_key(from[i]), i);
  }
  const auto held_by_one_going_back = [&](std::size_t i) {
    const auto [first, last] = new_place_of.equal_range(place_key(from[i]));
    return std::any_of(first, last, [&](const auto& taker) {
      return taker.second != i && fate[taker.second] == Fate::Go && stands_at(from[i], to[taker.second]);
    });
  };
  std::vector<std::size_t> blocked;
  // `taken` is the place something new stands at: the file's old place, or a folder on the way to it.
  const auto block = [&](std::size_t i, std::string_view taken) {
    fate[i] = Fate::Stays;
    reason[i] = fmt::format("Something new is at “{}”, so “{}” stays.", taken, log->moves[i].to);
    blocked.push_back(i);
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (fate[i] != Fate::Go || !old_place_taken(from[i], to[i])) continue;
    if (!held_by_one_going_back(i)) block(i, log->moves[i].from);
  }
  // A file saved since where one of the old folders was blocks only the files that went back into that folder;
  // the others still go back.
  for (std::size_t i = 0; i < count; ++i) {
    if (fate[i] != Fate::Go) continue;
    if (const auto blocker = in_the_way(folder.root(), log->moves[i].from)) block(i, *blocker);
  }
  while (!blocked.empty()) {
    const std::size_t stays = blocked.back();
    blocked.pop_back();
    const auto [first, last] = old_place_of.equal_range(place_key(to[stays]));
    for (auto it = first; it != last; ++it) {
      const std::size_t behind = it->second;
      if (fate[behind] == Fate::Go && stands_at(from[behind], to[stays]) && old_place_taken(from[behind], to[behind]))
        block(behind, log->moves[behind].from);
    }
  }

  RestoreResult result;
  TidyLog rest;
  rest.created_dirs = log->created_dirs;
  std::vector<TidyMove> going;
  std::vector<ParkedMove> places;
  const std::string prefix = tidy_temp_prefix();
  for (std::size_t i = count; i-- > 0;) {
    const TidyMove& move = log->moves[i];
    if (fate[i] == Fate::Stays) {
      result.skipped.push_back(reason[i]);
      continue;
    }
    ++result.restored;
    result.moves.push_back(TidyMove{move.asset_id, move.to, move.from, move.size, move.set_aside});
    if (fate[i] == Fate::Go) {
      places.push_back(ParkedMove{to[i], from[i], *folder.resolve(tidy_temp_name(prefix, going.size())), move.from});
      going.push_back(result.moves.back());
      note_file_identity(going.back(), to[i]);
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (fate[i] == Fate::Stays) rest.moves.push_back(log->moves[i]);
  }

  const auto folder_locks = VORN_TRY(lock_folders_moved_from(root, places));

  if (!going.empty()) {
    // The undo is written down as a run of its own, so a cut-short undo is put back to the tidied folder by the
    // recovery and can simply be asked for again.
    const std::string before = utf8_lossy(bytes);
    rest.running = TidyRunning{prefix, going, before, std::string(kUndoRun)};
    VORN_TRY(write_tidy_journal(journal, rest, false));
    rest.running.reset();
    if (auto failure = move_through_parking(places, "undoing the tidy", false)) {
      if (failure->stuck == 0) {
        ignore_failure(write_journal_text(journal, before), "the undo's own failure is what the user is told");
      }
      return std::unexpected(parking_failure_error(*failure));
    }
  }

  // The folders go before the journal does, so an undo cut short in between still has them listed.
  remove_created_dirs(root, log->created_dirs);
  if (rest.moves.empty()) {
    delete_journal(root);
  } else if (auto written = write_tidy_journal(journal, rest, false); !written) {
    return std::unexpected(written.error());
  }
  return result;
}

bool tidy_can_undo(const fs::path& root) {
  return is_file(tidy_journal_path(root)) || is_file(root / kLegacyTidyJournalName);
}

}  // namespace vorn::tidy
