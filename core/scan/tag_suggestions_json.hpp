/*
 * Describes TagSuggestion to the JSON layer as a record of its four fields, tying each key to the
 * struct member that holds its value.
 */
#pragma once

#include "core/json/json.hpp"
#include "core/lexicon/labels_json.hpp"
#include "core/scan/tag_suggestions.hpp"
#include "core/tags/tag_field_json.hpp"

namespace vorn::scan {

inline auto json_form(json::For<TagSuggestion>) {
  using S = TagSuggestion;
  return json::record<S>("TagSuggestion", json::field("field", &S::field), json::field("value", &S::value),
                         json::field("confidence", &S::confidence), json::field("reason", &S::reason));
}

}  // namespace vorn::scan
