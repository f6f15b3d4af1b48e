#pragma once

// The check's null-test stage: each track's stems are paired with the mix they should add up to (the full mix for
// stems outside cutdown folders, the cutdown of the folder's name for the stems in one), every pair is tested one
// after another, and each outcome is recorded as a `nullTest` result.

#include <atomic>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/progress/delivery.hpp"
#include "core/spec/spec.hpp"
#include "core/verdict/report.hpp"

namespace vorn::delivery {

// One test to make: the stems of one group of a track against their mix, as paths relative to the delivery.
struct NullTestJob {
  std::string subject;  // the track's name, or "Track (cutdown folder)" for a cutdown's stems
  std::string mix;
  std::vector<std::string> stems;

  bool operator==(const NullTestJob&) const = default;
};

// What one track's stems can be tested against, in test order; `jobs` empty when nothing could be paired, with
// the sentence that says why in `unpaired`.
struct TrackPairing {
  std::vector<NullTestJob> jobs;
  std::string unpaired;
};

// Pairs one track's stems with mixes: the stems grouped by their cutdown folder (outside any first), each group
// against the track's full mix or against the first of its found files named as the folder is.
TrackPairing pair_stems_with_mixes(const TrackVersions& track, std::span<const FileFacts> files);

struct NullTestStage {
  const std::filesystem::path& root;
  const NullRule& rule;
  std::span<const TrackVersions> tracks;
  std::span<const FileFacts> files;
  const progress::CheckEventSink& events;
  const std::atomic<bool>& cancel;
};

// Tests every track that has stems, in track order, sending a `nullTest` message before each track and a last one
// after them. Gives the results of the tests that ran, under their track's name; a test that can't run is recorded
// as not checked and the stage goes on, while cancelling stops it with `Cancelled`.
Result<std::vector<TrackNull>> run_null_tests(const NullTestStage& stage, ResultRecorder& recorder);

}  // namespace vorn::delivery
