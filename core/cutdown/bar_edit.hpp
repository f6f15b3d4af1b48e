#pragma once

// An edit the user laid out by hand on the Cutdowns screen, as runs of bars: checked before anything is rendered
// (the runs in order and inside the track, every join passing the search's join checks) and made into one
// candidate that renders like any other, or refused with one sentence that names the bars of the join at fault.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "core/base/result.hpp"
#include "core/cutdown/edit_renderer.hpp"
#include "core/structure/structure_map.hpp"

namespace vorn::cutdown {

// Bars [start boundary, end boundary); boundaries count from 0 to the track's bar count.
using BarSegment = std::pair<std::uint64_t, std::uint64_t>;

// What the search keeps for a join between two bar boundaries.
struct JoinValues {
  double lead_shift = 0;
  double drum_shift = 0;
  CarryFlags carry;
};

// What the track's search context answers about joins and heads.
struct BarEditJudge {
  // A join from the end boundary of one run to the start boundary of the next, with the ending flag: its quality,
  // or the problem word that rules it out ("edge", "energy drops", "tempo changes", …).
  std::function<std::variant<double, std::string>(std::uint64_t from, std::uint64_t to, bool ending)> join_problems;
  // The offset in seconds of a clear cut found after a bar line, or nothing when none was found.
  std::function<std::optional<double>(std::uint64_t boundary)> clear_cut_offset;
  // The shifts and carry flags the search keeps for a join, or nothing when it keeps none.
  std::function<std::optional<JoinValues>(std::uint64_t from, std::uint64_t to)> join_values;
};

// The candidate "your edit" of `segments`, or the sentence that refuses it.
[[nodiscard]] Result<Candidate> candidate_from_bars(const structure::StructureMap& map, const BarEditJudge& judge,
                                                    std::span<const BarSegment> segments);

}  // namespace vorn::cutdown
