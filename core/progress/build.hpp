#pragma once

// The progress messages of a session build (`run_build`), tagged by `type`.

#include <cstdint>
#include <string>
#include <variant>

#include "core/json/form.hpp"

namespace vorn::progress {

namespace build_event {
struct Started {
  std::uint64_t total = 0;  // files to write
};
// Sent as each file is copied or converted; files run in parallel, and `done` counts the finished ones.
struct File {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::string name;
};
// Once, after every file is done and before the session files and the report are written.
struct Finishing {};

inline auto json_form(json::For<Started>) {
  return json::struct_variant<Started>("BuildEvent::Started", json::field("total", &Started::total));
}
inline auto json_form(json::For<File>) {
  return json::struct_variant<File>("BuildEvent::File", json::field("done", &File::done),
                                    json::field("total", &File::total), json::field("name", &File::name));
}
inline auto json_form(json::For<Finishing>) { return json::struct_variant<Finishing>("BuildEvent::Finishing"); }
}  // namespace build_event

using BuildEvent = std::variant<build_event::Started, build_event::File, build_event::Finishing>;

namespace build_event {
inline auto json_form(json::For<BuildEvent>) {
  return json::internally_tagged<BuildEvent>("BuildEvent", "type", json::tag<Started>("started"),
                                             json::tag<File>("file"), json::tag<Finishing>("finishing"));
}
}  // namespace build_event

}  // namespace vorn::progress
