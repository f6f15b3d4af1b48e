#pragma once

// A short label for every section: "intro" for the stretch before the music proper, "quiet" for a section whose
// loudest bar stays under the loud floor, and otherwise a letter. A section takes the letter of the first
// earlier section of a letter it resembles closely enough (a mean similarity of 0.86 or more along the diagonal
// of the bar similarity matrix, slid by up to 4 bars), or opens the next letter. A song reads as, say,
// intro A B A B C B.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/structure/section_bounds.hpp"

namespace vorn::structure {

// The label of the k-th letter opened (from 0): "A" to "Z", then on in code order ("[", "\", ...) to "~", then
// from "!" round again. Always one printable, non-space ASCII character, so a label is valid text wherever the
// map is written; only a song of more than 94 distinct sections reuses a letter.
[[nodiscard]] std::string section_letter(std::size_t k);

// How alike a section and an earlier one sound: the best mean of the bar similarities along their diagonal with
// the shorter span slid along the longer one by 0 to min(length difference, 4) bars; at least -1, and 0 when
// either is empty.
[[nodiscard]] double span_similarity(SectionSpan current, SectionSpan earlier,
                                     std::span<const std::vector<double>> similarity);

// One label per span, in span order. `intro_bar` and `floor_db` are those of the section boundaries, `bar_db`
// the unrounded bar levels.
[[nodiscard]] std::vector<std::string> label_sections(std::span<const SectionSpan> spans, std::uint64_t intro_bar,
                                                      double floor_db, std::span<const double> bar_db,
                                                      std::span<const std::vector<double>> similarity);

}  // namespace vorn::structure
