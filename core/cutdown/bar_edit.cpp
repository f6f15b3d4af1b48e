/*
 * Turns bar ranges chosen by hand into a cutdown candidate, or into an error sentence. The order
 * of the ranges is checked first, then each join between neighbours goes to the judge, whose first
 * refusal ends the work; the start, ending and confidence follow. Ranges count bars from zero and
 * leave out their end, while messages count from one.
 */
#include "core/cutdown/bar_edit.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace vorn::cutdown {
namespace {

// Matches the judge's problem texts word for word; an unlisted one falls through to the sentence
// about level.
std::string_view join_sentence(std::string_view problem) {
  if (problem == "edge") return "is at the very start or end";
  if (problem == "energy drops") return "drops in energy";
  if (problem == "tempo changes") return "changes tempo";
  if (problem == "key doesn't match") return "changes key";
  if (problem == "chords don't match") return "doesn't match in chords";
  if (problem == "parts would drop out") return "would make parts drop out";
  if (problem == "cuts a lead/vocal phrase") return "would cut a vocal or lead phrase";
  return "jumps in level in a way the music never does";
}

}  // namespace

Result<Candidate> candidate_from_bars(const structure::StructureMap& map, const BarEditJudge& judge,
                                      std::span<const BarSegment> segments) {
  const std::uint64_t bars = structure::bar_count(map);
  bool in_order = !segments.empty();
  for (std::size_t i = 0; in_order && i < segments.size(); ++i) {
    const auto [start, end] = segments[i];
    // Ranges may touch but not overlap: {0,4},{4,8} passes, {0,4},{3,8} doesn't.
    if (start >= end || end > bars || (i > 0 && start < segments[i - 1].second)) in_order = false;
  }
  if (!in_order) return std::unexpected(message_error("That edit's bars don't run in order: press Find edits again."));

  // An empty list was turned away above, so back() and front() have an element.
  const bool real_ending = segments.back().second == bars && map.ending.kind == "real ending";
  const std::uint64_t hit_bar = map.ending.hit_bar.value_or(0);

  Candidate candidate;
  candidate.segments.assign(segments.begin(), segments.end());
  for (std::size_t k = 0; k + 1 < segments.size(); ++k) {
    // For {0,8},{16,24} the join runs from 8 to 16, and a refusal names bar 9 → bar 17.
    const std::uint64_t from = segments[k].second;
    const std::uint64_t to = segments[k + 1].first;
    // Only the last join can lead into the song's own ending, and only when it comes close to the final hit.
    const bool ending = k + 2 == segments.size() && real_ending && to + 8 >= hit_bar;
    const auto verdict = judge.join_problems(from, to, ending);
    if (const auto* problem = std::get_if<std::string>(&verdict)) {
      return std::unexpected(message_error(fmt::format("The join at bar {} → bar {} {}: Vorn won't make it.", from + 1,
                                                       to + 1, join_sentence(*problem))));
    }
    // These four lists grow together, so one index means the same join in each.
    candidate.join_q.push_back(std::get<double>(verdict));
    const JoinValues values = judge.join_values(from, to).value_or(JoinValues{});
    candidate.lead_shift.push_back(values.lead_shift);
    candidate.drum_shift.push_back(values.drum_shift);
    candidate.carry.push_back(values.carry);
  }

  if (segments.front().first != map.intro_bar) {
    const std::optional<double> offset = judge.clear_cut_offset(segments.front().first);
    if (offset && *offset > 0) candidate.head_wait = *offset;
    // No offset sets this; an offset of zero or less sets neither this nor a wait.
    candidate.head_through = !offset.has_value();
  }
  candidate.kind = "your edit";
  candidate.end_kind = real_ending ? "real" : "button";
  const bool weak_join =
      std::any_of(candidate.join_q.begin(), candidate.join_q.end(), [](double q) { return q < 0.7; });
  // A single range has no joins, so the grid alone decides.
  candidate.confidence = !weak_join && map.grid ? "Likely" : "Unsure";
  candidate.score = 0;
  return candidate;
}

}  // namespace vorn::cutdown
