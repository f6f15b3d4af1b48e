#include "core/ptsl/colours.hpp"

#include <cstdint>
#include <limits>

#include "core/base/text.hpp"

namespace vorn::ptsl {

std::optional<Rgb> parse_track_colour(std::string_view text) {
  text = trim_unicode_space(text);
  while (text.starts_with('#')) text.remove_prefix(1);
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
    const std::int64_t distance = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
    if (distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

Rgb group_colour(lexicon::TrackGroup group) {
  using lexicon::TrackGroup;
  switch (group) {
    case TrackGroup::Drums: return {0xFF, 0x5A, 0x5F};
    case TrackGroup::Bass: return {0xFF, 0x9F, 0x43};
    case TrackGroup::Guitars: return {0xFF, 0xD1, 0x66};
    case TrackGroup::Keys: return {0x7B, 0xD3, 0x89};
    case TrackGroup::Synths: return {0x2E, 0xC4, 0xB6};
    case TrackGroup::StringsBrass: return {0x4D, 0x96, 0xFF};
    case TrackGroup::Vocals: return {0x9B, 0x6B, 0xFF};
    case TrackGroup::Fx: return {0xC4, 0x9A, 0x6C};
    case TrackGroup::Reference: return {0x8A, 0x8F, 0x98};
    case TrackGroup::Unknown: return {0x5B, 0x62, 0x70};
  }
  return {0x5B, 0x62, 0x70};
}

std::optional<std::size_t> group_palette_index(const std::vector<Rgb>& palette, lexicon::TrackGroup group) {
  return nearest_palette_index(palette, group_colour(group));
}

}  // namespace vorn::ptsl
