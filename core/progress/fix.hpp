#pragma once

// The progress messages of Make it pass (`fix_run`), tagged by `type`. The check of the fixed copy sends no
// check progress of its own.

#include <cstdint>
#include <string>
#include <variant>

#include "core/json/form.hpp"

namespace vorn::progress {

namespace fix_event {
// As each planned file of the fixed copy is begun; `done` counts the files begun before it.
struct File {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::string name;
};
// When the fixed copy is checked again.
struct Checking {};
// When the fixed copy's receipt is written.
struct Receipt {};

inline auto json_form(json::For<File>) {
  return json::struct_variant<File>("FixEvent::File", json::field("done", &File::done),
                                    json::field("total", &File::total), json::field("name", &File::name));
}
inline auto json_form(json::For<Checking>) { return json::struct_variant<Checking>("FixEvent::Checking"); }
inline auto json_form(json::For<Receipt>) { return json::struct_variant<Receipt>("FixEvent::Receipt"); }
}  // namespace fix_event

using FixEvent = std::variant<fix_event::File, fix_event::Checking, fix_event::Receipt>;

namespace fix_event {
inline auto json_form(json::For<FixEvent>) {
  return json::internally_tagged<FixEvent>("FixEvent", "type", json::tag<File>("file"), json::tag<Checking>("checking"),
                                           json::tag<Receipt>("receipt"));
}
}  // namespace fix_event

}  // namespace vorn::progress
