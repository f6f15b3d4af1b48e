#pragma once

// The JSON form of a given spec as the screen for checking against it reads it: every key always written, the news
// as an object holding only what applies.

#include "core/json/json.hpp"
#include "core/spec/given_specs_json.hpp"
#include "core/spec/spec_json.hpp"
#include "core/spec/spec_sharing.hpp"

namespace vorn::delivery {

inline auto json_form(json::For<GivenSpec>) {
  using G = GivenSpec;
  return json::record<G>("GivenSpec", json::field("spec", &G::spec), json::field("origin", &G::origin),
                         json::field("rules", &G::rules), json::field("cautions", &G::cautions),
                         json::field("news", &G::news));
}

}  // namespace vorn::delivery
