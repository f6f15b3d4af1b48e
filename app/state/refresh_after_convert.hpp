#pragma once

// The follow-up of a conversion: each converted file takes the place of the scanned file it was made from in the
// stored scan of the folder and in the analysis cache written from it, so the review, the session plan and the
// build that follow read the converted file, not the one it replaces.

#include <atomic>
#include <filesystem>
#include <span>
#include <vector>

#include "app/context.hpp"
#include "core/convert/run.hpp"
#include "core/scan/asset.hpp"

namespace vorn::app {

// Measures every output as a scan measures a file and puts the record in the place of its source in the stored
// scan of `root`: the same id and relative path and the source's label (which the user's words may have given
// it), the rest of the converted file. The analysis cache is rewritten from the result. Answers the records put in
// place; none without a stored scan of `root`, and none for a source the stored scan no longer holds at its path.
// Outputs not yet measured when `cancel` is set keep their sources' records.
std::vector<scan::Asset> refresh_after_convert(AppContext& app, const std::filesystem::path& root,
                                               std::span<const convert::ConvertedFile> outputs,
                                               const std::atomic<bool>& cancel);

}  // namespace vorn::app
