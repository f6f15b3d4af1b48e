#pragma once

// What each mix type is made of, decided once per prepared track: the stems that play in it, the lead-line stems
// of the Underscore played through a gain that mutes their lead bars, the whole mix before any edit (the premix the
// join checks compare with), and whether a mix would sound exactly like the full one. Nothing fails: a mix whose
// every stem is left out has no stems and no premix.
//
// Entry point: `prepare_mixes_parallel`; `stems_for_mix` is one mix's list.

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/cutdown/mix_type.hpp"
#include "core/structure/stem_pass.hpp"
#include "core/structure/structure_map.hpp"

namespace vorn::cutdown {

// One stem of one mix: what it plays there, `shaped` in place of the stem's own frames when present.
struct MixStem {
  std::size_t stem = 0;  // position in the analysed stems
  std::optional<std::vector<structure::StereoFrame>> shaped;
  bool operator==(const MixStem&) const = default;
};

struct PreparedMix {
  MixType type = MixType::Full;
  std::vector<MixStem> stems;  // in stem order
  bool same_as_full = false;   // renders exactly as "full" would; never set on "full" itself
  std::optional<std::vector<structure::StereoFrame>> premix;  // the stems summed unedited; none without stems
  bool operator==(const PreparedMix&) const = default;
};

// The stems of `set` that play in `type`. The Instrumental leaves out vocals and vocal-like stems, the Underscore
// also fx and lead stems and mutes each lead-line stem in its lead bars, with 30 ms ramps at every switch.
[[nodiscard]] std::vector<MixStem> stems_for_mix(const structure::StructureMap& map, const structure::StemAudioSet& set,
                                                 const structure::Roles& roles, MixType type);

// The three mixes in the order of `kMixTypes`, made in parallel in the caller's arena.
[[nodiscard]] std::array<PreparedMix, 3> prepare_mixes_parallel(const structure::StructureMap& map,
                                                                const structure::StemAudioSet& set,
                                                                const structure::Roles& roles);

}  // namespace vorn::cutdown
