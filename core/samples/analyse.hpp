#pragma once

// One scanned sound of a sample library turned into its sample item: loop or one-shot, its class with a
// confidence and a reason a person can read, a loop's part, tempo and key, its level, the six descriptors and a
// suggested name. The class comes from witnesses in a fixed order of trust: the file name, the classes the user
// taught for similar sounds, the sound-class model, the sound tagger's labels, the folders, a few rules on the
// spectral profile, and finally "Not clear enough to name".

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/samples/sample.hpp"
#include "core/scan/asset.hpp"

namespace vorn::samples {

// Pure apart from the process-wide model and taught classes it consults; never fails: every gap in the asset
// shows in the item (none, empty texts, class other, low confidences). Safe from many threads at once.
[[nodiscard]] SampleItem analyse_sample(const scan::Asset& asset);
// The same with the given sound-class model in place of the process-wide one (none: no model).
[[nodiscard]] SampleItem analyse_sample(const scan::Asset& asset, const SoundClassModel* class_model);

// How strongly an onset strip (25 values a second) of a sound of `duration_secs` repeats itself `repeats` times:
// its circular self-similarity at 1/repeats of its length less the median at lags that are no such fraction.
[[nodiscard]] double loop_evidence(std::span<const std::uint8_t> onsets, double duration_secs, std::uint32_t repeats);

// The tempo a loop of `duration_secs` plays when the sound's estimate is `estimate_bpm`: the candidate of the best
// of the factors 1, ½, 2, ⅔ and 1½ of the estimate, and whether it fills the loop with whole beats.
struct TempoFit {
  float bpm = 0;
  bool fits = false;
};
[[nodiscard]] std::optional<TempoFit> fit_loop_tempo(float estimate_bpm, double duration_secs);

}  // namespace vorn::samples
