#pragma once

// Upper medians for the chroma's harmonic mask: of n values, the one at position n / 2 in ascending order (the upper
// of the middle pair when n is even). The values must not be NaN. Each function here gives the very value a full
// selection (std::nth_element) would give; they differ only in what they cost.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace vorn::analysis {

// The median of any values: one value gives itself; otherwise the middle value, or the mean of the two middle
// values, in a total order (so a NaN can't upset it). 0 for none.
float median(std::vector<float> values);

// By selection; reorders `values`, which must not be empty.
float upper_median(std::span<float> values);

// The 19 exchanges of a network after which position 4 of nine holds their upper median; `order(a, b)` puts the
// lower of positions a and b at a and the higher at b.
template <class Exchange>
void median_of_nine_network(Exchange order) {
  order(1, 2), order(4, 5), order(7, 8);
  order(0, 1), order(3, 4), order(6, 7);
  order(1, 2), order(4, 5), order(7, 8);
  order(0, 3), order(5, 8), order(4, 7);
  order(3, 6), order(1, 4), order(2, 5);
  order(4, 7), order(4, 2), order(6, 4);
  order(4, 2);
}

// Of exactly nine values, through the fixed exchange network of 19 min/max pairs: no branches and no stores, so that
// a loop over many nines compiles to straight-line code.
inline float upper_median_of_nine(std::array<float, 9> p) {
  median_of_nine_network([&p](std::size_t a, std::size_t b) {
    const float low = p[a] < p[b] ? p[a] : p[b];
    const float high = p[a] < p[b] ? p[b] : p[a];
    p[a] = low;
    p[b] = high;
  });
  return p[4];
}

// out[i] = upper_median_of_nine of rows[0][i] … rows[8][i] for every i of `out`, several positions at a time.
void upper_medians_of_nine(std::span<const float* const, 9> rows, std::span<float> out);

// out[i] = values[i] where the upper median of values[i − reach .. i + reach], the window cut short at either end
// of `values`, is at most limits[i], else 0, found without working out any median. The upper median of n values
// is at most L exactly when at least n / 2 + 1 of them are, so counting the values at most L decides it. `limits`
// and `out` must be as long as `values`.
void keep_where_upper_median_at_most(std::span<const float> values, std::size_t reach, std::span<const float> limits,
                                     std::span<float> out);

}  // namespace vorn::analysis
