/*
 * Maps a learning run's progress events to and from a JSON record keyed by kind, done and total.
 */
#pragma once

#include "core/analysis/tag_learning.hpp"
#include "core/json/json.hpp"

namespace vorn::analysis {

inline auto json_form(json::For<LearnEvent>) {
  using E = LearnEvent;
  return json::record<E>("LearnEvent", json::field("kind", &E::kind), json::field("done", &E::done),
                         json::field("total", &E::total));
}

}  // namespace vorn::analysis
