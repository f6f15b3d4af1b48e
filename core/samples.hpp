#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vorn {

// The tagger part of a sample's ear: 40 bytes, one per chosen tagger class, √score × 255. Empty when the
// tagger gave 520 scores or fewer (the last chosen class would be missing).
std::vector<std::uint8_t> ear_from_tags(std::span<const float> scores);

}  // namespace vorn
