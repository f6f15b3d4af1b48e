/*
 * Turns an instant and an offset in minutes into calendar text by integer arithmetic alone. The
 * three text functions share one path: the instant is shifted to local time, split into whole days
 * and seconds of the day, and the days become a year, month and day, which each function then
 * formats in its own way. The clock lookup, which finds the offset in force at an instant, depends
 * on the strict time order that `clock_offsets` checks as it builds the clock.
 */
#include "core/reports/dates.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "core/base/error.hpp"

namespace vorn::reports {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// Days from 0000-03-01, where the count below starts its years, to 1970-01-01.
constexpr std::int64_t kDaysFromMarch0 = 719468;
constexpr std::int64_t kDaysPerEra = 146097;  // 400 Gregorian years

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Civil {
  std::int64_t year = 0;
  unsigned month = 1;  // 1 to 12
  unsigned day = 1;    // 1 to 31
  unsigned hour = 0;
  unsigned minute = 0;
};

// Division in C++ truncates towards zero, which would put the last second of 1969 on day 0: -1 /
// 86400 is 0 with remainder -1, so one is taken off to give day -1. Exact multiples stay as they
// are.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The local instant; an offset that would carry it past the range of the count stops at its end.
std::int64_t local_instant(std::int64_t instant, std::int32_t offset_mins) {
  std::int64_t local = 0;
  // The product is taken in 64 bits, so only the sum can overflow, and the offset's sign tells at
  // which end.
  if (__builtin_add_overflow(instant, std::int64_t{60} * offset_mins, &local)) {
    return offset_mins > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return local;
}

// Days to a civil date by eras of 400 years, each counted from 1 March so that the leap day ends a year.
Civil civil(std::int64_t instant, std::int32_t offset_mins) {
  const std::int64_t local = local_instant(instant, offset_mins);
  const std::int64_t days = floor_div(local, kSecondsPerDay);
  // The remainder taken directly: days × seconds a day overflows at the ends of the range.
  const std::int64_t seconds_of_day = (local % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
  const std::int64_t z = days + kDaysFromMarch0;
  const std::int64_t era = floor_div(z, kDaysPerEra);
  const std::int64_t day_of_era = z - era * kDaysPerEra;
  // Takes out the leap days before dividing by 365. The last term keeps day 146096, the era's
  // final leap day, in year 399 instead of 400.
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March as 0; 153 is the days in five months from March. For 2023-11-14
  // `day_of_year` is 258, so `mp` is 8, the day 14 and the month 11.
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  Civil out;
  out.day = static_cast<unsigned>(day_of_year - (153 * mp + 2) / 5 + 1);
  out.month = static_cast<unsigned>(day_of_year < 306 ? mp + 3 : mp - 9);
  // January and February close a year that began in March, so their calendar year is one later.
  out.year = era * 400 + year_of_era + (out.month <= 2 ? 1 : 0);
  out.hour = static_cast<unsigned>(seconds_of_day / 3600);
  out.minute = static_cast<unsigned>(seconds_of_day % 3600 / 60);
  return out;
}

}  // namespace

std::string local_date_text(std::int64_t instant, std::int32_t offset_mins) {
  const Civil c = civil(instant, offset_mins);
  return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
}

std::string local_date_time_text(std::int64_t instant, std::int32_t offset_mins) {
  const Civil c = civil(instant, offset_mins);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute);
}

std::string long_date_time_text(std::int64_t instant, std::int32_t offset_mins) {
  const Civil c = civil(instant, offset_mins);
  return fmt::format("{} {} {}, {:02}:{:02}", c.day, kMonths.at(c.month - 1), c.year, c.hour, c.minute);
}

Result<void> check_offset_mins(std::int32_t offset_mins) {
  if (offset_mins >= -kMaxOffsetMins && offset_mins <= kMaxOffsetMins) return {};
  return std::unexpected(message_error(
      fmt::format("The time zone offset must be between {} and {} minutes (14 hours either side of UTC), not {}.",
                  -kMaxOffsetMins, kMaxOffsetMins, offset_mins)));
}

std::int32_t ClockOffsets::at(std::int64_t instant) const {
  // Finds the first change strictly after the instant, so a change already holds at its own
  // second.
  const auto after = std::ranges::upper_bound(changes, instant, {}, &std::pair<std::int64_t, std::int32_t>::first);
  return after == changes.begin() ? before : std::prev(after)->second;
}

Result<ClockOffsets> clock_offsets(std::int32_t before, std::vector<std::pair<std::int64_t, std::int32_t>> changes) {
  VORN_TRY(check_offset_mins(before));
  for (std::size_t i = 0; i < changes.size(); ++i) {
    VORN_TRY(check_offset_mins(changes[i].second));
    // Equal instants are refused too.
    if (i > 0 && changes[i].first <= changes[i - 1].first) {
      return std::unexpected(message_error("The clock's changes must be in time order."));
    }
  }
  ClockOffsets clock(before);
  clock.changes = std::move(changes);
  return clock;
}

}  // namespace vorn::reports
