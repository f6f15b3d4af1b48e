#pragma once

// A generated song's folder analysed as the Cutdowns commands analyse a track folder: with the beat model the
// build ships (unless the test program already chose one), within the memory budget, roles and all.

#include <atomic>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "core/analysis/beats.hpp"
#include "core/base/error.hpp"
#include "core/cutdown/memory_budget.hpp"
#include "core/edits/listening.hpp"
#include "core/edits/planner.hpp"
#include "core/structure/track_stems.hpp"
#include "tests/support/structure_songs.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::test {

// The shipped beat model, for a test program that hasn't asked for one yet.
inline void use_shipped_beat_model() {
  if (analysis::beat_model_state() == analysis::BeatModelState::NotAskedYet) {
    analysis::set_beats_model_path(std::filesystem::path(VORN_PROGRAM).parent_path() / "resources" / "models" /
                                   "beats.onnx");
  }
}

inline Result<cutdown::AnalysedTrack> analyse_track_folder(const std::filesystem::path& folder) {
  use_shipped_beat_model();
  const std::atomic<bool> cancel{false};
  return cutdown::analyse_with_memory_budget(structure::collect_track_stems(folder), std::nullopt, cancel,
                                             cutdown::spectral_shape_measures());
}

// A song made from `plan` and analysed, ready to plan cutdowns of, kept with its folder until the test program exits:
// a file's cases share one, for it takes seconds to make. Null, with the failure reported, when it couldn't be made.
inline const edits::CutdownPlanner* planner_kept_to_exit(const SongPlan& plan) {
  auto song = make_song(folder_kept_to_exit(), plan);
  EXPECT_TRUE(song) << "the song could not be made";
  if (!song) return nullptr;
  auto track = analyse_track_folder(song->folder);
  EXPECT_TRUE(track) << core_error_message(track.error());
  if (!track) return nullptr;
  return new edits::CutdownPlanner(std::move(*track));  // never destroyed, as the folder lives to the end
}

// Finds edits without the join detector: every render is judged by its join checks alone.
inline const edits::JoinDetectorListener& join_checks_alone() {
  static const edits::JoinDetectorListener listener(nullptr);
  return listener;
}

}  // namespace vorn::test
