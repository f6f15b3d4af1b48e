#pragma once

// The progress messages of delivery checks (`delivery_check`, `given_spec_check`) and of batch and watch runs
// (`batch_run`, `watch_tick`), both tagged by `type`, with the batch item a finished delivery carries.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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

enum class BatchVerdict : std::uint8_t { Passed, Failed, Error };

inline auto json_form(json::For<BatchVerdict>) {
  return json::enumeration(json::named(BatchVerdict::Passed, "passed"), json::named(BatchVerdict::Failed, "failed"),
                           json::named(BatchVerdict::Error, "error"));
}

// One delivery's result in a batch or watch run. The intake summary of a delivery compared with its receipt is
// not held here yet; without it the `intake` key is left out, as for a delivery that had none.
struct BatchItem {
  std::filesystem::path folder;
  std::string name;
  BatchVerdict outcome = BatchVerdict::Error;
  std::string verdict;
  Counts counts;
  std::uint64_t files = 0;
  std::optional<std::string> error;
  std::vector<std::filesystem::path> reports;
  std::int64_t checked_unix = 0;
};

inline auto json_form(json::For<BatchItem>) {
  return json::record<BatchItem>("BatchItem", json::field("folder", &BatchItem::folder),
                                 json::field("name", &BatchItem::name), json::field("outcome", &BatchItem::outcome),
                                 json::field("verdict", &BatchItem::verdict), json::field("counts", &BatchItem::counts),
                                 json::field("files", &BatchItem::files), json::field("error", &BatchItem::error),
                                 json::field("reports", &BatchItem::reports),
                                 json::field("checkedUnix", &BatchItem::checked_unix));
}

namespace batch_event {
// Before a delivery folder is checked: its place among the folders from 0, their number and its name.
struct Delivery {
  std::uint64_t index = 0;
  std::uint64_t total = 0;
  std::string name;
};
// The delivery's own check progress, forwarded under the same thinning.
struct Check {
  DeliveryCheckEvent event;
};
// When the delivery is finished.
struct Done {
  std::uint64_t index = 0;
  BatchItem item;
};

inline auto json_form(json::For<Delivery>) {
  return json::struct_variant<Delivery>("BatchEvent::Delivery", json::field("index", &Delivery::index),
                                        json::field("total", &Delivery::total), json::field("name", &Delivery::name));
}
inline auto json_form(json::For<Check>) {
  return json::struct_variant<Check>("BatchEvent::Check", json::field("event", &Check::event));
}
inline auto json_form(json::For<Done>) {
  return json::struct_variant<Done>("BatchEvent::Done", json::field("index", &Done::index),
                                    json::field("item", &Done::item));
}
}  // namespace batch_event

using BatchEvent = std::variant<batch_event::Delivery, batch_event::Check, batch_event::Done>;

namespace batch_event {
inline auto json_form(json::For<BatchEvent>) {
  return json::internally_tagged<BatchEvent>("BatchEvent", "type", json::tag<Delivery>("delivery"),
                                             json::tag<Check>("check"), json::tag<Done>("done"));
}
}  // namespace batch_event

// Where a running delivery check sends its progress.
using CheckEventSink = std::function<void(const DeliveryCheckEvent&)>;

// For `delivery_check` and `given_spec_check`: each event goes to the channel as it is.
CheckEventSink check_events_to(ProgressChannel channel);

// For `batch_run` and `watch_tick`: each event goes to the batch channel wrapped as a `check` message.
CheckEventSink check_events_to_batch(ProgressChannel channel);

}  // namespace vorn::progress
