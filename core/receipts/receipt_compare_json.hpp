#pragma once

// The JSON form of a delivery compared with its receipt, the answer of `receipt_compare`: keys in the order
// declared here, an absent size written as null.

#include "core/json/json.hpp"
#include "core/receipts/receipt_compare.hpp"

namespace vorn::delivery {

inline auto json_form(json::For<DeliveryChangeKind>) {
  using K = DeliveryChangeKind;
  return json::enumeration(json::named(K::Added, "added"), json::named(K::Missing, "missing"),
                           json::named(K::Different, "different"));
}

inline auto json_form(json::For<DeliveryChange>) {
  using C = DeliveryChange;
  return json::record<C>("DeliveryChange", json::field("path", &C::path), json::field("change", &C::change),
                         json::field("bytesThen", &C::bytes_then), json::field("bytesNow", &C::bytes_now),
                         json::field("line", &C::line));
}

inline auto json_form(json::For<ReceiptComparison>) {
  using R = ReceiptComparison;
  return json::record<R>("ReceiptComparison", json::field("unchanged", &R::unchanged).as_usize(),
                         json::field("changes", &R::changes), json::field("headline", &R::headline));
}

}  // namespace vorn::delivery

VORN_JSON_EXTERN(write_compact, vorn::delivery::ReceiptComparison);
