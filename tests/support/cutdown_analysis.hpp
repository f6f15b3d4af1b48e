#pragma once

// A generated song's folder analysed as the Cutdowns commands analyse a track folder: with the beat model the
// build ships (unless the test program already chose one), within the memory budget, roles and all.

#include <atomic>
#include <filesystem>
#include <optional>

#include "core/analysis/beats.hpp"
#include "core/cutdown/memory_budget.hpp"
#include "core/structure/track_stems.hpp"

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

}  // namespace vorn::test
