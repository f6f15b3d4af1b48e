#pragma once

// The JSON form of the track and group-style parts of the build, tidy and stems requests.

#include "core/json/json.hpp"
#include "core/lexicon/build_track.hpp"
#include "core/lexicon/labels_json.hpp"

namespace vorn::json {

// A group as the key of a map: the twelve spellings a group value takes. The page's object arrives with its keys
// in byte order, so of "backingVocals", "leadVocal" and "vocals" the last one given wins.
template <>
struct KeyCodec<lexicon::TrackGroup> {
  static Status from_name(std::string_view name, lexicon::TrackGroup& out) { return enum_from_name(name, out); }
  static std::string_view name_of(lexicon::TrackGroup key) { return lexicon::track_group_name(key); }
};

}  // namespace vorn::json

namespace vorn::lexicon {

// The array form needs the first three values; a missing or null `pairWith` is no pair.
inline auto json_form(json::For<BuildTrack>) {
  return json::record<BuildTrack>("BuildTrack", json::field("assetId", &BuildTrack::asset_id),
                                  json::field("name", &BuildTrack::name), json::field("group", &BuildTrack::group),
                                  json::field("pairWith", &BuildTrack::pair_with).or_default());
}

inline auto json_form(json::For<GroupStyle>) {
  return json::record<GroupStyle>("GroupStyle", json::field("names", &GroupStyle::names).or_default(),
                                  json::field("colours", &GroupStyle::colours).or_default());
}

}  // namespace vorn::lexicon
