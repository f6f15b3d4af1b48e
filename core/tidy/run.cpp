#include "core/tidy/run.hpp"

#include <limits>

#include <fmt/format.h>

#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/os/disk.hpp"
#include "core/os/file.hpp"
#include "core/os/whole_file.hpp"
#include "core/tidy/undo.hpp"

namespace vorn::tidy {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDamagedJournal =
    "The tidy log in this folder is damaged, so Vorn won't tidy here again: it would lose the way back to how the "
    "folder was. Nothing was moved.";

std::function<void(TidyRunStep, std::size_t)>& checkpoint() {
  static std::function<void(TidyRunStep, std::size_t)> hook;
  return hook;
}

void reached(TidyRunStep step, std::size_t index) {
  if (checkpoint()) checkpoint()(step, index);
}

bool something_at(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

// The parts of `relative` above its last part, outermost first: "A", "A/B" for "A/B/c.wav".
std::vector<std::string> folders_above(std::string_view relative) {
  std::vector<std::string> out;
  for (std::size_t slash = relative.find('/'); slash != std::string_view::npos; slash = relative.find('/', slash + 1)) {
    std::string folder = rel_path_text(fs::path(std::string(relative.substr(0, slash))));
    if (!folder.empty() && (out.empty() || out.back() != folder)) out.push_back(std::move(folder));
  }
  return out;
}

// A journal as found at the start of a run.
struct FoundJournal {
  bool existed = false;
  TidyLog log;
};

Result<FoundJournal> read_found_journal(const fs::path& journal) {
  FoundJournal found;
  std::error_code ec;
  const auto status = fs::symlink_status(journal, ec);
  if (status.type() == fs::file_type::not_found) return found;
  found.existed = true;
  // A journal that can't be read, or isn't a regular file, is as good as damaged.
  const auto bytes = os::read_whole_file(journal, std::numeric_limits<std::uint64_t>::max());
  if (!bytes) return std::unexpected(message_error(std::string(kDamagedJournal)));
  auto log = read_tidy_journal(*bytes);
  if (!log) return std::unexpected(message_error(std::string(kDamagedJournal)));
  found.log = std::move(*log);
  return found;
}

// The planned moves merged into what the journal already lists: a file an earlier tidy moved keeps one entry from
// its first place to its newest, and none once it is back at its first place (an entry from a name to itself can
// never be undone: its old place is always taken). Only the entries as read are matched, since the moves of one
// plan happen at once.
void merge_moves(TidyLog& log, const std::vector<TidyMove>& planned) {
  const std::size_t read = log.moves.size();
  std::vector<std::string> read_to;
  read_to.reserve(read);
  for (const TidyMove& move : log.moves) read_to.push_back(move.to);
  for (const TidyMove& move : planned) {
    const auto earlier = std::find(read_to.begin(), read_to.end(), move.from);
    if (earlier != read_to.end()) {
      log.moves[static_cast<std::size_t>(earlier - read_to.begin())].to = move.to;
    } else {
      log.moves.push_back(move);
    }
  }
  std::erase_if(log.moves, [](const TidyMove& move) { return move.from == move.to; });
}

// Notes in the journal the folders the run will make, and answers them: a journal may list a folder an earlier
// tidy made and the user removed since, which this run makes again.
std::vector<std::string> note_created_dirs(TidyLog& log, const fs::path& root, const std::vector<TidyMove>& planned) {
  std::vector<std::string> made;
  for (const TidyMove& move : planned) {
    for (const std::string& folder : folders_above(move.to)) {
      if (something_at(root / folder)) continue;
      if (std::find(made.begin(), made.end(), folder) == made.end()) made.push_back(folder);
      if (std::find(log.created_dirs.begin(), log.created_dirs.end(), folder) == log.created_dirs.end()) {
        log.created_dirs.push_back(folder);
      }
    }
  }
  return made;
}

std::optional<std::string> journal_text(const fs::path& journal) {
  const auto bytes = os::read_whole_file(journal, std::numeric_limits<std::uint64_t>::max());
  if (!bytes) return std::nullopt;
  return utf8_lossy(*bytes);
}

// Puts every parked and placed file back after a failed move. Answers how many couldn't go back.
std::size_t roll_back(std::span<const ParkedMove> places, std::size_t parked, std::size_t placed) {
  std::size_t failures = 0;
  for (std::size_t i = placed; i-- > 0;) {
    if (!os::rename_no_replace(places[i].to, places[i].parked)) ++failures;
  }
  for (std::size_t i = parked; i-- > 0;) {
    ignore_failure(os::make_folders(places[i].from.parent_path()),
                   "the rename below reports a folder that is still missing");
    if (!something_at(places[i].parked)) continue;
    if (!os::rename_no_replace(places[i].parked, places[i].from)) ++failures;
  }
  return failures;
}

}  // namespace

void note_file_identity(TidyMove& move, const fs::path& path) {
  const os::FileStamp stamp = os::file_stamp(path);
  move.file_id = os::file_id_text(stamp.file_id);
  move.modified_unix = stamp.modified_unix;
}

void set_tidy_run_checkpoint(std::function<void(TidyRunStep, std::size_t)> hook) { checkpoint() = std::move(hook); }

std::optional<ParkingFailure> move_through_parking(std::span<const ParkedMove> moves, std::string_view doing,
                                                   bool report_steps) {
  std::size_t parked = 0;
  std::size_t placed = 0;
  std::optional<CoreError> failure;
  for (; parked < moves.size(); ++parked) {
    if (auto renamed = os::rename_no_replace(moves[parked].from, moves[parked].parked); !renamed) {
      failure = error_named_at(renamed.error(), moves[parked].from);
      break;
    }
    if (report_steps) reached(TidyRunStep::Parked, parked);
  }
  for (; !failure && placed < moves.size(); ++placed) {
    const ParkedMove& move = moves[placed];
    if (auto made = os::make_folders(move.to.parent_path()); !made) {
      failure = made.error();
      break;
    }
    const auto appeared = message_error(fmt::format("“{}” appeared while {}.", move.to_text, doing));
    // Asked of the volume itself: a file that stood here under another spelling may just have been parked, and a
    // plain look would still find it there.
    if (os::something_on_volume_at(move.to)) {
      failure = appeared;
      break;
    }
    if (auto renamed = os::rename_no_replace(move.parked, move.to); !renamed) {
      const auto* io = renamed.error().as<error::Io>();
      failure = io && io->io.kind == IoKind::AlreadyExists ? appeared : error_named_at(renamed.error(), move.to);
      break;
    }
    if (report_steps) reached(TidyRunStep::Placed, placed);
  }
  if (!failure) return std::nullopt;
  return ParkingFailure{std::move(*failure), roll_back(moves, parked, placed)};
}

Result<std::vector<os::FileLock>> lock_folders_moved_from(const fs::path& root, std::span<const ParkedMove> moves) {
  std::vector<fs::path> sources;
  sources.reserve(moves.size());
  for (const ParkedMove& move : moves) sources.push_back(move.from);
  return lock_folders_of(root, sources);
}

CoreError parking_failure_error(const ParkingFailure& failure) {
  if (failure.stuck == 0) return failure.error;
  return message_error(
      fmt::format("{} Vorn couldn't put {} file{} back yet (in use?). Close what's using them and open the folder "
                  "again: Vorn puts them back then.",
                  core_error_message(failure.error), failure.stuck, failure.stuck == 1 ? "" : "s"));
}

Result<MovedResult> tidy_run(const fs::path& root, const TidyPlan& plan) {
  auto lock = VORN_TRY(take_tidy_lock(root));
  VORN_TRY(settle_interrupted_tidy(root));

  const TidyFolder folder(root);
  const std::string prefix = tidy_temp_prefix();
  std::vector<ParkedMove> places;
  places.reserve(plan.moves.size());
  for (std::size_t i = 0; i < plan.moves.size(); ++i) {
    const TidyMove& move = plan.moves[i];
    auto from = VORN_TRY(folder.resolve(move.from));
    std::error_code ec;
    const auto size = fs::file_size(from, ec);
    if (ec)
      return std::unexpected(message_error(fmt::format("“{}” has gone since the scan. Scan again first.", move.from)));
    if (size != move.size) {
      return std::unexpected(message_error(fmt::format("“{}” changed since the scan. Scan again first.", move.from)));
    }
    auto to = VORN_TRY(folder.resolve(move.to));
    auto parked = VORN_TRY(folder.resolve(tidy_temp_name(prefix, i)));
    places.push_back(ParkedMove{std::move(from), std::move(to), std::move(parked), move.to});
  }
  const auto folder_locks = VORN_TRY(lock_folders_moved_from(root, places));

  VORN_TRY(adopt_legacy_journal(root));
  const fs::path journal = tidy_journal_path(root);
  auto found = VORN_TRY(read_found_journal(journal));
  TidyLog log = std::move(found.log);
  merge_moves(log, plan.moves);
  const std::vector<std::string> made_dirs = note_created_dirs(log, root, plan.moves);
  const std::optional<std::string> before = found.existed ? journal_text(journal) : std::nullopt;

  // The running plan names each file by its own number too, so that a run cut short is put back exactly.
  std::vector<TidyMove> running = plan.moves;
  for (std::size_t i = 0; i < running.size(); ++i) note_file_identity(running[i], places[i].from);
  log.running = TidyRunning{prefix, std::move(running), before, {}};
  VORN_TRY(write_tidy_journal(journal, log, !found.existed));
  log.running.reset();
  reached(TidyRunStep::JournalWritten, 0);

  if (auto failure = move_through_parking(places, "tidying", true)) {
    if (failure->stuck == 0) {
      // Only the folders this run made go: those an earlier tidy made stay listed in the journal written back.
      remove_created_dirs(root, made_dirs);
      if (before) {
        ignore_failure(write_journal_text(journal, *before), "the run's own failure is what the user is told");
      } else {
        ignore_failure(os::remove_entry(journal), "a journal left behind names only moves already put back");
      }
    }
    return std::unexpected(parking_failure_error(*failure));
  }

  VORN_TRY(write_tidy_journal(journal, log, false));

  std::vector<std::string> emptied;
  for (const TidyMove& move : plan.moves) {
    for (std::string& above : folders_above(move.from)) emptied.push_back(std::move(above));
  }
  remove_created_dirs(root, emptied);
  return MovedResult{plan.moves.size(), journal, plan.moves};
}

}  // namespace vorn::tidy
