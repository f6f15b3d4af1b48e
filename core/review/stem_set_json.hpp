/*
 * Each type gets a `json_form` overload picked by its `json::For` tag, and the record forms tie a
 * key to a member pointer, so a review's nested values are written through their own types' forms.
 */
#pragma once

// The JSON form of a stem-set review, as `review_session` answers it; brings the forms of every record it holds.

#include "core/json/json.hpp"
#include "core/review/groups_json.hpp"
#include "core/review/pairs_json.hpp"
#include "core/review/session_facts_json.hpp"
#include "core/review/stem_set.hpp"
#include "core/scan/issue_json.hpp"

namespace vorn::review {

// An area is named by word, not by its number 0 or 1, so renumbering the enum leaves the JSON
// unchanged.
inline auto json_form(json::For<FindingArea>) {
  return json::enumeration(json::named(FindingArea::Check, "check"), json::named(FindingArea::Clean, "clean"));
}

inline auto json_form(json::For<Finding>) {
  using F = Finding;
  // `assetId` is the one key spelled differently from its member; renaming a member needn't change
  // its key.
  return json::record<F>("Finding", json::field("assetId", &F::asset_id), json::field("code", &F::code),
                         json::field("area", &F::area), json::field("severity", &F::severity),
                         json::field("measured", &F::measured), json::field("message", &F::message));
}

inline auto json_form(json::For<SessionReview>) {
  using R = SessionReview;
  return json::record<R>("SessionReview", json::field("groups", &R::groups), json::field("findings", &R::findings),
                         json::field("session", &R::session), json::field("pairs", &R::pairs));
}

}  // namespace vorn::review
