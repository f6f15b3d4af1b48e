/*
 * Answers a folder's analysed track from the one kept, or analyses the stems and keeps the result.
 * The stems are listed and keyed before any lock is taken; the analysis lock then spans the
 * look-up and the analysis, while the lock on the kept track is taken briefly before and after.
 */
#include "app/state/cutdown_analysis.hpp"

#include <memory>
#include <mutex>
#include <utility>

#include "app/context.hpp"
#include "app/paths.hpp"
#include "core/base/error.hpp"
#include "core/cutdown/render_profiles.hpp"
#include "core/edits/planner.hpp"
#include "core/structure/stems_key.hpp"
#include "core/structure/track_stems.hpp"

namespace vorn::app {

CutdownAnalyse budgeted_cutdown_analysis() {
  return [](const structure::TrackStems& track, const std::optional<std::filesystem::path>& cache_folder,
            const std::atomic<bool>& cancel) {
    return cutdown::analyse_with_memory_budget(track, cache_folder, cancel, cutdown::spectral_shape_measures());
  };
}

Result<SharedAnalysedTrack> cutdown_analysis(AppContext& app, const std::filesystem::path& folder,
                                             const CutdownAnalysisAsk& ask, const std::atomic<bool>& cancel) {
  return cutdown_analysis(app.state.cutdown_analyses, folder, ask, cancel, cutdowns_dir(), budgeted_cutdown_analysis());
}

Result<SharedAnalysedTrack> cutdown_analysis(CutdownAnalyses& analyses, const std::filesystem::path& folder,
                                             const CutdownAnalysisAsk& ask, const std::atomic<bool>& cancel,
                                             const std::optional<std::filesystem::path>& cache_folder,
                                             const CutdownAnalyse& analyse) {
  // The stems' paths go into their key, so one folder spelt another way ("Song/", "Song//") must list the same.
  std::filesystem::path normal = folder.lexically_normal();
  // Normalising turns "Song//" into "Song/", whose file name is empty; its parent is "Song". The
  // root "/" has no relative part and stays as it is.
  if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
  structure::TrackStems track = structure::collect_track_stems(normal);
  const std::string key = structure::stems_key(track.stems, structure::kCutdownStemsKeyKind);
  if (ask.stems_key && *ask.stems_key != key) {
    return std::unexpected(
        message_error("The stems in this folder have changed since these edits were found: press Find edits again."));
  }
  const std::string folder_key = root_key(normal.string());

  // One analysis at a time: a second command waits here, then usually finds the first one's track kept.
  const std::lock_guard analysing(analyses.analysis_mutex);
  {
    std::lock_guard keeping(analyses.kept_mutex);
    if (analyses.kept && analyses.kept->folder == folder_key) {
      if (analyses.kept->stems_key == key) return analyses.kept->track;
      // Reached only when this folder's track is kept under another key. With nothing kept, or
      // another folder's track, the analysis goes ahead even with may_analyse off.
      if (!ask.may_analyse) {
        return std::unexpected(message_error("The stems in this folder have changed: press Find edits again."));
      }
    }
    // Dropped before the analysis, so that two tracks are never held at once.
    analyses.kept.reset();
  }
  if (track.stems.size() < 2) {
    return std::unexpected(message_error("Cutdowns are made from a track's stems: this folder has fewer than two."));
  }

  auto analysed = analyse(track, cache_folder, cancel);
  // The kept track is already dropped here, so after a failure or a stop the next command analyses
  // from the start.
  if (!analysed) return std::unexpected(std::move(analysed.error()));
  SharedAnalysedTrack shared = std::make_shared<const edits::CutdownPlanner>(std::move(*analysed));
  {
    std::lock_guard keeping(analyses.kept_mutex);
    // The keeper and the caller share the track, so the caller's stays alive when a later analysis
    // replaces the kept one.
    analyses.kept = CutdownAnalyses::Kept{folder_key, key, shared};
  }
  return shared;
}

std::unique_lock<std::mutex> hold_cutdown_analysis(CutdownAnalyses& analyses) {
  // Waits for a running analysis to end, then keeps others out until the caller drops the returned
  // lock. Calling cutdown_analysis on the same thread meanwhile would block on this mutex.
  std::unique_lock analysing(analyses.analysis_mutex);
  const std::lock_guard keeping(analyses.kept_mutex);
  analyses.kept.reset();
  return analysing;
}

}  // namespace vorn::app
