#pragma once

// The progress messages of a cutdown run, tagged by `type`: the track being measured, each length before it is
// rendered, and each mix file once it is written.

#include <cstdint>
#include <variant>

#include "core/json/form.hpp"

namespace vorn::progress {

namespace cutdown_event {
struct Measuring {};
struct Rendering {
  double length = 0;  // seconds
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};
struct Writing {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

inline auto json_form(json::For<Measuring>) { return json::struct_variant<Measuring>("CutdownEvent::Measuring"); }
inline auto json_form(json::For<Rendering>) {
  return json::struct_variant<Rendering>("CutdownEvent::Rendering", json::field("length", &Rendering::length),
                                         json::field("done", &Rendering::done),
                                         json::field("total", &Rendering::total));
}
inline auto json_form(json::For<Writing>) {
  return json::struct_variant<Writing>("CutdownEvent::Writing", json::field("done", &Writing::done),
                                       json::field("total", &Writing::total));
}
}  // namespace cutdown_event

using CutdownEvent = std::variant<cutdown_event::Measuring, cutdown_event::Rendering, cutdown_event::Writing>;

namespace cutdown_event {
inline auto json_form(json::For<CutdownEvent>) {
  return json::internally_tagged<CutdownEvent>("CutdownEvent", "type", json::tag<Measuring>("measuring"),
                                               json::tag<Rendering>("rendering"), json::tag<Writing>("writing"));
}
}  // namespace cutdown_event

}  // namespace vorn::progress
