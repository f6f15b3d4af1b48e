/*
 * Checks how an instant, in seconds since 1970 UTC, and an offset in minutes become date texts,
 * and which offsets are accepted. The offset is added to the instant before the calendar date is
 * worked out. The later tests cover the 14-hour limit and a clock whose offset changes over time,
 * which applies that same limit to each offset it is given.
 */
#include "core/reports/dates.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace vorn::reports {
namespace {

// Seconds are dropped by rounding down, not towards zero, so -1 falls in the last minute of 1969.
// With 1700000000, which is 22:13:20 UTC on 14 November, 330 minutes lead to 03:43 the next day.
// Years are padded to four characters with the minus sign counted, hence "-001"; the long form
// doesn't pad.
TEST(DateTexts, FollowTheCalendarAndTheOffset) {
  const struct {
    std::int64_t instant;
    std::int32_t offset;
    const char* date_time;
    const char* date;
    const char* long_text;
  } cases[] = {
      {0, 0, "1970-01-01 00:00", "1970-01-01", "1 Jan 1970, 00:00"},
      {-1, 0, "1969-12-31 23:59", "1969-12-31", "31 Dec 1969, 23:59"},
      {0, -1, "1969-12-31 23:59", "1969-12-31", "31 Dec 1969, 23:59"},
      {59, 0, "1970-01-01 00:00", "1970-01-01", "1 Jan 1970, 00:00"},
      {951782400, 0, "2000-02-29 00:00", "2000-02-29", "29 Feb 2000, 00:00"},
      {1700000000, 330, "2023-11-15 03:43", "2023-11-15", "15 Nov 2023, 03:43"},
      {1700000000, -480, "2023-11-14 14:13", "2023-11-14", "14 Nov 2023, 14:13"},
      {4102444800, 0, "2100-01-01 00:00", "2100-01-01", "1 Jan 2100, 00:00"},
      {-62167219200, 0, "0000-01-01 00:00", "0000-01-01", "1 Jan 0, 00:00"},
      {-62167219201, 0, "-001-12-31 23:59", "-001-12-31", "31 Dec -1, 23:59"},
      {253402300800, 0, "10000-01-01 00:00", "10000-01-01", "1 Jan 10000, 00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local_date_time_text(c.instant, c.offset), c.date_time) << c.instant << " " << c.offset;
    EXPECT_EQ(local_date_text(c.instant, c.offset), c.date) << c.instant << " " << c.offset;
    EXPECT_EQ(long_date_time_text(c.instant, c.offset), c.long_text) << c.instant << " " << c.offset;
  }
}

// Adding the offset at either end would overflow 64 bits. The result has to stay at that end, so
// the date equals the one for offset 0; a wrapped sum would flip the sign of the year.
TEST(DateTexts, TheEndsOfTheRangeGiveADateRatherThanWrapping) {
  constexpr auto kLatest = std::numeric_limits<std::int64_t>::max();
  constexpr auto kEarliest = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(local_date_text(kLatest, std::numeric_limits<std::int32_t>::max()), local_date_text(kLatest, 0));
  EXPECT_EQ(local_date_text(kEarliest, std::numeric_limits<std::int32_t>::min()), local_date_text(kEarliest, 0));
  EXPECT_FALSE(local_date_text(kLatest, 0).starts_with('-'));
  EXPECT_TRUE(local_date_text(kEarliest, 0).starts_with('-'));
}

// Both limits are included, and an offset needn't be a whole or half hour: 345 is 5 h 45 min.
TEST(OffsetMins, OnlyOffsetsWithinFourteenHoursOfUtcAreTaken) {
  const struct {
    std::int32_t offset;
    bool taken;
  } cases[] = {
      {0, true},
      {840, true},
      {-840, true},
      {-720, true},
      {345, true},
      {841, false},
      {-841, false},
      {1440, false},
      {std::numeric_limits<std::int32_t>::max(), false},
      {std::numeric_limits<std::int32_t>::min(), false},
  };
  for (const auto& c : cases) {
    const auto checked = check_offset_mins(c.offset);
    EXPECT_EQ(checked.has_value(), c.taken) << c.offset;
    // The error exists just for refused offsets, and its message must repeat the offset given,
    // sign included.
    if (!checked) {
      EXPECT_EQ(core_error_message(checked.error()),
                "The time zone offset must be between -840 and 840 minutes (14 hours either side of UTC), not " +
                    std::to_string(c.offset) + ".");
    }
  }
}

// A clock that moves for summer time: each instant takes the offset of the last change at or before it, and the
// offset before the first change before it.
TEST(ClockOffsets, EachInstantTakesTheOffsetInForceThen) {
  const auto clock = clock_offsets(60, {{1000, 120}, {2000, 60}});
  // Stops the test here on failure, because the loop below reads through the result.
  ASSERT_TRUE(clock);
  const std::pair<std::int64_t, std::int32_t> cases[] = {
      {-5, 60}, {999, 60}, {1000, 120}, {1999, 120}, {2000, 60}, {std::numeric_limits<std::int64_t>::max(), 60}};
  for (const auto& [instant, offset] : cases) EXPECT_EQ(clock->at(instant), offset) << instant;
  EXPECT_EQ(ClockOffsets(-300).at(0), -300);
  // Two changes at one instant are refused, since either offset could then apply.
  EXPECT_FALSE(clock_offsets(60, {{1000, 120}, {1000, 60}}));
  // 15 hours is 900 minutes, past the limit of 840. It is refused in a change and, on the next
  // line, as the starting offset with no changes at all.
  EXPECT_FALSE(clock_offsets(60, {{1000, 15 * 60}}));
  EXPECT_FALSE(clock_offsets(-15 * 60, {}));
}

}  // namespace
}  // namespace vorn::reports
