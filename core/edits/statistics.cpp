/*
 * Order statistics that give one defined answer for empty and tied input, and in the sorted ones
 * for NaN and signed zeros too.
 */
#include "core/edits/statistics.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace vorn::edits {
bool total_order_less(double a, double b) {
  const auto key = [](double v) {
    // Read as integers, negative doubles order backwards, so their lower 63 bits are flipped: -0
    // becomes -1, just below +0 at 0.
    auto bits = std::bit_cast<std::int64_t>(v);
    return bits < 0 ? bits ^ 0x7fffffffffffffff : bits;
  };
  return key(a) < key(b);
}

double percentile_rank(std::span<const double> sorted, double x) {
  if (sorted.empty()) return 0.0;
  // Equal values don't count as below: for {1, 2, 2, 4} and x = 2 the result is 1/4.
  const auto below = std::lower_bound(sorted.begin(), sorted.end(), x) - sorted.begin();
  return static_cast<double>(below) / static_cast<double>(sorted.size());
}

double median(std::span<const double> values) {
  if (values.empty()) return 0.0;
  std::vector<double> copy(values.begin(), values.end());
  std::sort(copy.begin(), copy.end(), total_order_less);
  const std::size_t mid = copy.size() / 2;
  return copy.size() % 2 == 1 ? copy[mid] : (copy[mid - 1] + copy[mid]) / 2.0;
}

std::string most_often(const std::map<std::string, std::uint64_t>& tally, std::span<const std::string> order) {
  const std::string* best = nullptr;
  std::uint64_t most = 0;
  for (const std::string& word : order) {
    const auto it = tally.find(word);
    const std::uint64_t count = it == tally.end() ? 0 : it->second;
    // Strictly greater, so a tie keeps the earlier word.
    if (best == nullptr || count > most) {
      best = &word;
      most = count;
    }
  }
  return best == nullptr ? std::string() : *best;
}

}  // namespace vorn::edits
