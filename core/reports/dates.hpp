#pragma once

// Instants as the calendar text people read. An instant is whole seconds since 1970-01-01 00:00 UTC; the back end
// never asks the system for a time zone: the page sends its offset from UTC in minutes, east positive (60 for
// UTC+1, -300 for UTC-5), and local time is the instant plus sixty times that offset. The calendar is the
// proleptic Gregorian one for every instant, before 1970 and after 9999 alike.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/base/result.hpp"

namespace vorn::reports {

// The furthest any clock is from UTC, in minutes either way: 14 hours (UTC+14 is the earliest time zone, UTC-12
// the latest). An offset beyond it is no clock's, and would move dates and the names made from them by years.
inline constexpr std::int32_t kMaxOffsetMins = 14 * 60;

// Refuses an offset from UTC beyond `kMaxOffsetMins` either way with a sentence naming it.
Result<void> check_offset_mins(std::int32_t offset_mins);

// The user's clock over the years, for text that dates instants months apart (an audit trail): its offset before the
// first change, then each change's from its instant on, as a clock that moves for summer time does twice a year.
// The page reads them off its own clock. Made from one offset, it holds that offset for every instant.
struct ClockOffsets {
  // One offset for every instant; not explicit, since one offset is a clock that never changes.
  ClockOffsets(std::int32_t fixed = 0) : before(fixed) {}

  std::int32_t before;
  std::vector<std::pair<std::int64_t, std::int32_t>> changes;  // (instant, offset from it on), earliest first

  std::int32_t at(std::int64_t instant) const;
};

// The clock `before` and `changes` describe, or a sentence when an offset is beyond `kMaxOffsetMins` or the changes
// are out of order.
Result<ClockOffsets> clock_offsets(std::int32_t before, std::vector<std::pair<std::int64_t, std::int32_t>> changes);

// "2023-11-14": the year at least four digits (zeros after a minus sign: "-001"), month and day two.
std::string local_date_text(std::int64_t instant, std::int32_t offset_mins);

// "2023-11-14 22:13": the date as above, then the hour and minute, two digits each; seconds are dropped.
std::string local_date_time_text(std::int64_t instant, std::int32_t offset_mins);

// "14 Nov 2023, 22:13": the day and year without padding, the month's three-letter English name.
std::string long_date_time_text(std::int64_t instant, std::int32_t offset_mins);

}  // namespace vorn::reports
