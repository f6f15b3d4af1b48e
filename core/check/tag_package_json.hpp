#pragma once

// The JSON form of a package request as the page sends it.

#include "core/check/tag_package.hpp"
#include "core/json/json.hpp"
#include "core/metadata/apply_json.hpp"
#include "core/metadata/csv_json.hpp"
#include "core/metadata/presets_json.hpp"

namespace vorn::delivery {

inline auto json_form(json::For<PackageRequest>) {
  using R = PackageRequest;
  return json::record<R>("PackageRequest", json::field("items", &R::items), json::field("destination", &R::destination),
                         json::field("preset", &R::preset), json::field("rights", &R::rights).or_default(),
                         json::field("columns", &R::columns), json::field("template", &R::sheet));
}

}  // namespace vorn::delivery
