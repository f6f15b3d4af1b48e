#pragma once

#include "core/json/json.hpp"
#include "core/review/gather.hpp"

namespace vorn::review {

// All four keys required; unknown keys are passed over, so a later program's additions don't stop a reuse.
inline auto json_form(json::For<Gathered>) {
  using G = Gathered;
  return json::record<G>("Gathered", json::field("from", &G::from), json::field("name", &G::name),
                         json::field("bytes", &G::bytes), json::field("modified", &G::modified));
}

}  // namespace vorn::review

VORN_JSON_EXTERN(read_text, std::vector<vorn::review::Gathered>);
