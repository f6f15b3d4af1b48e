#pragma once

// The JSON form of a branding as it crosses the command interface and studio profiles. Only `logo` and `accent`
// take null; every key but `name` may be left out, and the array form may end after any value from `name` on (the
// logo's after `data`), the rest taking the values of missing keys.

#include "core/json/json.hpp"
#include "core/reports/branding.hpp"

namespace vorn::reports {

inline auto json_form(json::For<Logo>) {
  return json::record<Logo>("Logo", json::field("mime", &Logo::mime), json::field("data", &Logo::data),
                            json::field("fileName", &Logo::file_name).or_default());
}

inline auto json_form(json::For<Branding>) {
  using B = Branding;
  return json::record<B>("Branding", json::field("name", &B::name), json::field("logo", &B::logo).or_default(),
                         json::field("accent", &B::accent).or_default(), json::field("title", &B::title).or_default(),
                         json::field("intro", &B::intro).or_default(), json::field("footer", &B::footer).or_default(),
                         json::field("contact", &B::contact).or_default(),
                         json::field("creditVorn", &B::credit_vorn).or_value(true));
}

}  // namespace vorn::reports
