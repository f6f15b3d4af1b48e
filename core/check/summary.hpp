#pragma once

// A finished check told in plain words: one headline for the whole delivery, then, for every file or track with
// something to say, a verdict and its findings (what is wrong, where, how to fix it, whether it stops the
// delivery). Made last in a check, after every result has its advice and the counts are final.

#include <cstdint>
#include <string>

#include "core/verdict/report.hpp"

namespace vorn::delivery {

// The plain summary of `report`, from its results in their order and its counts. Files and tracks that have
// something stopping the delivery come first, then those with warnings, then those with rules that couldn't be
// measured, each group by name regardless of letter case; inside each, findings in the same order of weight.
PlainSummary plain_summary(const DeliveryReport& report);

}  // namespace vorn::delivery
