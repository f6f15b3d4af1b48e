#pragma once

// A track's place written in front of its name, as a session build, a tidy and a stems delivery number files.

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::lexicon {

// The name without the track number it already opens with: one to three ASCII digits that begin with "0"
// ("01 Kick") or are followed, past any spaces, by ")", "-", "." or "_" ("1. Kick", "7 - Kick", "12_Kick",
// "3) Kick"), taken with those marks and the spaces after them. "808 Kick", "3 Doors", "2024 Tour", "1.5 Mix" and
// "01Kick" keep their digits as part of the name, and so does a name that is nothing but its number.
std::string_view without_track_number(std::string_view name);

// "07 Kick": `place` with leading zeros to `digits` digits, a space, and the name without the track number it
// already opened with, so "01 Kick" in the first place stays "01 Kick" and in the third becomes "03 Kick".
std::string numbered_name(std::string_view name, std::uint64_t place, int digits = 2);

}  // namespace vorn::lexicon
