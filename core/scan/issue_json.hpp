#pragma once

// The JSON form of a file's problems and of its loudness.

#include "core/json/json.hpp"
#include "core/scan/issue.hpp"

namespace vorn::scan {

inline auto json_form(json::For<Severity>) {
  return json::enumeration(json::named(Severity::Info, "info"), json::named(Severity::Warning, "warning"),
                           json::named(Severity::Critical, "critical"));
}

inline auto json_form(json::For<Issue>) {
  return json::record<Issue>("Issue", json::field("code", &Issue::code), json::field("message", &Issue::message),
                             json::field("severity", &Issue::severity), json::field("measured", &Issue::measured));
}

// Both values absent is a record of its own ({"integratedLufs":null,"truePeakDbtp":null}), distinct from no record.
inline auto json_form(json::For<Loudness>) {
  return json::record<Loudness>("Loudness", json::field("integratedLufs", &Loudness::integrated_lufs),
                                json::field("truePeakDbtp", &Loudness::true_peak_dbtp));
}

}  // namespace vorn::scan
