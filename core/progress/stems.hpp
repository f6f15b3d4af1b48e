#pragma once

// The progress messages of a stems delivery (`run_stems`), tagged by `type`. Its `zipping` messages follow the
// zip stride of core/progress/thinning.hpp.

#include <cstdint>
#include <string>
#include <variant>

#include "core/json/form.hpp"

namespace vorn::progress {

namespace stems_event {
struct Started {
  std::uint64_t total = 0;
};
// As in a session build: one per finished file, `done` counting the finished ones.
struct File {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::string name;
};
struct Finishing {};
// While the delivery is zipped, in bytes.
struct Zipping {
  std::uint64_t done = 0;   // written into the zip so far
  std::uint64_t total = 0;  // to write
};

inline auto json_form(json::For<Started>) {
  return json::struct_variant<Started>("StemsEvent::Started", json::field("total", &Started::total));
}
inline auto json_form(json::For<File>) {
  return json::struct_variant<File>("StemsEvent::File", json::field("done", &File::done),
                                    json::field("total", &File::total), json::field("name", &File::name));
}
inline auto json_form(json::For<Finishing>) { return json::struct_variant<Finishing>("StemsEvent::Finishing"); }
inline auto json_form(json::For<Zipping>) {
  return json::struct_variant<Zipping>("StemsEvent::Zipping", json::field("done", &Zipping::done),
                                       json::field("total", &Zipping::total));
}
}  // namespace stems_event

using StemsEvent = std::variant<stems_event::Started, stems_event::File, stems_event::Finishing, stems_event::Zipping>;

namespace stems_event {
inline auto json_form(json::For<StemsEvent>) {
  return json::internally_tagged<StemsEvent>("StemsEvent", "type", json::tag<Started>("started"),
                                             json::tag<File>("file"), json::tag<Finishing>("finishing"),
                                             json::tag<Zipping>("zipping"));
}
}  // namespace stems_event

}  // namespace vorn::progress
