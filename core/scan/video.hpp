#pragma once

// Telling a video from a sound file in the MP4 family, from the boxes alone.

#include <filesystem>
#include <optional>

#include "core/scan/asset.hpp"

namespace vorn::scan {

// Reads the video facts of an MP4-family file; none when it holds no video track.
std::optional<VideoInfo> mp4_video_info(const std::filesystem::path& path);

}  // namespace vorn::scan
