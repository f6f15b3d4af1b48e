#pragma once

// How the audiobook rules read and print their numbers, so that a file's results and the book's judge and read
// alike.

#include <cstdint>
#include <string>

namespace vorn::delivery {

// Levels and times are judged on readings rounded to 0.1 dB or 0.01 s, so a hair of slack keeps a reading that
// equals its limit inside it; sizes are exact byte counts and get only the slack of the division.
inline constexpr double kBookSlack = 0.000001;
inline constexpr double kMegabyteSlack = 0.000000001;

// A byte count in decimal megabytes (1,000,000 bytes), as retailers set their caps.
double megabytes_of(std::uint64_t bytes);

// "120" or "170.0": a value within 0.000000001 of a whole number without a decimal, anything else to a tenth.
// For totals, measurements and limits worked out from the spec's own (minutes from seconds).
std::string whole_or_tenths(double value);

// A limit as the spec sets it: "-23", "-23.4", "0.25". Printed short so the expected text never reads as a value
// that fails it; a limit read from a spec file prints back as it was written.
std::string limit_text(double limit);

}  // namespace vorn::delivery
