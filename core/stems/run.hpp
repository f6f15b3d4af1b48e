#pragma once

// The stems run: a planned stems delivery written in a hidden work folder beside its final place — every track
// copied or converted and proved, laid out from bar 1 to one common length, summed clean into grouped stems and
// alternate mixes (in grouped mode), null-tested against the mix, with the information sheet, the delivery spec
// and the build record — then renamed into place in one step. A failure or a Stop leaves nothing under the
// delivery's name.

#include <atomic>
#include <filesystem>
#include <span>

#include "core/base/result.hpp"
#include "core/progress/channel.hpp"
#include "core/scan/asset.hpp"
#include "core/session/build.hpp"
#include "core/stems/records.hpp"

namespace vorn::stems {

// Writes the delivery of `plan` into the work folder `partial` (which holds ".vorn/parts" and, for grouped stems,
// ".vorn/tracks", "Stems" and "Reference") and renames it to the plan's `outDir`, or to the first free name beside
// it in `parent` when that has appeared meanwhile. Sends `started`, one `file` per track and per sum, and
// `finishing`. The per-file work runs on a pool of its own. Leaves the work folder to its caller on failure.
Result<StemsResult> stems_run(const StemsPlan& plan, const session::StagedRun& run);

// The whole stems job: plans `request` (its destination full) from the folder's assets, refuses a plan with no
// tracks, no folder to hold the stems, a destination that isn't a plain folder or too little space before
// anything is written, makes the work folder, runs `stems_run` and removes the work folder when that fails; then
// zips the finished delivery when the plan asks for it. A zip that fails or is stopped leaves the delivery in place
// and no partial zip, and the delivery is answered all the same, without `zipPath` and with `zip_not_made_note`.
Result<StemsResult> send_stems(const StemsRequest& request, std::span<const scan::Asset> assets,
                               const std::filesystem::path& root, const std::atomic<bool>& cancel,
                               const progress::ProgressChannel& progress);

}  // namespace vorn::stems
