#pragma once

// One candidate edit turned into every mix the track has, each join checked against the same mix unedited, and
// rendered again with gentler joins where one fails: a click widens that join's crossfade threefold (at most
// twice), a level, tone or lead failure first stops carrying ringing tails over the joins, then widens. At most
// four passes; what each retry changed is kept as a note.
//
// The mixes of a pass render in parallel on the pool the caller runs on, unless holding their buffers at once
// would pass the machine's memory budget; then they render one after the other. The stems are never copied: the
// parts borrow the analysed frames or the prepared mixes' shaped ones.
//
// Entry point: `render_candidate`; `mixes_to_render` tells which mix types a track has.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/cutdown/edit_renderer.hpp"
#include "core/cutdown/join_checks.hpp"
#include "core/cutdown/mix_type.hpp"
#include "core/cutdown/pool.hpp"
#include "core/cutdown/tail_cache.hpp"
#include "core/structure/stem_pass.hpp"
#include "core/structure/structure_map.hpp"

namespace vorn::cutdown {

// One mix type's render of a candidate and the checks of its joins, one per join in join order.
struct MixRender {
  RenderedEdit render;
  std::vector<JoinCheck> checks;
  MixType type = MixType::Full;
};

struct CandidateRenders {
  std::vector<MixRender> renders;         // those of the last pass, in the order of `mixes_to_render`
  std::vector<std::string> notes;         // what the retries changed, in the order it happened
  bool clean = false;                     // the last pass had no failing join and no faded final hit
  std::vector<double> crossfade_factors;  // one per join, as last decided
  bool carry_tails = true;                // as last decided
  std::uint64_t pass_bytes = 0;           // the estimated peak of one pass as it was rendered
  bool mixes_in_turn = false;             // the mixes rendered one after the other to stay within the budget
};

// What every render of a track reads: its prepared mixes, the analysed stems they index, and the track's tail
// cache (shared by renders on any thread; none keeps no rooms).
struct RenderSource {
  const PreparedStems& prepared;
  const structure::StemAudioSet& set;
  TailCache* tail_cache = nullptr;
};

// The parts `render_edit` plays for one mix type: per stem of the mix, in order, its shaped frames there when it
// has them, else the analysed stem's own frames, with the stem's index and role word. Empty when the mix has no
// stems.
[[nodiscard]] std::vector<StemPart> stem_parts_for_mix(const RenderSource& source, MixType type);
// The same for a mix type's word; empty for a word that names none.
[[nodiscard]] std::vector<StemPart> stem_parts_by_name(const RenderSource& source, std::string_view word);

// The mix types a track renders, in the order of `kMixTypes`: those with at least one stem that would not sound
// exactly like the full mix.
[[nodiscard]] std::vector<MixType> mixes_to_render(const RenderSource& source);

// The bytes one pass over `mixes` holds at its peak for an edit `target` seconds long: per mix, each stem's
// working buffer (the edit plus two seconds) and its kept render, and the mix itself; with `in_turn` only the
// largest mix's working buffers count, the kept renders of all of them still do.
[[nodiscard]] std::uint64_t estimate_pass_memory(const RenderSource& source, std::span<const MixType> mixes,
                                                 std::uint32_t rate, double target, bool in_turn);

// How one pass renders: everything `render_edit` takes beyond the stems.
struct RenderSettings {
  std::uint32_t rate = 48000;
  double target = 0;
  std::span<const double> crossfade_factors;
  bool carry_tails = true;
  bool in_turn = false;  // one mix after the other instead of all at once
};

// One render and the join checks of each of `mixes`, in the given order.
[[nodiscard]] std::vector<MixRender> render_mixes_parallel(const RenderSource& source,
                                                           const structure::StructureMap& map,
                                                           const Candidate& candidate, std::span<const MixType> mixes,
                                                           const RenderSettings& settings);

// Renders `candidate` to `target` seconds at `rate` in every mix of `mixes_to_render`, checks its joins and
// retries as described above, starting from `crossfade_factors` (one per join; 1 is the standard crossfade) and
// `carry_tails`. `memory_budget` is the most a pass may hold before its mixes render in turn; none reads this
// machine's analysis budget. Nothing fails: a candidate whose joins keep failing comes back not clean, and a track
// without a mix to render gives no renders and counts as clean. The caller guarantees what `render_edit` asks.
[[nodiscard]] CandidateRenders render_candidate(const RenderSource& source, const structure::StructureMap& map,
                                                std::uint32_t rate, const Candidate& candidate, double target,
                                                std::vector<double> crossfade_factors, bool carry_tails,
                                                std::optional<std::uint64_t> memory_budget = std::nullopt);

}  // namespace vorn::cutdown
