#pragma once

// The sections of a song as the cutdown search reads them: each span of bars with its label, how loud it is, how
// much of it carries the lead, how strongly its vocal comes back elsewhere and which groups play in it. The hook
// stage reads the sections' levels and energies beside the records.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/structure/structure_map.hpp"

namespace vorn::structure {

// Bars `start` to `end` − 1 of a song.
struct SectionBars {
  std::size_t start = 0;
  std::size_t end = 0;

  bool operator==(const SectionBars&) const = default;
};

// What the section stage reads. Every per-bar list has one entry per bar, and the spans tile the bars in order.
struct SectionInputs {
  std::span<const SectionBars> spans;
  std::span<const std::string> labels;  // one per span
  std::span<const double> bar_db;       // unrounded
  std::span<const std::string> groups;
  std::span<const std::vector<std::uint8_t>> active;  // one flag per group in every row
  std::span<const double> lead_bar;                   // unrounded
  std::span<const std::uint32_t> vocal_rep;
};

struct SectionSummary {
  std::vector<Section> sections;
  // Per section, unrounded: the mean bar level (NaN without bars), and the energy, 1 for the loudest section
  // falling by 1/12 a dB below it to 0 (NaN where the level is).
  std::vector<double> levels;
  std::vector<double> energies;
};

[[nodiscard]] SectionSummary summarise_sections(const SectionInputs& inputs);

// The role words of the groups that play in at least half of bars start to end − 1, in the order of `groups`.
// A span without bars has none.
[[nodiscard]] std::vector<std::string> section_groups(std::span<const std::string> groups,
                                                      std::span<const std::vector<std::uint8_t>> active,
                                                      SectionBars span);

}  // namespace vorn::structure
