#pragma once

// The compact JSON of the learnt tag model, as the page gets it and "own-tags.json" keeps it. A float that isn't
// finite is written as null and read back as not-a-number, so every model written reads back.

#include "core/analysis/own_tags.hpp"
#include "core/json/json.hpp"
#include "core/tags/tag_field_json.hpp"

namespace vorn::analysis {

inline auto json_form(json::For<TagLayer>) {
  using L = TagLayer;
  return json::record<L>("TagLayer", json::field("field", &L::field), json::field("value", &L::value),
                         json::field("examples", &L::examples), json::field("others", &L::others),
                         json::field("heldOutRight", &L::held_out_right).null_when_not_measured(),
                         json::field("heldOutFound", &L::held_out_found).null_when_not_measured(),
                         json::field("threshold", &L::threshold).null_when_not_measured(),
                         json::field("sure", &L::sure), json::field("used", &L::used),
                         json::field("whyNot", &L::why_not), json::field("w", &L::w).null_when_not_measured(),
                         json::field("b", &L::b).null_when_not_measured());
}

inline auto json_form(json::For<OwnTags>) {
  using O = OwnTags;
  return json::record<O>(
      "OwnTags", json::field("format", &O::format), json::field("learntAtUnix", &O::learnt_at_unix),
      json::field("folder", &O::folder), json::field("files", &O::files), json::field("corrections", &O::corrections),
      json::field("mean", &O::mean).null_when_not_measured(), json::field("scale", &O::scale).null_when_not_measured(),
      json::field("tags", &O::tags), json::field("ear", &O::ear).or_default().left_out_when_empty());
}

}  // namespace vorn::analysis

VORN_JSON_EXTERN(write_compact, vorn::analysis::OwnTags);
VORN_JSON_EXTERN(read_text, vorn::analysis::OwnTags);
