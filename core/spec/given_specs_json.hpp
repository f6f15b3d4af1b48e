#pragma once

// The JSON form of the news about a given spec: {"newer": gap}, {"olderThan": revision} or {}.

#include "core/json/json.hpp"
#include "core/spec/given_specs.hpp"
#include "core/spec/spec_json.hpp"

namespace vorn::delivery {

inline auto json_form(json::For<GivenSpecNews>) {
  using N = GivenSpecNews;
  return json::record<N>("GivenSpecNews", json::field("newer", &N::newer).or_default().left_out_when_absent(),
                         json::field("olderThan", &N::older_than).or_default().left_out_when_absent());
}

}  // namespace vorn::delivery
