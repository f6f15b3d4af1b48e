/*
 * Scales and prints the numbers the audiobook rules report: bytes become decimal megabytes, 2.8333
 * prints as "2.8" and 5 as "5", while a limit keeps the digits it needs.
 */
#include "core/check/book_texts.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/check/file_rules.hpp"

namespace vorn::delivery {

namespace {

constexpr double kWholeSlack = 0.000000001;

}  // namespace

double megabytes_of(std::uint64_t bytes) { return static_cast<double>(bytes) / 1'000'000.0; }

std::string whole_or_tenths(double value) {
  return std::abs(value - std::round(value)) <= kWholeSlack ? decimals(value, 0) : decimals(value, 1);
}

std::string limit_text(double limit) {
  if (limit == 0) return "0";  // never "-0"
  return fmt::format("{}", limit);
}

}  // namespace vorn::delivery
