#pragma once

// How one edit whose joins all passed is judged against the others of its search: where its hook falls and how much
// of it is heard in the middle of the edit, how many and how clean its joins are, which of the song's sections it
// covers, whether the level holds across each join, how cleanly it comes in and how naturally it ends. The result is
// the candidate record with its score, its ending and start facts and a description of its shape for people.
// Everything is arithmetic on the structure map and on tables the search made once; nothing is rendered.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "core/cutdown/edit_renderer.hpp"
#include "core/edits/join_context.hpp"
#include "core/structure/structure_map.hpp"

namespace vorn::edits {

// The classes of target length whose limits, weights and grids differ: up to 15 s, up to 30 s, longer.
enum class LengthClass : std::uint8_t { Short, Medium, Long };
[[nodiscard]] LengthClass length_class(double seconds);

// What one search prepares once for scoring every edit it accepted. The map and the spans are borrowed for the
// search's lifetime.
struct ScoringContext {
  const structure::StructureMap* map = nullptr;
  std::span<const structure::Span> lead_spans;  // the join context's copy of the map's lead spans
  double length = 0;                            // the target length x, seconds
  std::uint64_t step = 1;                       // the bar step of the cut grid
  bool on_button = false;                       // every edit ends on a button, else on the song's own ending
  std::vector<BarSegment> phrases;              // the hook phrases, in the order the search found them
  std::vector<double> hook_seconds;             // per bar line: seconds of hook material before it
  std::map<std::uint64_t, std::optional<double>> start_offsets;  // per start bar line; none: no clear entry
  std::set<std::uint64_t> natural_boundaries;                    // button mode: section starts and hook phrase ends
  double hit = 0;                                                // own-ending mode: the final hit, seconds
  double tail = 0;                                               // own-ending mode: the song's end minus its hit
  std::uint64_t letters = 1;                                     // different section letters of the song, at least 1
};

// The candidate `edit` makes in `context`'s search: segments and per-join lists taken over (rounded), score, hook
// position, start and ending facts and shape description; no confidence word.
[[nodiscard]] cutdown::Candidate score_edit(const ScoringContext& context, JudgedEdit edit);

// The piecewise-linear value at `t` through the knots (times[i], values[i]); held at the first and last value
// outside them. Both lists have the same length and are not empty.
[[nodiscard]] double interpolate(double t, std::span<const double> times, std::span<const double> values);

}  // namespace vorn::edits
