#pragma once

#include <filesystem>
#include <optional>

#include "core/verdict/report.hpp"

namespace vorn::delivery {

// The bit rates of an MP3 file read from its frame headers, which tell how the rate varies over the file where
// the decoder only gives one figure. The walk starts at the first Layer III frame within 64 KiB after any ID3v2
// tag and goes from header to header until the data stops being frames. An encoder's Xing, Info or VBRI header in
// the first frame is not counted as audio; a frame that claims more bytes than the file has left is not counted
// either. At most 1,500,000 frames are counted, so the work is bounded for any file.
// None when the file can't be read, has no Layer III frame near its start, or holds no audio frame.
std::optional<Mp3Rate> walk_mp3_frames(const std::filesystem::path& path);

}  // namespace vorn::delivery
