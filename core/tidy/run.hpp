#pragma once

// Carrying a tidy plan out in its folder, so that the folder can always be brought back: every move is checked
// and written to the journal first, files move in two phases through parked names in the folder (so files may
// swap places), a failed move puts everything back, and a run cut short is put back by the recovery.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/tidy/journal.hpp"
#include "core/tidy/plan.hpp"

namespace vorn::tidy {

struct MovedResult {
  std::uint64_t moved = 0;
  std::filesystem::path log_path;  // the journal
  std::vector<TidyMove> moves;     // the plan's moves, in plan order

  bool operator==(const MovedResult&) const = default;
};

// One move with its places on disk: where the file is, where it goes, and the name in the folder it waits under.
struct ParkedMove {
  std::filesystem::path from;
  std::filesystem::path to;
  std::filesystem::path parked;
  std::string to_text;  // `to` as the journal names it, for messages
};

// Notes in a run's plan which file `move` carries: the number and last-write time of the file at `path`.
void note_file_identity(TidyMove& move, const std::filesystem::path& path);

// A carrying-out that failed and put its files back, all but `stuck` of them.
struct ParkingFailure {
  CoreError error;
  std::size_t stuck = 0;
};

// `lock_folders_of` the folders `moves` take their files from.
Result<std::vector<os::FileLock>> lock_folders_moved_from(const std::filesystem::path& root,
                                                          std::span<const ParkedMove> moves);

// Carries `moves` out in two phases, every file to its parked name and then each to its place (its folders made
// first), so that files may swap places or take each other's names. A place found taken ("“{to}” appeared while
// {doing}.") or a failed rename puts every file back where it was and answers the failure. Each step is reported
// to the run checkpoint when `report_steps` is set. Takes no lock and writes no journal: the caller does both.
std::optional<ParkingFailure> move_through_parking(std::span<const ParkedMove> moves, std::string_view doing,
                                                   bool report_steps);
// The failure as the user is told it: when files couldn't go back, that sentence is added to the cause.
CoreError parking_failure_error(const ParkingFailure& failure);

// Runs `plan.moves` in `root` under the folder's tidy lock. Fails, with nothing moved, on the lock refusal, an
// interrupted run that can't be put back, a move that leaves the folder, a planned file that has gone or changed
// size since the scan, or a damaged journal; a move that fails midway puts every file back.
Result<MovedResult> tidy_run(const std::filesystem::path& root, const TidyPlan& plan);

// The points of a run where a test may stop it, as the program being closed would.
enum class TidyRunStep : std::uint8_t {
  JournalWritten,  // the plan is in the journal; nothing has moved (index 0)
  Parked,          // move `index` is at its parked name
  Placed,          // move `index` is at its new place
};

// Called by every run of this process at each step; empty by default. For tests only.
void set_tidy_run_checkpoint(std::function<void(TidyRunStep step, std::size_t index)> checkpoint);

}  // namespace vorn::tidy
