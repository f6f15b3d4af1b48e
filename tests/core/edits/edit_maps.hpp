#pragma once

// Hand-made structure maps for the edit search's tests: bars of a fixed length at 120 beats a minute in 4/4, the
// sections and hook given by label, and every bar alike in level, harmony, key and parts, so that every join passes
// its checks with the same quality unless a test changes that.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/structure/structure_map.hpp"

namespace vorn::edits::test {

struct MapPlan {
  std::vector<std::pair<std::string, std::uint64_t>> sections;  // label and bars, in song order
  std::string hook = "A";                                       // the label whose sections the hook lists
  std::string ending = "fades out";                             // "real ending", "fades out" or "stops dead"
  double bar_seconds = 2.0;
  std::uint64_t intro_bar = 0;
  bool grid = true;
};

// A real ending has its final hit on the last bar's line and one second of tail after it.
inline structure::StructureMap edit_map(const MapPlan& plan) {
  structure::StructureMap map;
  std::uint64_t bars = 0;
  for (const auto& [label, count] : plan.sections) {
    structure::Section section;
    section.start = bars;
    section.end = bars + count;
    section.label = label;
    map.sections.push_back(section);
    bars += count;
  }
  for (std::uint64_t i = 0; i <= bars; ++i) map.bars.push_back(static_cast<double>(i) * plan.bar_seconds);
  map.duration = map.bars.back();
  map.grid = plan.grid;
  map.meter = 4;
  map.tempo = 120;
  for (double t = 0; t <= map.duration; t += plan.bar_seconds / 4) map.beats.push_back(t);
  map.groups = {"bass", "keys"};
  map.bar_db.assign(bars, -10.0);
  map.active.assign(bars, {1, 1});
  map.lead_across.assign(bars + 1, false);
  std::vector<double> chroma(12, 0.0);
  chroma[0] = 1.0;
  map.chroma.assign(bars, chroma);
  structure::BarKey key;
  key.mode = "major";
  map.bar_key.assign(bars, key);
  map.intro_bar = plan.intro_bar;
  map.phrase = 4;
  map.similarity.assign(bars, std::vector<double>(bars, 1.0));
  structure::Hook hook;
  hook.label = plan.hook;
  for (std::uint64_t i = 0; i < map.sections.size(); ++i) {
    if (map.sections[i].label == plan.hook) hook.sections.push_back(i);
  }
  if (!hook.sections.empty()) {
    hook.use = hook.sections.front();
    hook.start = map.sections[hook.use].start;
    hook.end = map.sections[hook.use].end;
    hook.repeats = hook.sections.size();
    map.hook = hook;
  }
  map.ending.kind = plan.ending;
  if (plan.ending != "fades out") {
    map.ending.hit_bar = bars - 1;
    map.ending.hit = map.bars[bars - 1];
    map.ending.end = *map.ending.hit + 1.0;
    map.ending.tail = 1.0;
  } else {
    map.ending.fade_bar = bars - 2;
  }
  return map;
}

// intro 2 bars, A 2, B 4, A 4: twelve bars of 2 s, the hook A.
inline MapPlan twelve_bars() { return {.sections = {{"intro", 2}, {"A", 2}, {"B", 4}, {"A", 4}}}; }

}  // namespace vorn::edits::test
