#include "core/analysis/median.hpp"

#include <algorithm>
#include <cassert>

namespace vorn::analysis {

float upper_median(std::span<float> values) {
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

void sliding_upper_medians(std::span<const float> values, std::size_t reach, std::span<float> out,
                           std::vector<float>& window) {
  assert(out.size() == values.size());
  const std::size_t n = values.size();
  window.clear();
  std::size_t begin = 0;  // the window holds values[begin, end), sorted
  std::size_t end = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (const std::size_t last = std::min(n, i + reach + 1); end < last; ++end) {
      const float v = values[end];
      window.insert(std::upper_bound(window.begin(), window.end(), v), v);
    }
    for (const std::size_t first = i >= reach ? i - reach : 0; begin < first; ++begin) {
      // Any element equal to the leaving one will do: equal values are interchangeable for the median.
      window.erase(std::lower_bound(window.begin(), window.end(), values[begin]));
    }
    out[i] = window[window.size() / 2];
  }
}

}  // namespace vorn::analysis
