#pragma once

// The JSON form of the picture in a stems request. Nothing is required: a missing key, or an element left off
// the end of the array form, takes its empty value.

#include "core/json/json.hpp"
#include "core/stems/picture.hpp"

namespace vorn::stems {

inline auto json_form(json::For<PictureInfo>) {
  return json::record<PictureInfo>("PictureInfo", json::field("lengthSecs", &PictureInfo::length_secs).or_default(),
                                   json::field("startTimecode", &PictureInfo::start_timecode).or_default(),
                                   json::field("frameRate", &PictureInfo::frame_rate).or_default());
}

}  // namespace vorn::stems
