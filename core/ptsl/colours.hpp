#pragma once

// Pro Tools colours tracks by an index into its own palette: the palette as it lists it, and the index nearest to
// each group's built-in colour.

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/colour.hpp"
#include "core/lexicon/labels.hpp"

namespace vorn::ptsl {

// "#RRGGBB", "RRGGBB", or eight digits whose first two (alpha) are dropped; white space and leading "#"s ignored.
std::optional<Rgb> parse_track_colour(std::string_view text);
// The palette from Pro Tools' colour list: the texts that parse, in order.
std::vector<Rgb> collect_track_colours(const std::vector<nlohmann::json>& list);
// The index of the colour nearest `target` (weighted 2·dR² + 4·dG² + 3·dB², the lower index on a tie).
std::optional<std::size_t> nearest_palette_index(const std::vector<Rgb>& palette, Rgb target);
std::optional<std::size_t> group_palette_index(const std::vector<Rgb>& palette, lexicon::TrackGroup group);

}  // namespace vorn::ptsl
