#pragma once

// Planners over hand-made maps and searches that answer set lists and keep a log of what they were asked, for the
// planner, variant and another-edit tests.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/edits/planner.hpp"
#include "core/edits/variants.hpp"
#include "tests/core/edits/edit_maps.hpp"

namespace vorn::edits::test {

inline std::unique_ptr<CutdownPlanner> planner_of(const structure::StructureMap& map) {
  cutdown::AnalysedTrack track;
  track.map = map;
  return std::make_unique<CutdownPlanner>(std::move(track));
}

inline cutdown::Candidate candidate(std::vector<BarSegment> segments, std::string end_kind = "real", double score = 0.5,
                                    std::vector<double> join_q = {}) {
  cutdown::Candidate c;
  c.segments = std::move(segments);
  c.end_kind = std::move(end_kind);
  c.score = score;
  if (join_q.empty()) join_q.assign(c.segments.size() - 1, 0.9);
  c.join_q = std::move(join_q);
  c.kind = "bars 1-" + std::to_string(c.segments.front().second);
  return c;
}

inline SearchResult result_of(double length, std::uint64_t step, std::vector<cutdown::Candidate> ranked) {
  SearchResult found;
  found.summary.length = length;
  found.summary.step = step;
  if (ranked.empty()) {
    found.summary.refusal = "No edit fits.";
  } else {
    found.summary.picks = {ranked.front()};
  }
  found.ranked = std::move(ranked);
  return found;
}

// Answers (step, on_button) with its set list (empty when none is set) and logs every call.
struct FakeVariants {
  std::map<std::pair<std::uint64_t, bool>, std::vector<cutdown::Candidate>> lists;
  std::vector<std::pair<std::uint64_t, bool>> asked{};
  VariantSearch search() {
    return [this](const structure::StructureMap&, const std::vector<std::vector<double>>&, double length,
                  std::uint64_t step, bool on_button) {
      asked.emplace_back(step, on_button);
      const auto it = lists.find({step, on_button});
      return result_of(length, step, it == lists.end() ? std::vector<cutdown::Candidate>{} : it->second);
    };
  }
};

// Vorn's own search of a length: the set list and its first pick, on the step it is asked for.
struct FakeOwn {
  std::vector<cutdown::Candidate> ranked;
  std::vector<std::pair<double, std::uint64_t>> asked{};
  LengthSearch search() {
    return [this](const structure::StructureMap&, const std::vector<std::vector<double>>&, double length,
                  std::uint64_t step) {
      asked.emplace_back(length, step);
      return result_of(length, step, ranked);
    };
  }
};

inline ChoicePreferences records(std::uint64_t n) {
  ChoicePreferences p;
  p.records = n;
  return p;
}

}  // namespace vorn::edits::test
