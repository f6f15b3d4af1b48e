#pragma once

// The progress messages of learning a catalogue's own tags (`meta_learn_tags`). Unlike the other families they
// are told apart by `kind`, not `type`.

#include <cstdint>
#include <variant>

#include "core/json/form.hpp"

namespace vorn::progress {

namespace learn_event {
// First with `done` 0 and the number of files, then after each file listened to when `kFilesListenedTo` is due.
struct Listening {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};
// First with `done` 0 and the number of values to learn, then after each value learnt.
struct Learning {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

inline auto json_form(json::For<Listening>) {
  return json::struct_variant<Listening>("LearnEvent::Listening", json::field("done", &Listening::done),
                                         json::field("total", &Listening::total));
}
inline auto json_form(json::For<Learning>) {
  return json::struct_variant<Learning>("LearnEvent::Learning", json::field("done", &Learning::done),
                                        json::field("total", &Learning::total));
}
}  // namespace learn_event

using LearnEvent = std::variant<learn_event::Listening, learn_event::Learning>;

namespace learn_event {
inline auto json_form(json::For<LearnEvent>) {
  return json::internally_tagged<LearnEvent>("LearnEvent", "kind", json::tag<Listening>("listening"),
                                             json::tag<Learning>("learning"));
}
}  // namespace learn_event

}  // namespace vorn::progress
