#pragma once

// Whether one join of a cutdown edit holds, how good it is, and how it is to be placed (a lead shift off a sung
// phrase, a drum shift into a fill, the carry flags the renderer reads); and the search's test of one whole edit.
//
// A join is two bar lines: `out`, where the edit leaves the track (the last bar played is out − 1), and `in`, where
// it comes back (the first bar played is in). A shift r moves both cut points: the edit leaves at bars[out] + r and
// comes back at bars[in] + r. Times are seconds, levels dB.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/cutdown/edit_renderer.hpp"
#include "core/structure/structure_map.hpp"

namespace vorn::edits {

// The three flags of a join that travel with an edit to the renderer.
using Carry = cutdown::CarryFlags;

// Half-open bar range [start, end): bars start .. end − 1.
using BarSegment = std::pair<std::uint64_t, std::uint64_t>;

// A join as (out, in) bar lines.
using BarJoin = std::pair<std::uint64_t, std::uint64_t>;

// The words that name why a join is refused, in the order the checks try them. Callers outside the search match
// them verbatim to turn them into sentences.
inline constexpr std::string_view problem_edge = "edge";
inline constexpr std::string_view problem_cuts_phrase = "cuts a lead/vocal phrase";
inline constexpr std::string_view problem_tempo = "tempo changes";
inline constexpr std::string_view problem_key = "key doesn't match";
inline constexpr std::string_view problem_chords = "chords don't match";
inline constexpr std::string_view problem_parts_drop = "parts would drop out";
inline constexpr std::string_view problem_energy = "energy drops";
inline constexpr std::string_view problem_level_jump = "level jump the music never makes";

struct JoinVerdict {
  bool ok = false;
  double quality = 0;   // 0 to 1; 0 when not ok
  std::string problem;  // one of the words above; empty when ok
  bool operator==(const JoinVerdict&) const = default;
};

// An edit whose joins all passed, one entry per join in each list, in join order.
struct JudgedEdit {
  std::vector<BarSegment> segments;
  std::vector<double> join_q;
  std::vector<double> lead_shift;  // seconds
  std::vector<double> drum_shift;  // seconds
  std::vector<Carry> carry;
  bool operator==(const JudgedEdit&) const = default;
};

struct BarJoinHash {
  std::size_t operator()(const BarJoin& join) const noexcept;
};

struct VerdictKey {
  std::uint64_t out = 0;
  std::uint64_t in = 0;
  bool into_ending = false;
  bool operator==(const VerdictKey&) const = default;
};

struct VerdictKeyHash {
  std::size_t operator()(const VerdictKey& key) const noexcept;
};

// What the join checks of one search (or one explanation) work on. Built once by `new_join_context`; its memo
// tables only grow. Used by one thread at a time.
//
// Memory: every table is keyed by bar lines of the track (an "edge" verdict for a bar line past the track is
// answered without being stored), so `verdicts` holds at most 2·(B + 1)² entries and the others (B + 1)².
struct JoinContext {
  const structure::StructureMap* map = nullptr;  // borrowed for the context's lifetime: bars, bar_db, active
  std::vector<std::vector<double>> sim;          // B rows of bar similarities, taken over
  std::vector<double> sim_sorted;
  std::vector<std::vector<double>> chroma_sim;  // B × B cosine similarities of the bars' chroma rows
  std::vector<double> chroma_sorted;
  // Lead spans; an empty list is held as the single span (−1, −1), which no point of the track comes near.
  std::vector<structure::Span> spans;
  std::vector<structure::Span> spans_in;
  std::vector<structure::Span> spans_out;
  std::vector<std::uint8_t> fill;      // B fill marks (zeros when the map has none)
  std::vector<double> bar_len_before;  // per bar line: the median length of the up to 4 bars before it
  std::vector<double> bar_len_after;   // per bar line: the median length of the up to 4 bars from it on
  std::uint64_t bar_count = 0;
  bool has_drums = false;  // a group is exactly "drums"
  std::unordered_map<VerdictKey, JoinVerdict, VerdictKeyHash> verdicts;
  std::unordered_map<BarJoin, double, BarJoinHash> lead_shifts;
  std::unordered_map<BarJoin, double, BarJoinHash> drum_shifts;
  std::unordered_map<BarJoin, Carry, BarJoinHash> carries;
};

// What `check_edit` reads and adds to while a search enumerates its edits.
struct EditCheckState {
  std::vector<BarSegment> must_keep;  // one of these bar ranges must lie whole inside one segment
  std::uint64_t max_joins = 0;
  bool on_button = false;                      // the edits end on a button, not on the song's ending
  std::uint64_t hit_bar = 0;                   // the bar of the ending's final hit (0 when it has none)
  std::map<std::string, std::uint64_t> tally;  // problem word → edits it stopped
  std::vector<std::string> problem_order;      // problem words in the order they were first tallied
  std::vector<JudgedEdit> judged;              // edits whose joins all passed, in the order they were met
};

// The context for `map` (borrowed; it must outlive the context) with its similarity rows `sim` (taken over). The
// map holds at least one bar line, `chroma` and `sim` at least B rows, and every per-bar list a join reads an entry
// per bar.
[[nodiscard]] JoinContext new_join_context(const structure::StructureMap& map, std::vector<std::vector<double>> sim);

// The verdict on the join (out, in); `into_ending` when it leads into the song's own ending, which may fall
// further in level. Every evaluation but "edge" stores the join's lead shift, drum shift and carry under (out, in);
// a join asked again is answered from the memo.
[[nodiscard]] JoinVerdict join_problems(JoinContext& context, std::uint64_t out, std::uint64_t in, bool into_ending);

// How far after its bar line an edit starting at `bar` must come in to be clear of a lead phrase entry, rounded to
// the millisecond: 0 when no phrase crosses the bar line, none when no clear 20 ms step exists in the bar.
[[nodiscard]] std::optional<double> clear_cut_offset(const JoinContext& context, std::uint64_t bar);

// Tests one assembled edit (`segments` in play order, never empty; `joins` the (out, in) pairs between them) and
// either appends it to `state.judged` or, when a join fails, tallies that join's problem. Edits with a short inner
// segment, without a whole must-keep range or with too many joins are dropped without a word.
void check_edit(EditCheckState& state, std::vector<BarSegment> segments, std::vector<BarJoin> joins,
                JoinContext& context);

// The values above the diagonal of the first n rows (rows[j][i] for j < i < n) sorted in IEEE total order;
// [0, 1] when n ≤ 1.
[[nodiscard]] std::vector<double> sorted_upper_triangle(std::size_t n, std::span<const std::vector<double>> rows);

}  // namespace vorn::edits
