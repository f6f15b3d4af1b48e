#pragma once

// How the audiobook rules print their numbers, so that a file's results and the book's read alike.

#include <string>

namespace vorn::delivery {

// "120" or "170.0": a value within 0.000000001 of a whole number without a decimal, anything else to a tenth.
// For totals, measurements and limits worked out from the spec's own (minutes from seconds).
std::string whole_or_tenths(double value);

// A limit as the spec sets it: "-23", "-23.4", "0.25". Printed short so the expected text never reads as a value
// that fails it; a limit read from a spec file prints back as it was written.
std::string limit_text(double limit);

}  // namespace vorn::delivery
