#pragma once

// What a studio's group style means: the built-in colour of each group, the colour text form, the name a group
// goes by, and the cleaning that drops entries which only repeat the built-in values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/colour.hpp"
#include "core/lexicon/build_track.hpp"

namespace vorn::lexicon {

// Drums #FF5A5F, bass #FF9F43, guitars #FFD166, keys #7BD389, synths #2EC4B6, strings and brass #4D96FF,
// vocals #9B6BFF, FX #C49A6C, reference #8A8F98, unknown #5B6270.
Rgb builtin_group_colour(TrackGroup group);

// "#" and six upper-case hex digits.
std::string colour_text(const Rgb& colour);

// The name a group goes by: the style's name trimmed of white space when that leaves something, else the
// built-in name.
std::string group_display_name(const GroupStyle& style, TrackGroup group);

// The colour a group is drawn in: the style's colour when it parses, else the built-in one, as `colour_text`.
std::string group_colour(const GroupStyle& style, TrackGroup group);

// The style without names that are blank or equal to the built-in name (compared exactly, after trimming) and
// without colours that don't parse or equal the built-in colour; kept names are trimmed and cut to 40 characters,
// kept colours rewritten as `colour_text`.
GroupStyle prune_default_style(const GroupStyle& style);

// The style's problems as sentences, in three passes: colours that don't parse, groups whose names (as they go by,
// compared without case) repeat an earlier group's, and names as stored over 40 characters or holding a character
// that can't be in a folder name. Empty when there is nothing to report.
std::vector<std::string> check_group_style(const GroupStyle& style);

// Unicode white space taken from both ends.
std::string trim_white_space(std::string_view text);

}  // namespace vorn::lexicon
