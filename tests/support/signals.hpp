#pragma once

#include <vector>

namespace vorn::test {

// Two mono signals of one length as one interleaved stereo signal.
inline std::vector<float> interleave(const std::vector<float>& left, const std::vector<float>& right) {
  std::vector<float> s;
  s.reserve(2 * left.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    s.push_back(left[i]);
    s.push_back(right[i]);
  }
  return s;
}

}  // namespace vorn::test
