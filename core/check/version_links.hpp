#pragma once

// How each file of a set stands to the track it belongs to, as tag sheets show it: the main version, a stem of
// it or another version, the track's title, the main version's file name and the words of the file's own version.
// Worked out from the relative paths alone.

#include <span>
#include <string>
#include <vector>

#include "core/metadata/csv.hpp"

namespace vorn::delivery {

// One link per path, in the order given. Relations are "Main", "Alternate" and "Stem"; the parent of a track is
// the first file (in the order given) of its full mix.
std::vector<metadata::Link> guess_links(std::span<const std::string> rel_paths);

}  // namespace vorn::delivery
