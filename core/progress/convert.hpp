#pragma once

// The progress messages of a conversion (`run_convert`): one variant, tagged by `type`.

#include <cstdint>
#include <string>
#include <variant>

#include "core/json/form.hpp"

namespace vorn::progress {

namespace convert_event {
// Sent before each entry of the plan is converted or copied: `done` is the entry's place in the plan from 0
// (entries the run passes over still count). After the last entry one more goes out with `done` equal to
// `total` and an empty `name`, so the page always sees the run complete.
struct File {
  std::uint64_t done = 0;
  std::uint64_t total = 0;  // entries in the plan
  std::string name;

  static File finished(std::uint64_t total) { return File{total, total, {}}; }
};

inline auto json_form(json::For<File>) {
  return json::struct_variant<File>("ConvertEvent::File", json::field("done", &File::done),
                                    json::field("total", &File::total), json::field("name", &File::name));
}
}  // namespace convert_event

using ConvertEvent = std::variant<convert_event::File>;

namespace convert_event {
inline auto json_form(json::For<ConvertEvent>) {
  return json::internally_tagged<ConvertEvent>("ConvertEvent", "type", json::tag<File>("file"));
}
}  // namespace convert_event

}  // namespace vorn::progress
