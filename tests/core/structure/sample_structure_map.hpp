#pragma once

// A structure map that keeps every relation of an analysed one, for the structure tests.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/structure/structure_map.hpp"

namespace vorn::structure::testing {

// A map of `bars` two-second bars over the stems named `stems` (all drums), with a hook on its first section and a
// real ending; its similarity table is 1 on the diagonal and `0.1 × (i + j)` elsewhere.
inline StructureMap sample_structure_map(std::size_t bars, const std::vector<std::string>& stems) {
  StructureMap map;
  map.id = "Song";
  map.duration = 2.0 * static_cast<double>(bars) + 0.5;
  map.music = {0.25, 2.0 * static_cast<double>(bars)};
  map.grid = true;
  map.meter = 4;
  map.tempo = 120.0;
  map.pickup = false;
  map.groups = {"drums"};
  map.lead_groups = {};
  map.key = "A minor";
  map.intro_bar = 0;
  map.phrase = 4;
  for (std::size_t i = 0; i <= bars; ++i) map.bars.push_back(0.25 + 2.0 * static_cast<double>(i));
  for (std::size_t i = 0; i < 4 * bars; ++i) map.beats.push_back(0.25 + 0.5 * static_cast<double>(i));
  for (const auto& stem : stems) map.stems.push_back({stem, "drums", stem + ".wav"});
  for (std::size_t i = 0; i < bars; ++i) {
    map.bar_db.push_back(-12.5);
    map.active.push_back({1});
    map.group_db.push_back({-12.5});
    map.stem_active.push_back(std::vector<std::uint8_t>(stems.size(), 1));
    map.lead_bar.push_back(0.0);
    map.fill.push_back(0);
    map.fill_busy.push_back(0);
    map.chroma.push_back(std::vector<double>(12, 0.0));
    map.chroma.back()[9] = 1.0;
    map.timbre.push_back(std::vector<double>(13, 0.5));
    map.bar_key.push_back({9, "minor"});
    map.vocal_rep.push_back(0);
  }
  map.lead_across.assign(bars + 1, false);
  map.sections.push_back({0, bars, "A", -12.5, 0.0, 0.0, {"drums"}});
  map.hook = Hook{"A", {0}, 0, 0, bars, 1, false, 0.75};
  map.arc = {-12.5};
  const double end = map.music.end;
  map.ending = Ending{"real ending", "real ending", std::nullopt, end - 1.0, bars - 1, 1.0, end};
  map.similarity.assign(bars, std::vector<double>(bars));
  for (std::size_t i = 0; i < bars; ++i) {
    for (std::size_t j = 0; j < bars; ++j) map.similarity[i][j] = i == j ? 1.0 : 0.1 * static_cast<double>(i + j);
  }
  return map;
}

}  // namespace vorn::structure::testing
