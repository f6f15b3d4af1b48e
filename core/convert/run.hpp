#pragma once

// Writing a conversion plan: every planned file into a hidden working folder beside the output folder, each one
// checked, and the working folder renamed to the output folder only when all are there; any failure before that
// removes the working folder, so nothing half-done is left under a visible name.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/convert/plan.hpp"
#include "core/progress/convert.hpp"
#include "core/scan/asset.hpp"

namespace vorn::convert {

// A file the run converted, and the scanned file it was made from.
struct ConvertedFile {
  std::string asset_id;
  std::string source_rel;
  std::filesystem::path source_path;
  std::filesystem::path path;  // inside the output folder, under its final name

  bool operator==(const ConvertedFile&) const = default;
};

struct ConvertSummary {
  std::filesystem::path out_dir;  // the folder written: the planned one, or the next free name beside it
  std::uint64_t files = 0;
  std::uint64_t converted = 0;  // the plan's conversions; the rest were copied
  std::uint64_t verified = 0;   // files checked after writing
  // The conversions in plan order. A copy isn't listed: its bytes are its source's, so the source stands for it.
  std::vector<ConvertedFile> outputs{};

  bool operator==(const ConvertSummary&) const = default;
};

using ConvertProgress = std::function<void(const progress::ConvertEvent&)>;

// Plans again from the same inputs (a stale plan is never written), refuses a plan short of space with "Not enough
// free space where the converted files go.", and writes it. A copy must match its source's BLAKE3 digest ("{rel}
// didn't copy exactly. Nothing was written.") and still have the planned rate, depth, channels and length ("{rel}
// has changed since the folder was scanned. Nothing was written: scan the folder again, then convert."); a
// conversion's header must show the planned rate, depth and length, and a conversion to 16 or 24 bits of samples
// over full scale is refused rather than clipped. `cancel` is read before each file and while a file is converted
// ("Stopped before finishing. Nothing was changed."). A failed final rename leaves the working folder and answers
// the I/O error naming the output folder.
Result<ConvertSummary> run_conversions(const std::filesystem::path& root, std::span<const scan::Asset> assets,
                                       const ConvertRequest& request, const std::atomic<bool>& cancel,
                                       const ConvertProgress& progress);

// ".vorn-convert-" and this process's id, in the folder that receives the output folder.
std::filesystem::path convert_working_folder(const std::filesystem::path& out_dir);

}  // namespace vorn::convert
