#pragma once

// Fixture files damaged on purpose, for readers that must fail part-way through rather than at the start.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace vorn::test {

// The ALAC fixture with a stretch of its audio, from `from` to `to` (shares of the audio box), overwritten by 0x40
// bytes: a frame that starts there opens with an element type the decoder refuses rather than skips as damaged.
inline std::filesystem::path alac_overwritten(const TempDir& dir, double from, double to) {
  std::string bytes = slurp(fixture_dir() / "m4a_alac16.m4a");
  const std::size_t box = bytes.find("mdat");
  EXPECT_NE(box, std::string::npos);
  if (box == std::string::npos || box < 4) return {};
  const auto size = static_cast<std::size_t>(
      static_cast<unsigned char>(bytes[box - 4]) << 24 | static_cast<unsigned char>(bytes[box - 3]) << 16 |
      static_cast<unsigned char>(bytes[box - 2]) << 8 | static_cast<unsigned char>(bytes[box - 1]));
  const std::size_t audio = std::min(size, bytes.size() - (box - 4)) - 8;
  const auto at = [&](double share) { return static_cast<std::size_t>(static_cast<double>(audio) * share); };
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(box + 4 + at(from)), at(to) - at(from), '\x40');
  return dir.write("failing.m4a", bytes);
}

// Refused from a third of the audio to its end, so decoding fails part-way through.
inline std::filesystem::path alac_failing_part_way(const TempDir& dir) { return alac_overwritten(dir, 1.0 / 3, 1.0); }

}  // namespace vorn::test
