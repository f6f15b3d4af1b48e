#pragma once

#include <string>

namespace vorn::json {

// Appends the shortest decimal text that reads back to the same value at the number's own width, always with
// a fraction or an exponent: 1.0, 0.1, 1e-7, 1.5e300. Plain decimals are used for magnitudes from 1e-5 (1e-6
// for float) up to 1e16 (1e13 for float), exponents outside. The value must be finite.
void append_shortest(std::string& out, double value);
void append_shortest(std::string& out, float value);

}  // namespace vorn::json
