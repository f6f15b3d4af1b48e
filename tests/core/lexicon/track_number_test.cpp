/*
 * Compares the whole string that numbered_name returns for a name, a place and a digit width.
 */
#include "core/lexicon/track_number.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::lexicon {
namespace {

// A number in front is dropped when a leading zero or a following sign marks it as a track number,
// so "01 Kick" and "7 - Bass" lose theirs but "3 Doors" doesn't. It stays when no title would
// remain, as in "01". The width is padded with zeros: 7 in three digits gives 007.
TEST(NumberedName, ANumberAlreadyInFrontGivesWayToThePlaceAndTitleDigitsStay) {
  struct Case {
    std::string name;
    std::uint64_t place;
    int digits;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Kick", 1, 2, "01 Kick"},
      {"01 Kick", 1, 2, "01 Kick"},
      {"01 Kick", 3, 2, "03 Kick"},
      {"01 Kick", 7, 3, "007 Kick"},
      {"001 Kick", 12, 2, "12 Kick"},
      {"1. Kick", 1, 2, "01 Kick"},
      {"7 - Bass", 2, 2, "02 Bass"},
      {"12_Snare", 12, 2, "12 Snare"},
      {"3) Hats", 3, 2, "03 Hats"},
      {"05 - 808", 5, 2, "05 808"},
      // Digits that belong to the name.
      {"808 Kick", 4, 2, "04 808 Kick"},
      {"3 Doors", 1, 2, "01 3 Doors"},
      {"2024 Tour", 1, 2, "01 2024 Tour"},
      {"1.5 Mix", 1, 2, "01 1.5 Mix"},
      {"01Kick", 1, 2, "01 01Kick"},
      {"01", 2, 2, "02 01"},
      {"01 - ", 2, 2, "02 01 - "},
      {"", 1, 2, "01 "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numbered_name(c.name, c.place, c.digits), c.expected) << '"' << c.name << "\" at " << c.place;
  }
}

}  // namespace
}  // namespace vorn::lexicon
