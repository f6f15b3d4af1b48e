#pragma once

// The audit entry of a track's details as the user confirmed them: which values were the program's suggestions,
// accepted as they were, and which the user typed, so that it can later be shown who chose each value.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/tags/tag_field.hpp"
#include "core/tags/tag_field_json.hpp"

namespace vorn::audit {

// Tag values per field, walked in field order.
using TagValues = std::map<metadata::TagField, std::vector<std::string>>;

// What the user confirmed on the track details panel.
struct Confirmation {
  std::string track;  // the track the details belong to, as the page names it
  std::string how;    // "acceptSure": the sure suggestions accepted in one step
  TagValues accepted;
  TagValues typed;

  bool operator==(const Confirmation&) const = default;
};

inline auto json_form(json::For<Confirmation>) {
  using C = Confirmation;
  return json::record<C>("Confirmation", json::field("track", &C::track).or_default(),
                         json::field("how", &C::how).or_default(), json::field("accepted", &C::accepted).or_default(),
                         json::field("typed", &C::typed).or_default());
}

// One line a field that holds values, in field order: "{display name}: {values joined by ", "} ({how})".
std::vector<std::string> tag_value_lines(const TagValues& values, std::string_view how);

struct TrackDetailsEntry {
  std::string summary;
  std::vector<std::string> details;

  bool operator==(const TrackDetailsEntry&) const = default;
};

// "Track details confirmed (Accept the sure ones): 3 of Vorn's suggestions accepted, 1 value of your own", with the
// accepted fields' lines before the typed ones'. Values are counted, not fields.
TrackDetailsEntry track_details_audit_entry(const Confirmation& confirmation);

}  // namespace vorn::audit
