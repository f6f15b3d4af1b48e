#include "core/samples.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(EarFromTags, FortyBytesOfTheChosenClasses) {
  std::vector<float> scores(527, 0.0f);
  scores[0] = 1.0f;      // speech: first byte
  scores[27] = 0.25f;    // singing: √0.25 = 0.5 → 127.5 → 128
  scores[137] = 2.0f;    // clamped to 1
  scores[161] = -1.0f;   // clamped to 0
  scores[520] = 0.0625f; // white noise, the last byte: √0.0625 × 255 = 63.75 → 64
  scores[1] = 1.0f;      // not a chosen class
  scores[162] = NAN;     // counts as nothing
  const auto ear = ear_from_tags(scores);
  ASSERT_EQ(ear.size(), 40u);
  EXPECT_EQ(ear[0], 255);
  EXPECT_EQ(ear[1], 128);
  EXPECT_EQ(ear[7], 255);
  EXPECT_EQ(ear[10], 0);
  EXPECT_EQ(ear[11], 0);
  EXPECT_EQ(ear[39], 64);
  int lit = 0;
  for (auto b : ear) lit += b != 0;
  EXPECT_EQ(lit, 4);
}

TEST(EarFromTags, TooFewScoresGiveNothing) {
  EXPECT_TRUE(ear_from_tags(std::vector<float>(520, 0.5f)).empty());
  EXPECT_EQ(ear_from_tags(std::vector<float>(521, 0.5f)).size(), 40u);
  EXPECT_TRUE(ear_from_tags({}).empty());
}

}  // namespace
}  // namespace vorn
