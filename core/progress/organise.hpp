#pragma once

// The progress messages of organising a sample library (`run_organise`), tagged by `type`. `file` messages are
// paced by `PacedMessages` (core/progress/thinning.hpp).

#include <cstdint>
#include <variant>

#include "core/json/form.hpp"

namespace vorn::progress {

namespace organise_event {
struct Started {
  std::uint64_t total = 0;
};
// After a file is placed; it carries no name.
struct File {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

inline auto json_form(json::For<Started>) {
  return json::struct_variant<Started>("OrganiseEvent::Started", json::field("total", &Started::total));
}
inline auto json_form(json::For<File>) {
  return json::struct_variant<File>("OrganiseEvent::File", json::field("done", &File::done),
                                    json::field("total", &File::total));
}
}  // namespace organise_event

using OrganiseEvent = std::variant<organise_event::Started, organise_event::File>;

namespace organise_event {
inline auto json_form(json::For<OrganiseEvent>) {
  return json::internally_tagged<OrganiseEvent>("OrganiseEvent", "type", json::tag<Started>("started"),
                                                json::tag<File>("file"));
}
}  // namespace organise_event

}  // namespace vorn::progress
