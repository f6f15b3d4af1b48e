#pragma once

// The parts of a build, tidy or stems request that say which files go in and how they are arranged: one track per
// chosen file, and the names and colours the user gave the groups.

#include <map>
#include <optional>
#include <string>

#include "core/lexicon/labels.hpp"

namespace vorn::lexicon {

// One chosen file: the scanned asset it comes from, its track name and group, and the asset of its right-hand
// half when the two mono files make one stereo track.
struct BuildTrack {
  std::string asset_id;
  std::string name;
  TrackGroup group = TrackGroup::Unknown;
  std::optional<std::string> pair_with;

  bool operator==(const BuildTrack&) const = default;
};

// Group names and colours chosen by the user; a group without an entry keeps its built-in name and colour.
// Entries are kept as given until `prune_default_style` (core/lexicon/style.hpp) cleans them.
struct GroupStyle {
  std::map<TrackGroup, std::string> names;
  std::map<TrackGroup, std::string> colours;  // "#RRGGBB"

  bool operator==(const GroupStyle&) const = default;
};

}  // namespace vorn::lexicon
