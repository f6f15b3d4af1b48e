/*
 * Compares edits by the source bars they use and offers small helpers on sections, candidates and
 * carries. Segments are first expanded into a BarSet, which the counting then walks in order.
 */
#include "core/edits/overlap.hpp"

#include <algorithm>
#include <string>

namespace vorn::edits {

BarSet bars_of_segments(std::span<const BarSegment> segments) {
  BarSet bars;
  for (const auto& [start, end] : segments) {
    // `end` is exclusive: {4, 8} adds bars 4 to 7, and {4, 4} adds none.
    for (std::uint64_t b = start; b < end; ++b) bars.insert(bars.end(), b);
  }
  return bars;
}

// Walks both sets once, always advancing the smaller bar, which works only on ascending order: {1,
// 2, 5} and {2, 5, 7} share 2.
std::uint64_t shared_bar_count(const BarSet& a, const BarSet& b) {
  std::uint64_t shared = 0;
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++shared;
      ++i;
      ++j;
    }
  }
  return shared;
}

double edit_overlap(std::span<const BarSegment> a, std::span<const BarSegment> b) {
  const BarSet in_a = bars_of_segments(a);
  const BarSet in_b = bars_of_segments(b);
  const std::uint64_t shared = shared_bar_count(in_a, in_b);
  // Shared bars sit in both sizes, so one count comes off: {0, 4} and {2, 6} give 4 + 4 − 2 = 6,
  // an overlap of 2 / 6.
  const std::uint64_t either = in_a.size() + in_b.size() - shared;
  return static_cast<double>(shared) / static_cast<double>(either);
}

// The result holds views, so the labels' text must outlive it.
std::set<std::string_view> section_letters(std::span<const structure::Section> sections) {
  std::set<std::string_view> letters;
  for (const structure::Section& section : sections) {
    if (section.label.size() == 1) letters.insert(section.label);
  }
  return letters;
}

std::vector<cutdown::Candidate> take_candidates(std::span<const cutdown::Candidate> candidates, std::size_t n) {
  // Capped because span::first must not be asked for more than it has.
  const auto taken = candidates.first(std::min(n, candidates.size()));
  return {taken.begin(), taken.end()};
}

// Both lists must hold at least `length` items; later ones aren't compared.
bool carry_lists_equal(std::span<const Carry> a, std::span<const Carry> b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

std::vector<std::uint64_t> collect_indices(BarSet bars) { return {bars.begin(), bars.end()}; }

}  // namespace vorn::edits
