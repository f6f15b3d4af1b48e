#pragma once

// The progress messages of a conversion (`run_convert`), tagged by `type`.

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

// Sent after the last File while the converted files are measured for the open folder, which goes on with them:
// `done` of `total` measured, from 0. Measuring a whole folder takes about as long as scanning it, so the page
// shows it as a step of its own rather than a full bar that doesn't move.
struct Measured {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

inline auto json_form(json::For<Measured>) {
  return json::struct_variant<Measured>("ConvertEvent::Measured", json::field("done", &Measured::done),
                                        json::field("total", &Measured::total));
}
}  // namespace convert_event

using ConvertEvent = std::variant<convert_event::File, convert_event::Measured>;

namespace convert_event {
inline auto json_form(json::For<ConvertEvent>) {
  return json::internally_tagged<ConvertEvent>("ConvertEvent", "type", json::tag<File>("file"),
                                               json::tag<Measured>("measure"));
}
}  // namespace convert_event

}  // namespace vorn::progress
