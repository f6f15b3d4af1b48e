#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/audio/convert.hpp"
#include "core/audio/wav_writer.hpp"
#include "core/base/result.hpp"
#include "core/scan/asset.hpp"

namespace vorn::convert {

// A convert request from the page.
struct ConvertRequest {
  std::filesystem::path destination;          // an existing folder; the output folder is made inside it
  std::optional<std::uint32_t> sample_rate;   // absent: each file keeps its rate
  std::optional<audio::SampleFormat> format;  // absent: each file keeps its kind of encoding
  std::vector<std::string> only;              // asset ids; empty: every audio file of the scan
};

// An audio file that can't be converted, and why.
struct SkippedAsset {
  std::string rel_path;
  std::string reason;

  bool operator==(const SkippedAsset&) const = default;
};

struct ConvertPlan {
  std::string folder_name;
  std::filesystem::path out_dir;  // not created by planning
  std::vector<audio::ConvertItem> items;
  std::size_t converts = 0;
  std::size_t copies = 0;
  std::uint64_t total_bytes = 0;
  std::vector<SkippedAsset> skipped;
  bool space_short = false;  // the destination's free space is known and too small
};

// Decides for each audio file of the scan of `root` whether the request copies it, converts it (and what
// changes) or skips it, names every output inside a new output folder and estimates the bytes to be written.
// Reads nothing but the destination's facts and free space. Fails with NotAFolder for a destination that isn't
// a folder and with "There's no audio here to convert." when nothing would be written.
Result<ConvertPlan> plan_conversions(const std::filesystem::path& root, std::span<const scan::Asset> assets,
                                     const ConvertRequest& request);

// Whether `free_bytes` leaves too little room for `total_bytes` and a headroom of 2 % and 64 MiB. Unknown free
// space is never short.
bool space_is_short(std::optional<std::uint64_t> free_bytes, std::uint64_t total_bytes);

}  // namespace vorn::convert
