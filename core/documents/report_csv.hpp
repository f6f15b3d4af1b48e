#pragma once

// The check report as one CSV text, for a spreadsheet: a line per rule result in report order, then the spec with
// the counts in words, where the spec came from and the headline. Lines end with a line feed alone; UTF-8 without
// a byte-order mark. Pure: the same report always gives the same text.

#include <string>

#include "core/verdict/report.hpp"

namespace vorn::delivery {

std::string report_csv(const DeliveryReport& report);

}  // namespace vorn::delivery
