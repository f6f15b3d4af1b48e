#pragma once

// How loud each part of the arrangement plays over time, on the 20 ms frame grid: the groups of stems a song has
// (its stems' role words, in one fixed order), a level envelope and an activity mask for every group (its stems
// summed) and for every stem on its own. The per-bar levels, the lead, fill and section stages all read them.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/structure/envelope.hpp"

namespace vorn::structure {

// The order groups are always listed in, whatever the order of the stems.
inline constexpr std::array<std::string_view, 9> kGroupOrder = {"drums", "bass",  "keys", "guitar", "pads",
                                                                "lead",  "vocal", "fx",   "other"};

// The window of every group and stem envelope, in samples: two hops, so neighbouring frames overlap by half.
inline constexpr std::size_t kLevelWindow = 882;

struct StemLevels {
  std::vector<std::string> groups;                   // the role words some stem carries, in `kGroupOrder`
  std::vector<std::vector<double>> group_envelopes;  // dB per frame of the sum of each group's stems
  std::vector<ActivityMask> group_masks;             // `active_mask` of each group envelope
  std::vector<std::vector<double>> stem_envelopes;   // dB per frame of each stem, in stem order
  std::vector<ActivityMask> stem_masks;              // `active_mask` of each stem envelope
};

// The role words of `kGroupOrder` that some role equals byte for byte, in that order. A role outside the nine
// makes no group.
[[nodiscard]] std::vector<std::string> stem_groups(std::span<const std::string> roles);

// The groups, and the envelopes and masks of every group and every stem. `roles` and `signals` are the stems'
// side by side; a role without a signal makes no group. A stem of no group still gets its own envelope and mask. Each
// group's stems are summed without scaling, one group at a time.
[[nodiscard]] StemLevels stem_levels(std::span<const std::string> roles,
                                     std::span<const std::span<const float>> signals);

}  // namespace vorn::structure
