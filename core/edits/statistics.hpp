#pragma once

// The few statistics the cutdown search and its join checks rank things by: where a value falls among the values of
// a track, the middle of a handful of bar lengths, and the problem that stopped the most edits.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace vorn::edits {

// IEEE 754 totalOrder as a "less" for sorts: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN, so every sort that
// ranks scores or lengths has one answer whatever the values.
[[nodiscard]] bool total_order_less(double a, double b);

// The share of `sorted` (ascending) strictly below `x`, by bisection; 0 for an empty list.
[[nodiscard]] double percentile_rank(std::span<const double> sorted, double x);

// The middle of `values` in IEEE total order: the middle value of an odd count, the mean of the two middle ones of an
// even count, 0 for none.
[[nodiscard]] double median(std::span<const double> values);

// The word of `order` (the words in the order they were first counted) with the highest count in `tally`; ties go
// to the word counted first; empty when `order` is.
[[nodiscard]] std::string most_often(const std::map<std::string, std::uint64_t>& tally,
                                     std::span<const std::string> order);

}  // namespace vorn::edits
