/*
 * Ties the fields of CrashRecord and ReportSettings to their JSON keys, so the JSON layer can turn
 * both to text and back.
 */
#pragma once

#include "core/crash/records.hpp"
#include "core/json/json.hpp"

namespace vorn::crash {

inline auto json_form(json::For<CrashRecord>) {
  using C = CrashRecord;
  // Only "unexpectedExit" has a fallback: a record without it reads as false.
  return json::record<C>("CrashRecord", json::field("when", &C::when), json::field("app", &C::app),
                         json::field("message", &C::message), json::field("where", &C::where),
                         json::field("unexpectedExit", &C::unexpected_exit).or_value(false));
}

inline auto json_form(json::For<ReportSettings>) {
  return json::record<ReportSettings>("ReportSettings",
                                      json::field("sendCrashReports", &ReportSettings::send_crash_reports));
}

}  // namespace vorn::crash
