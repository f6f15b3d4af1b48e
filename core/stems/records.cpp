/*
 * Turns a built-in mix key into the groups it sums, and formats levels for display. Mixes defined
 * by what they omit are derived from kStemGroups, so they pick up a group added there; the others
 * list their groups and don't.
 */
#include "core/stems/records.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include <fmt/format.h>

namespace vorn::stems {

namespace {

std::vector<StemGroup> every_group_but(std::initializer_list<StemGroup> left_out) {
  std::vector<StemGroup> groups;
  for (const StemGroup group : kStemGroups) {
    if (std::find(left_out.begin(), left_out.end(), group) == left_out.end()) groups.push_back(group);
  }
  return groups;
}

}  // namespace

// Rounds before formatting: -0.04 becomes -0.4, then -0, and the added zero makes it "0.0". Halves
// go away from zero, so -0.25 gives "-0.3".
std::string dbfs_tenths(double dbfs) {
  // Adding 0 turns a rounded -0 into 0.
  return fmt::format("{:.1f}", std::round(dbfs * 10.0) / 10.0 + 0.0);
}

std::optional<AltMix> alt_mix_for_key(std::string_view key) {
  using G = StemGroup;
  if (key == "fullMix") return AltMix{"Full Mix", every_group_but({}), false, std::nullopt};
  if (key == "instrumental") return AltMix{"Instrumental", every_group_but({G::Vocals}), false, std::nullopt};
  if (key == "underscore") {
    return AltMix{"Underscore", every_group_but({G::Vocals, G::Drums, G::Percussion}), false, std::nullopt};
  }
  if (key == "noDrums") return AltMix{"No Drums", every_group_but({G::Drums, G::Percussion}), false, std::nullopt};
  // The lead is part of the Vocals group, so all groups stay and the flag does the excluding.
  if (key == "noLead") return AltMix{"No Lead Vocal", every_group_but({}), true, std::nullopt};
  if (key == "drumsAndBass") return AltMix{"Drums & Bass", {G::Drums, G::Percussion, G::Bass}, false, std::nullopt};
  if (key == "rhythm") {
    return AltMix{"Rhythm", {G::Drums, G::Percussion, G::Bass, G::Guitars, G::Keys}, false, std::nullopt};
  }
  if (key == "sparse") return AltMix{"Sparse", {G::Keys, G::StringsBrass, G::Fx}, false, std::nullopt};
  return std::nullopt;
}

}  // namespace vorn::stems
