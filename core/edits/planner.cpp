/*
 * Keeps one search result per length in the planner and hands out copies in the order the user's
 * past choices suggest. A lookup that misses runs the search, writes the confidence words and
 * stores the result, which from then on is const and shared. Learnt preferences only ever sort a
 * caller's own copy, so a longer choice history needs no new search.
 */
#include "core/edits/planner.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vorn::edits {

namespace {

constexpr double kShortestOwnGrid = 15.0;  // up to this length Vorn cuts every 2 bars, above it every 4

}  // namespace

std::uint64_t own_step(double length) { return length <= kShortestOwnGrid ? 2 : 4; }

void apply_confidence_words(bool grid, std::vector<cutdown::Candidate>& candidates) {
  for (cutdown::Candidate& candidate : candidates)
    candidate.confidence = std::string(confidence_word(grid, candidate.join_q));
}

std::shared_ptr<const SearchResult> cutdown_candidates_for(const CutdownPlanner& planner, double length,
                                                           const LengthSearch& search) {
  // Equality of bits, not of values: 30.0 and the next double above it are two entries.
  const std::uint64_t key = std::bit_cast<std::uint64_t>(length);
  if (auto hit = planner.candidates.find(key)) return hit;
  SearchResult found = search ? search(planner.map(), planner.similarity(), length, own_step(length))
                              : search_own_ending_first(planner.map(), planner.similarity(), length, own_step(length));
  // Has to happen before the move into a const object, since other threads may read the result
  // once it is stored.
  apply_confidence_words(planner.map().grid, found.ranked);
  auto shared = std::make_shared<const SearchResult>(std::move(found));
  planner.candidates.store(key, shared);
  return shared;
}

RankedCandidates ranked_candidates(const CutdownPlanner& planner, double length, const ChoicePreferences& preferences,
                                   const LengthSearch& search) {
  const std::shared_ptr<const SearchResult> found = cutdown_candidates_for(planner, length, search);
  RankedCandidates out{.search = found->summary, .reordered = false, .ranked = found->ranked};
  if (preferences.records < kLearntFromRecords) return out;
  const auto before = [&](const cutdown::Candidate& a, const cutdown::Candidate& b) {
    return ranks_before(preferences, a, b);
  };
  // The order before sorting, so that `reordered` reports a moved pick; a change in `top` alone
  // does not set it.
  const std::vector<cutdown::Candidate> picks = out.search.picks;
  std::stable_sort(out.search.picks.begin(), out.search.picks.end(), before);
  std::stable_sort(out.search.top.begin(), out.search.top.end(), before);
  out.reordered = out.search.picks != picks;
  return out;
}

}  // namespace vorn::edits
