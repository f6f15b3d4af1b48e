/*
 * Finds medians at four different costs: by a full sort, by selection, by a fixed exchange network
 * run on four positions at once, and by counting values against a limit. The full sort averages
 * the middle pair of an even count, while the others go by the upper of the two. The two bulk
 * functions take whole groups in a vector loop and leave the remainder to a scalar path that
 * decides the same way, so a result doesn't depend on which path produced it.
 */
#include "core/analysis/median.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <compare>
#include <cstdint>
#include <cstring>

namespace vorn::analysis {

float median(std::vector<float> values) {
  if (values.empty()) return 0.0f;
  // Plain < breaks the sort's ordering rule once a NaN is present; strong_order gives NaNs fixed
  // places beyond the infinities.
  std::ranges::sort(values, [](float a, float b) { return std::strong_order(a, b) < 0; });
  const std::size_t n = values.size();
  if (n % 2 == 1) return values[n / 2];
  return (values[n / 2 - 1] + values[n / 2]) / 2.0f;
}

float upper_median(std::span<float> values) {
  // Four values give index 2, the upper of the middle pair.
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

void upper_medians_of_nine(std::span<const float* const, 9> rows, std::span<float> out) {
  // Four positions go through the network side by side in one vector each, every exchange a lane-wise select of
  // the very comparison upper_median_of_nine makes.
  using Lanes [[gnu::vector_size(4 * sizeof(float))]] = float;
  constexpr std::size_t kLanes = sizeof(Lanes) / sizeof(float);
  const std::size_t n = out.size();
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    std::array<Lanes, 9> p;
    // memcpy asks no vector alignment of the rows; each row must hold at least out.size() floats.
    for (std::size_t t = 0; t < 9; ++t) std::memcpy(&p[t], rows[t] + i, sizeof(Lanes));
    median_of_nine_network([&p](std::size_t a, std::size_t b) {
      const Lanes x = p[a];
      const Lanes y = p[b];
      p[a] = x < y ? x : y;
      p[b] = x < y ? y : x;
    });
    std::memcpy(out.data() + i, &p[4], sizeof(Lanes));
  }
  for (; i < n; ++i) {
    std::array<float, 9> p;
    for (std::size_t t = 0; t < 9; ++t) p[t] = rows[t][i];
    out[i] = upper_median_of_nine(p);
  }
}

void keep_where_upper_median_at_most(std::span<const float> values, std::size_t reach, std::span<const float> limits,
                                     std::span<float> out) {
  assert(limits.size() == values.size() && out.size() == values.size());
  const std::size_t n = values.size();
  const auto keep_one = [&](std::size_t i) {
    const std::size_t first = i >= reach ? i - reach : 0;
    const std::size_t end = std::min(n, i + reach + 1);
    std::size_t at_most = 0;
    for (std::size_t w = first; w < end; ++w) at_most += values[w] <= limits[i] ? 1 : 0;
    // A window cut to 3 values needs 2 at or below the limit, one of 4 needs 3.
    out[i] = at_most >= (end - first) / 2 + 1 ? values[i] : 0.0f;
  };
  // Positions whose window is whole go a block at a time: one fixed-length, branch-free loop over the block per
  // window offset, which compiles to vector compares.
  constexpr std::size_t kBlock = 8;
  // With 20 values and a reach of 3 this is 17: the block loop covers 3 to 10, and keep_one does 0
  // to 2 and 11 to 19.
  const std::size_t whole_end = n >= reach ? n - reach : 0;
  std::size_t i = 0;
  for (; i < std::min(reach, n); ++i) keep_one(i);
  for (; i + kBlock <= whole_end; i += kBlock) {
    std::array<float, kBlock> limit{};
    std::array<std::uint32_t, kBlock> at_most{};
    for (std::size_t lane = 0; lane < kBlock; ++lane) limit[lane] = limits[i + lane];
    for (std::size_t w = i - reach; w <= i + reach; ++w) {
      const float* const window = values.data() + w;
      for (std::size_t lane = 0; lane < kBlock; ++lane) at_most[lane] += window[lane] <= limit[lane] ? 1u : 0u;
    }
    const std::uint32_t enough = static_cast<std::uint32_t>(reach + 1);  // of 2 × reach + 1
    for (std::size_t lane = 0; lane < kBlock; ++lane) {
      out[i + lane] = at_most[lane] >= enough ? values[i + lane] : 0.0f;
    }
  }
  for (; i < n; ++i) keep_one(i);
}

}  // namespace vorn::analysis
