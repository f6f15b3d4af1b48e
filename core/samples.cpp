#include "core/samples.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace vorn {

namespace {

// Speech and singing, claps and snaps, the drum kit and hand percussion, bass and synth, and the
// effects classes that tell one-shots apart.
constexpr std::array<std::size_t, 40> kEarClasses = {0,   27,  36,  62,  63,  65,  92,  137, 142, 158,
                                                    161, 162, 163, 164, 165, 166, 167, 168, 169, 170,
                                                    171, 172, 173, 174, 175, 176, 177, 183, 407, 408,
                                                    426, 436, 459, 467, 481, 494, 504, 511, 513, 520};
constexpr std::size_t kMinScores = 521;

}  // namespace

std::vector<std::uint8_t> ear_from_tags(std::span<const float> scores) {
  if (scores.size() < kMinScores) return {};
  std::vector<std::uint8_t> ear;
  ear.reserve(kEarClasses.size());
  for (const std::size_t index : kEarClasses) {
    const float s = scores[index];
    const double clamped = std::isnan(s) ? 0.0 : std::clamp(static_cast<double>(s), 0.0, 1.0);
    ear.push_back(static_cast<std::uint8_t>(std::min(255.0, std::round(std::sqrt(clamped) * 255.0))));
  }
  return ear;
}

}  // namespace vorn
