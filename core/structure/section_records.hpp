#pragma once

// The sections of a song as the cutdown search reads them: each span of bars with its label, how loud it is, how
// much of it carries the lead, how strongly its vocal comes back elsewhere and which groups play in it. The hook
// stage reads the sections' levels and energies beside the records; once the hook is chosen, every long section
// gets one key for all of its bars.
//
// In the order the analysis calls them:
//   summarise_sections  the section records, levels and energies
//   apply_section_keys  one key per section of 8 bars or more, written over the keys of its bars

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/structure/section_bounds.hpp"
#include "core/structure/signal_sums.hpp"
#include "core/structure/structure_map.hpp"

namespace vorn::structure {

// What the section stage reads. Every per-bar list has one entry per bar, and the spans tile the bars in order.
struct SectionInputs {
  std::span<const SectionSpan> spans;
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
                                                      SectionSpan span);

// Every section of 8 bars or more gets the key of the sum of its bars' chroma (`estimate_key`), written into the
// keys of all its bars; shorter sections keep the keys their bars have. `chroma` and `bar_keys` have one row per
// bar (unrounded chroma).
void apply_section_keys(std::span<const SectionSpan> spans, std::span<const std::vector<double>> chroma,
                        std::vector<Key>& bar_keys);

}  // namespace vorn::structure
