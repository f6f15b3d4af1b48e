/*
 * Turns the choices of a run into history records by pairing each with the made edit of the same
 * length. The candidates are worked out again from the planner and the preferences, so these
 * should be the ones the choices were made under. Choices that don't qualify are skipped without
 * an error.
 */
#include "core/cutdown_delivery/choice_records.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/base/clock.hpp"

namespace vorn::cutdown_delivery {

namespace {

// Two lengths are the same length when they differ by less than this, seconds.
constexpr double kSameLength = 0.000001;

// Hand-laid segments together with a request for another edit count as no action.
bool user_acted(const Choice& choice) {
  if (choice.segments && choice.edit) return false;
  return choice.segments || choice.chose || choice.edit;
}

}  // namespace

std::vector<edits::ChoiceRecord> choice_records_for_run(const edits::CutdownPlanner& planner,
                                                        std::span<const Choice> choices, std::span<const RunEdit> made,
                                                        const edits::ChoicePreferences& preferences) {
  const std::int64_t at_unix = now_unix_secs();
  std::vector<edits::ChoiceRecord> records;
  for (const Choice& choice : choices) {
    const auto edit = std::find_if(made.begin(), made.end(),
                                   [&](const RunEdit& e) { return std::fabs(e.length - choice.length) < kSameLength; });
    if (edit == made.end() || !user_acted(choice)) continue;
    const Result<double> length = delivered_length(choice.length);
    if (!length) continue;
    const edits::RankedCandidates offered = offered_candidates(planner, *length, preferences);
    std::vector<std::string> texts;
    for (const cutdown::Candidate& c : offered.search.picks) texts.push_back(edits::description_text(c.kind));
    const std::optional<std::uint64_t> given = choice_position(offered.search.picks, choice);
    // Falls back to the first candidate when the choice has no position in the list.
    std::uint64_t rank = given && *given < texts.size() ? *given : 0;
    if (choice.edit) {
      const std::string taken = edits::description_text(edit->kind);
      const auto found = std::find(texts.begin(), texts.end(), taken);
      // Taken before push_back, which may invalidate the iterators. For a text not offered it
      // equals the old size: with three texts the rank is 3, where the new one lands.
      rank = static_cast<std::uint64_t>(found - texts.begin());
      if (found == texts.end()) texts.push_back(taken);
    }
    if (texts.empty()) continue;
    // Copied out before the list is moved into the record.
    std::string chosen = texts[rank];
    records.push_back(edits::ChoiceRecord{.at_unix = at_unix,
                                          .length = choice.length,
                                          .offered = std::move(texts),
                                          .chosen = std::move(chosen),
                                          .rank = rank,
                                          .nudged = choice.segments.has_value()});
  }
  return records;
}

}  // namespace vorn::cutdown_delivery
