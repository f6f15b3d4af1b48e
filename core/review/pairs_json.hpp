/*
 * Ties the fields of a mono pair to JSON keys spelled like the members; renaming a key here
 * changes the format that readers of the document see.
 */
#pragma once

// The JSON form of left/right mono pairs.

#include "core/json/json.hpp"
#include "core/lexicon/labels_json.hpp"
#include "core/review/pairs.hpp"

namespace vorn::review {

inline auto json_form(json::For<MonoPair>) {
  using P = MonoPair;
  return json::record<P>("MonoPair", json::field("left", &P::left), json::field("right", &P::right),
                         json::field("name", &P::name), json::field("confidence", &P::confidence),
                         json::field("reason", &P::reason));
}

}  // namespace vorn::review
