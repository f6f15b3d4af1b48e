#pragma once

// The JSON form of a tag problem: {"field":"iswc","message":"…"}, the field first.

#include "core/json/json.hpp"
#include "core/metadata/tag_checks.hpp"
#include "core/tags/tag_field_json.hpp"

namespace vorn::metadata {

inline auto json_form(json::For<TagProblem>) {
  using P = TagProblem;
  return json::record<P>("TagProblem", json::field("field", &P::field), json::field("message", &P::message));
}

}  // namespace vorn::metadata
