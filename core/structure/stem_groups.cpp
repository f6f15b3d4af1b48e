/*
 * Picks the groups from the stems' roles, sums each group's signals into a mix, and turns every
 * mix and every single stem into an envelope and then a mask.
 */
#include "core/structure/stem_groups.hpp"

#include <algorithm>

#include "core/structure/analysis_mix.hpp"
#include "core/structure/signal_sums.hpp"

namespace vorn::structure {

std::vector<std::string> stem_groups(std::span<const std::string> roles) {
  std::vector<std::string> groups;
  for (const std::string_view word : kGroupOrder) {
    // Walking the fixed order rather than the roles lists a group once, however many stems share
    // it.
    if (std::ranges::find(roles, word) != roles.end()) groups.emplace_back(word);
  }
  return groups;
}

StemLevels stem_levels(std::span<const std::string> roles, std::span<const std::span<const float>> signals) {
  // With 3 roles and 2 signals the third role is dropped here, before it can open a group with
  // nothing to sum.
  roles = roles.first(std::min(roles.size(), signals.size()));
  StemLevels levels;
  levels.groups = stem_groups(roles);
  for (const std::string& group : levels.groups) {
    // The group's mix lives only as long as its envelope takes to make.
    const std::vector<float> mix = sum_signals(signals_of_role(roles, signals, group));
    levels.group_envelopes.push_back(rms_db_envelope(mix, kLevelWindow));
  }
  for (const std::span<const float> signal : signals) {
    levels.stem_envelopes.push_back(rms_db_envelope(signal, kLevelWindow));
  }
  // Masks follow envelope order, so one index fits a group's name, envelope and mask.
  for (const auto& envelope : levels.group_envelopes) levels.group_masks.push_back(active_mask(envelope));
  for (const auto& envelope : levels.stem_envelopes) levels.stem_masks.push_back(active_mask(envelope));
  return levels;
}

}  // namespace vorn::structure
