#pragma once

#include <optional>
#include <string>

namespace vorn::stems {

// The picture that stems are delivered with, as the page states it. Both texts are taken as they come.
struct PictureInfo {
  std::optional<double> length_secs;
  std::string start_timecode;
  std::string frame_rate;  // text, not a number: the page may send "29.97 drop"

  bool operator==(const PictureInfo&) const = default;
};

}  // namespace vorn::stems
