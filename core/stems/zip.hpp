#pragma once

// Packing a finished stems delivery into one zip beside it, so it can be sent as a single file.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/base/result.hpp"
#include "core/progress/channel.hpp"

namespace vorn::stems {

// Packs the whole delivery folder (hidden files and the `.vorn` side folder included, links left out) into the
// zip that `free_zip_path` names: a folder entry for every sub-folder, then every file stored, in path order,
// under the folder's own name. Checks, staging and stopping as `zip_folder` (core/session/share.hpp). Sends `zipping`
// {done, total} in bytes on `progress` and keeps `bytes_reported` at the last count sent. Answers the zip's path.
Result<std::filesystem::path> zip_delivery(const std::filesystem::path& folder, const std::atomic<bool>& cancel,
                                           std::atomic<std::uint64_t>& bytes_reported,
                                           const progress::ProgressChannel& progress);

// The note a finished folder is answered with when its zip couldn't be made or was stopped: "The folder is saved, but
// its zip wasn't made: " and the zip's own sentence.
std::string zip_not_made_note(const CoreError& zip_error);

}  // namespace vorn::stems
