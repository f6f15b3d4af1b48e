#pragma once

// What a running program holds for its Cutdowns jobs: the one analysed track that every cutdown command of a folder
// shares, behind its two locks, and the stop flags of the cutdown jobs that are running.
//
// The analysed track is kept inside its planner, so that what one command works out about it (the candidates of a
// length, the prepared stems, the variant lists) is there for the next. The planner is only named here (it lives
// with the edits), so that every command that reaches the program's state doesn't read the whole structure
// analysis; `app/state/cutdown_analysis.hpp` works with it.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/state/cancel.hpp"

namespace vorn::edits {
class CutdownPlanner;
}  // namespace vorn::edits

namespace vorn::app {

struct AppState;

// One analysed track in its planner, shared by every command that works on it at the same time; never copied.
using SharedAnalysedTrack = std::shared_ptr<const edits::CutdownPlanner>;

// The most recent analysis of a track folder. An analysis can take gigabytes, so one track is kept and no more.
struct CutdownAnalyses {
  // Held for the whole of a look-up or an analysis, so that they run one at a time in the program and a second
  // command on the same folder waits for the first one's track. Always taken before `kept_mutex`.
  std::mutex analysis_mutex;
  // Held only to look at or change `kept`, never while a track is analysed.
  std::mutex kept_mutex;
  struct Kept {
    std::string folder;     // `root_key` of the track folder
    std::string stems_key;  // of its stems when they were analysed
    SharedAnalysedTrack track;
  };
  std::optional<Kept> kept;
};

// The kind under which cutdown jobs hold their stop flags.
inline constexpr std::string_view kCutdownJobKind = "cutdown";

// A fresh, lowered stop flag for a cutdown job (a preview, another edit, a run) starting now, which `cutdown_cancel`
// raises while the job runs. The job hands `flag()` to its work; the flag leaves the family at the end of the
// registration's scope, so a Stop sent before the job started, or after it ended, never reaches it.
[[nodiscard]] CancelRegistration register_cutdown_job(AppState& state);

}  // namespace vorn::app
