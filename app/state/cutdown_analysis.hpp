#pragma once

// The one way every Cutdowns command reaches the analysed track of a folder: the program keeps the most recent
// analysis and hands it out again while the folder's stems are as they were, and analyses afresh otherwise, one
// analysis at a time in the whole program.

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/state/cutdown_jobs.hpp"
#include "core/base/result.hpp"
#include "core/cutdown/memory_budget.hpp"

namespace vorn::app {

struct AppContext;

// What a command asks of the kept track.
struct CutdownAnalysisAsk {
  // Whether stems changed since the kept analysis may be analysed again, replacing it (finding edits does);
  // otherwise such a call fails and the kept track stays.
  bool may_analyse = false;
  // The stems key the page's edits were found on, when it sent one: the call fails at once when the stems differ.
  std::optional<std::string> stems_key = std::nullopt;
};

// Analyses a track's stems: the stems as listed, the cache folder of structure maps or none, the job's stop flag.
using CutdownAnalyse = std::function<Result<cutdown::AnalysedTrack>(
    const structure::TrackStems&, const std::optional<std::filesystem::path>&, const std::atomic<bool>&)>;

// The program's analysis: within the memory budget, on the Cutdowns pool, with its own spectral measure.
[[nodiscard]] CutdownAnalyse budgeted_cutdown_analysis();

// The analysed track of `folder` (a full, existing path), or the sentence for the user:
//   "The stems in this folder have changed since these edits were found: press Find edits again." (stems key sent
//     and different; answered before waiting for any analysis),
//   "The stems in this folder have changed: press Find edits again." (kept track of another key, `may_analyse`
//     off; the kept track stays),
//   "Cutdowns are made from a track's stems: this folder has fewer than two.",
//   or the analysis's own (the memory budget's refusal, "Stopped before finishing. Nothing was changed." once
//   `cancel` is raised, the stems' read errors), after which nothing is kept.
// Folders are compared as paths (`root_key`). Analyses with the app's `cutdowns` cache folder when there is one.
[[nodiscard]] Result<SharedAnalysedTrack> cutdown_analysis(AppContext& app, const std::filesystem::path& folder,
                                                           const CutdownAnalysisAsk& ask,
                                                           const std::atomic<bool>& cancel);

// The same over a given keeper, cache folder and analysis.
[[nodiscard]] Result<SharedAnalysedTrack> cutdown_analysis(CutdownAnalyses& analyses,
                                                           const std::filesystem::path& folder,
                                                           const CutdownAnalysisAsk& ask,
                                                           const std::atomic<bool>& cancel,
                                                           const std::optional<std::filesystem::path>& cache_folder,
                                                           const CutdownAnalyse& analyse);

// Takes the one analysis of the program for work that analyses stems of its own (not a folder's, so not kept),
// dropping the kept track first so that two are never held at once. Held until the lock is let go.
[[nodiscard]] std::unique_lock<std::mutex> hold_cutdown_analysis(CutdownAnalyses& analyses);

}  // namespace vorn::app
