#pragma once

// Small operations on bar segments, bar sets and candidate lists that the cutdown search and another edit share:
// how much two edits overlap, which bars an edit covers, which section letters a track has, the first n candidates
// of a ranked list, whether two edits carry the same join flags. None keeps state.

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "core/cutdown/edit_renderer.hpp"
#include "core/edits/join_context.hpp"
#include "core/structure/structure_map.hpp"

namespace vorn::edits {

// Bar indices without repeats, ascending.
using BarSet = std::set<std::uint64_t>;

// Every bar some segment plays (start ≤ b < end); a bar in two segments once, an empty segment adds nothing.
[[nodiscard]] BarSet bars_of_segments(std::span<const BarSegment> segments);

// The number of bars in both sets.
[[nodiscard]] std::uint64_t shared_bar_count(const BarSet& a, const BarSet& b);

// The bars both edits play over the bars either plays (the Jaccard index): 1 for the same bars, 0 for none shared.
// Two empty edits give NaN (0 / 0); edits are never empty.
[[nodiscard]] double edit_overlap(std::span<const BarSegment> a, std::span<const BarSegment> b);

// The labels of `sections` that are exactly one byte long, each once, in byte order (every capital before every
// lower-case letter). The views borrow the labels from `sections`.
[[nodiscard]] std::set<std::string_view> section_letters(std::span<const structure::Section> sections);

// Copies of the first min(n, size) candidates, in order.
[[nodiscard]] std::vector<cutdown::Candidate> take_candidates(std::span<const cutdown::Candidate> candidates,
                                                              std::size_t n);

// Whether the flags agree at every index below `length`; the caller compares the lists' lengths first.
[[nodiscard]] bool carry_lists_equal(std::span<const Carry> a, std::span<const Carry> b, std::size_t length);

// The set's bars in ascending order.
[[nodiscard]] std::vector<std::uint64_t> collect_indices(BarSet bars);

}  // namespace vorn::edits
