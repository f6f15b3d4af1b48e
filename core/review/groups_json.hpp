/*
 * Ties review groups to the JSON layer by spelling out the text for each group kind and the key
 * for each field of a group.
 */
#pragma once

// The JSON form of review groups.

#include "core/json/json.hpp"
#include "core/lexicon/labels_json.hpp"
#include "core/review/groups.hpp"

namespace vorn::review {

inline auto json_form(json::For<GroupKind>) {
  return json::enumeration(json::named(GroupKind::Exact, "exact"), json::named(GroupKind::SameAudio, "sameAudio"),
                           json::named(GroupKind::Versions, "versions"), json::named(GroupKind::Similar, "similar"));
}

// Fields are bound by member pointer, so renaming a member leaves its JSON key unchanged.
inline auto json_form(json::For<ReviewGroup>) {
  using G = ReviewGroup;
  return json::record<G>("ReviewGroup", json::field("id", &G::id), json::field("kind", &G::kind),
                         json::field("members", &G::members), json::field("keeper", &G::keeper),
                         json::field("reason", &G::reason), json::field("confidence", &G::confidence));
}

}  // namespace vorn::review
