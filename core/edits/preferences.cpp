/*
 * Turns the choice history into counts per shape text, and those counts into a small bounded
 * amount added to a candidate's score whenever two candidates are compared. The comparison finds a
 * candidate's counts through the description text of its kind, so it matches only history entries
 * holding that same text. The confidence word stands apart and reads just the grid flag and the
 * join qualities.
 */
#include "core/edits/preferences.hpp"

#include <algorithm>
#include <cmath>

#include "core/edits/statistics.hpp"

namespace vorn::edits {

namespace {

constexpr double kPreferenceGain = 1.2;
constexpr double kLikelyJoinQuality = 0.7;
constexpr std::size_t kLikelyMostJoins = 2;

double smoothed_rate(const ShapeCounts& counts) {
  // The added 1 and 2 pull small counts towards one half and keep the divisor above zero: 0 of 0
  // gives 0.5, 0 of 8 gives 0.1.
  return (static_cast<double>(counts.chosen) + 1.0) / (static_cast<double>(counts.offered) + 2.0);
}

double offered_value(const ChoicePreferences& preferences, const cutdown::Candidate& candidate) {
  if (preferences.records < kLearntFromRecords) return candidate.score;
  return candidate.score + preference_score(preferences, join_note_text(candidate.kind));
}

}  // namespace

ChoicePreferences choice_preferences(std::span<const ChoiceRecord> history) {
  ChoicePreferences preferences;
  for (const auto& record : history) {
    ++preferences.records;
    for (const auto& text : record.offered) ++preferences.shapes[text].offered;
    ++preferences.shapes[record.chosen].chosen;
  }
  return preferences;
}

double preference_score(const ChoicePreferences& preferences, std::string_view shape) {
  if (preferences.records < kLearntFromRecords) return 0;
  const auto found = preferences.shapes.find(shape);
  if (found == preferences.shapes.end()) return 0;
  double sum = 0;
  for (const auto& [text, counts] : preferences.shapes) sum += smoothed_rate(counts);
  // The map holds at least the shape just found, so the size is not zero. Two shapes chosen 3 of 4
  // and 1 of 4 times have rates 4/6 and 2/6 and mean 0.5, and earn +0.2 and -0.2.
  const double mean = sum / static_cast<double>(preferences.shapes.size());
  return std::clamp(kPreferenceGain * (smoothed_rate(found->second) - mean), -kMaxPreference, kMaxPreference);
}

bool ranks_before(const ChoicePreferences& preferences, const cutdown::Candidate& a, const cutdown::Candidate& b) {
  // The arguments are swapped so that the higher value goes first.
  return total_order_less(offered_value(preferences, b), offered_value(preferences, a));
}

bool variant_ranks_before(const ChoicePreferences& preferences, const VariantLists& lists, VariantPlace a,
                          VariantPlace b) {
  return ranks_before(preferences, lists.at(a.first).at(a.second), lists.at(b.first).at(b.second));
}

std::string_view confidence_word(bool grid, std::span<const double> join_q) {
  if (!grid || join_q.size() > kLikelyMostJoins) return kUnsure;
  // Starting at 1.0 makes an edit without joins "Likely" on a steady grid; qualities 0.9 and 0.65
  // give "Unsure".
  double weakest = 1.0;
  for (const double q : join_q) {
    if (!std::isnan(q)) weakest = std::min(weakest, q);
  }
  return weakest >= kLikelyJoinQuality ? kLikely : kUnsure;
}

}  // namespace vorn::edits
