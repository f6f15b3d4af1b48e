/*
 * Turns Pro Tools' colour texts into a palette, then matches a group's built-in colour against it
 * by weighted distance, with no index when the palette is empty.
 */
#include "core/ptsl/colours.hpp"

#include <cstdint>
#include <limits>

#include "core/base/text.hpp"
#include "core/lexicon/style.hpp"

namespace vorn::ptsl {

std::optional<Rgb> parse_track_colour(std::string_view text) {
  text = trim_unicode_space(text);
  while (text.starts_with('#')) text.remove_prefix(1);
  // "#FF336699" is down to "FF336699" here and goes on as "336699".
  if (text.size() == 8) text.remove_prefix(2);
  if (text.size() != 6) return std::nullopt;
  return parse_hex_colour(text);
}

std::vector<Rgb> collect_track_colours(const std::vector<nlohmann::json>& list) {
  std::vector<Rgb> palette;
  for (const auto& value : list) {
    if (!value.is_string()) continue;
    if (const auto colour = parse_track_colour(value.get_ref<const std::string&>())) palette.push_back(*colour);
  }
  return palette;
}

std::optional<std::size_t> nearest_palette_index(const std::vector<Rgb>& palette, Rgb target) {
  if (palette.empty()) return std::nullopt;
  if (palette.size() == 1) return 0;
  std::size_t best = 0;
  std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const std::int64_t dr = palette[i].r - target.r;
    const std::int64_t dg = palette[i].g - target.g;
    const std::int64_t db = palette[i].b - target.b;
    // Green weighs most: a difference of 8 in green costs 4 * 64 = 256, more than one of 10 in red
    // at 2 * 100 = 200.
    const std::int64_t distance = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
    // Strictly less, so the first of several equal distances keeps its place.
    if (distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

std::optional<std::size_t> group_palette_index(const std::vector<Rgb>& palette, lexicon::TrackGroup group) {
  return nearest_palette_index(palette, lexicon::builtin_group_colour(group));
}

}  // namespace vorn::ptsl
