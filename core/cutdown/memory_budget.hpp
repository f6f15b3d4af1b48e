#pragma once

// Whether analysing a track for Cutdowns fits in this machine's memory, judged before anything is decoded from the
// stems' headers alone, and the analysis itself run on the Cutdowns pool: from the structure cache when a kept
// reading still fits the stems, else afresh, with the stems' roles worked out while their analysis signals are
// still held and kept in the cache beside the map.
//
// Entry point: `analyse_with_memory_budget`; the estimate and the budget are its two halves.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/base/result.hpp"
#include "core/cutdown/pool.hpp"
#include "core/cutdown/render_profiles.hpp"
#include "core/structure/stem_pass.hpp"
#include "core/structure/structure_cache.hpp"
#include "core/structure/track_stems.hpp"

namespace vorn::cutdown {

using AnalysedTrack = structure::AnalysedTrack<structure::TrackStems, structure::StemAudioSet>;

// The bytes the analysis of `track` would hold at its peak, from the headers of the stems that take part (clicks,
// guides and the like don't; a stem whose header can't be read is passed over): per stem, its stereo frames and
// tables at the stems' rate and its analysis signal, over the longest stem. Sets grouped by role count as nine.
[[nodiscard]] std::uint64_t estimate_analysis_memory(const structure::TrackStems& track);

// The most the analysis may take of a machine with `total_memory` bytes: three fifths of it, between 2 GiB and
// 6 GiB; 6 GiB when the machine won't say.
[[nodiscard]] std::uint64_t analysis_memory_budget(std::optional<std::uint64_t> total_memory);

// Nothing when `need` bytes fit in `budget`, else the sentence that says how much more it would take and what to do.
[[nodiscard]] Result<void> check_memory_budget(std::uint64_t need, std::uint64_t budget);

// The analysed structure of `track` once its estimate fits this machine's budget, the roles' spectral shapes read
// with measures from `new_measure`. Run on `pool`; errors of the analysis (unreadable stems, cancellation, too low a
// sample rate) come back unchanged.
[[nodiscard]] Result<AnalysedTrack> analyse_with_memory_budget(const structure::TrackStems& track,
                                                               const std::optional<std::filesystem::path>& cache_folder,
                                                               const std::atomic<bool>& cancel,
                                                               const NewShapeMeasure& new_measure,
                                                               CutdownPool& pool = cutdown_pool());

}  // namespace vorn::cutdown
