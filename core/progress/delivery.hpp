#pragma once

// The progress messages of delivery checks (`delivery_check`, `given_spec_check`), tagged by `type`, and the tallies
// of a check's results. Batch and watch runs wrap these in messages of their own (core/batch/batch.hpp).

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "core/json/form.hpp"
#include "core/progress/channel.hpp"

namespace vorn::progress {

namespace check_event {
// After a file is checked, when `kFilesChecked` is due.
struct Reading {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};
// As a track's null test starts, `done` counting the tracks tested so far. After the null tests, if there were
// any, a last one with an empty `track` and `done` equal to `total`.
struct NullTest {
  std::string track;
  std::uint64_t done = 0;
  std::uint64_t total = 0;

  static NullTest finished(std::uint64_t total) { return NullTest{{}, total, total}; }
};

inline auto json_form(json::For<Reading>) {
  return json::struct_variant<Reading>("DeliveryCheckEvent::Reading", json::field("done", &Reading::done),
                                       json::field("total", &Reading::total));
}
inline auto json_form(json::For<NullTest>) {
  return json::struct_variant<NullTest>("DeliveryCheckEvent::NullTest", json::field("track", &NullTest::track),
                                        json::field("done", &NullTest::done), json::field("total", &NullTest::total));
}
}  // namespace check_event

using DeliveryCheckEvent = std::variant<check_event::Reading, check_event::NullTest>;

namespace check_event {
inline auto json_form(json::For<DeliveryCheckEvent>) {
  return json::internally_tagged<DeliveryCheckEvent>("DeliveryCheckEvent", "type", json::tag<Reading>("reading"),
                                                     json::tag<NullTest>("nullTest"));
}
}  // namespace check_event

// The five tallies of a check's rule results, as reports, batch items and receipts carry them. A fail counts in
// `fail` or in `fail_warning_only` by the severity of its rule; a record without `failWarningOnly` was written
// before there was one and reads as 0.
struct Counts {
  std::uint64_t pass = 0;
  std::uint64_t fail = 0;
  std::uint64_t warn = 0;
  std::uint64_t not_checked = 0;
  std::uint64_t fail_warning_only = 0;

  bool operator==(const Counts&) const = default;
};

inline auto json_form(json::For<Counts>) {
  return json::record<Counts>(
      "Counts", json::field("pass", &Counts::pass).as_usize(), json::field("fail", &Counts::fail).as_usize(),
      json::field("warn", &Counts::warn).as_usize(), json::field("notChecked", &Counts::not_checked).as_usize(),
      json::field("failWarningOnly", &Counts::fail_warning_only).as_usize().or_default());
}

// Where a running delivery check sends its progress.
using CheckEventSink = std::function<void(const DeliveryCheckEvent&)>;

// For `delivery_check` and `given_spec_check`: each event goes to the channel as it is.
CheckEventSink check_events_to(ProgressChannel channel);

}  // namespace vorn::progress
