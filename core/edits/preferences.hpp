#pragma once

// The learnt preferences: a bounded bonus or penalty for each shape of edit, learnt from which shapes the user took
// when several were offered, added to a candidate's score wherever candidates are put in the order they are
// offered; and the confidence word every offered candidate carries.
//
// Entry points, in the order a caller uses them:
//   choice_preferences    the counts of every shape in the choice history
//   join_note_text        the shape text of a candidate's kind
//   preference_score      the bonus or penalty of one shape
//   ranks_before          the offered order of two candidates
//   variant_ranks_before  the same for two positions in another edit's variant lists
//   confidence_word       "Likely" or "Unsure" for a candidate's joins

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cutdown/edit_renderer.hpp"
#include "core/edits/choice_history.hpp"

namespace vorn::edits {

// Below this many choice records nothing learnt moves a candidate.
inline constexpr std::uint64_t kLearntFromRecords = 5;
// The largest bonus or penalty a shape earns.
inline constexpr double kMaxPreference = 0.6;

inline constexpr std::string_view kLikely = "Likely";
inline constexpr std::string_view kUnsure = "Unsure";

struct ShapeCounts {
  std::uint64_t chosen = 0;
  std::uint64_t offered = 0;
  bool operator==(const ShapeCounts&) const = default;
};

struct ChoicePreferences {
  // Shape texts compared byte by byte. As many keys as different texts in the history, which is itself capped.
  std::map<std::string, ShapeCounts, std::less<>> shapes;
  std::uint64_t records = 0;  // the choice records the counts were made from
};

// Every offered text adds one to its offered count (twice when offered twice), every chosen text one to its chosen
// count.
[[nodiscard]] ChoicePreferences choice_preferences(std::span<const ChoiceRecord> history);

// The shape of an edit as the history keys it: the kind's description text, so the two can never drift apart.
[[nodiscard]] inline std::string join_note_text(std::string_view kind) { return description_text(kind); }

// 1.2 times how far the shape's smoothed choice rate, (chosen + 1) / (offered + 2), lies from the mean rate of every
// shape, held to [-0.6, 0.6]; 0 for a shape never offered or chosen, and for every shape while the preferences come
// from fewer than five records.
[[nodiscard]] double preference_score(const ChoicePreferences& preferences, std::string_view shape);

// True when `a` goes before `b`: its score plus the preference of its shape is the higher, in IEEE total order.
// Equal totals are no order, so a stable sort keeps their incoming order.
[[nodiscard]] bool ranks_before(const ChoicePreferences& preferences, const cutdown::Candidate& a,
                                const cutdown::Candidate& b);

// A candidate in another edit's four variant lists: (list number 0 to 3, position in that list).
using VariantPlace = std::pair<std::size_t, std::size_t>;
using VariantLists = std::array<std::vector<cutdown::Candidate>, 4>;

// `ranks_before` for the candidates at two places of `lists`; a place outside the lists is the caller's error.
[[nodiscard]] bool variant_ranks_before(const ChoicePreferences& preferences, const VariantLists& lists, VariantPlace a,
                                        VariantPlace b);

// "Unsure" without a steady beat grid; otherwise "Likely" for at most two joins whose weakest quality (NaN ones
// skipped, 1.0 when there are none) is at least 0.7, else "Unsure". The search's picks and the planner's candidates
// take their word from here.
[[nodiscard]] std::string_view confidence_word(bool grid, std::span<const double> join_q);

}  // namespace vorn::edits
