#pragma once

// The progress messages of having Pro Tools build the session (`pt_build_session`): one variant, tagged by `type`.

#include <cstdint>
#include <string>
#include <variant>

#include "core/json/form.hpp"

namespace vorn::progress {

namespace pt_step_event {
// One for every step of the build; `done` counts the steps from 1.
struct Step {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::string what;  // names the step
};

inline auto json_form(json::For<Step>) {
  return json::struct_variant<Step>("PtStepEvent::Step", json::field("done", &Step::done),
                                    json::field("total", &Step::total), json::field("what", &Step::what));
}
}  // namespace pt_step_event

using PtStepEvent = std::variant<pt_step_event::Step>;

namespace pt_step_event {
inline auto json_form(json::For<PtStepEvent>) {
  return json::internally_tagged<PtStepEvent>("PtStepEvent", "type", json::tag<Step>("step"));
}
}  // namespace pt_step_event

}  // namespace vorn::progress
