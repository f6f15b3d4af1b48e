/*
 * Checks how a list of class scores is packed into 40 bytes, and how words in a sample's name
 * decide its class and whether it is a one-shot. The functions are called with plain values and
 * share no state, so the tests can run in any order.
 */
#include "core/analysis/samples.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::analysis {
namespace {

TEST(EarFromTags, FortyBytesOfTheChosenClasses) {
  std::vector<float> scores(527, 0.0f);
  scores[0] = 1.0f;       // speech: first byte
  scores[27] = 0.25f;     // singing: √0.25 = 0.5 → 127.5 → 128
  scores[137] = 2.0f;     // clamped to 1
  scores[161] = -1.0f;    // clamped to 0
  scores[520] = 0.0625f;  // white noise, the last byte: √0.0625 × 255 = 63.75 → 64
  scores[1] = 1.0f;       // not a chosen class
  scores[162] = NAN;      // counts as nothing
  const auto ear = ear_from_tags(scores);
  ASSERT_EQ(ear.size(), 40u);
  EXPECT_EQ(ear[0], 255);
  EXPECT_EQ(ear[1], 128);
  EXPECT_EQ(ear[7], 255);
  EXPECT_EQ(ear[10], 0);
  EXPECT_EQ(ear[11], 0);
  EXPECT_EQ(ear[39], 64);
  // Counting the non-zero bytes catches strays: only scores 0, 27, 137 and 520 may light one, so
  // the 1.0 at index 1 must not show up anywhere.
  int lit = 0;
  for (auto b : ear) lit += b != 0;
  EXPECT_EQ(lit, 4);
}

// The highest score used is at index 520, so 521 scores are just enough; one fewer gives an empty
// result, not a shorter one.
TEST(EarFromTags, TooFewScoresGiveNothing) {
  EXPECT_TRUE(ear_from_tags(std::vector<float>(520, 0.5f)).empty());
  EXPECT_EQ(ear_from_tags(std::vector<float>(521, 0.5f)).size(), 40u);
  EXPECT_TRUE(ear_from_tags({}).empty());
}

TEST(OneShotKeywords, DrumWordsBeatBassWordsThenStrongBeatsWeak) {
  struct Case {
    std::vector<std::string> words;
    std::optional<KeywordMatch> match;
  };
  // The number in a match is 2 for a strong word and 1 for a weak one. Drums are tried first at
  // both strengths: "bd" wins over "808" although it is weak and "808" is strong. Within the bass
  // words strength decides, so "808" beats the earlier "sub".
  const std::vector<Case> cases = {
      {{"808", "kick"}, KeywordMatch{2, SampleClass::Kick, "kick"}},
      {{"bass", "kick"}, KeywordMatch{2, SampleClass::Kick, "kick"}},
      {{"bd", "808"}, KeywordMatch{1, SampleClass::Kick, "bd"}},
      {{"sub", "808"}, KeywordMatch{2, SampleClass::Bass808, "808"}},
      {{"crash", "ride"}, KeywordMatch{1, SampleClass::Hat, "crash"}},
      {{"dark", "vox", "fx"}, KeywordMatch{2, SampleClass::VocalChop, "vox"}},
      {{"Kick"}, std::nullopt},  // words are compared as the lower-case words they should be
      {{"pad", "01"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    EXPECT_EQ(one_shot_keywords(c.words), c.match);
  }
}

TEST(NameMarksOneShot, NeedsAStrongWordAndNoLoopOrTempo) {
  // "BD_Tight_03.wav" fails because "bd" is only a weak word, and a loop word or a tempo overrules
  // even a strong "Kick". Capitals are accepted here, unlike in one_shot_keywords, which expects
  // lower-case words.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Kick 01.wav", true},       {"Kick Loop 01.wav", false}, {"Kick 120bpm.wav", false},
      {"Bass 01.wav", false},      {"BD_Tight_03.wav", false},  {"Snare_lp.wav", false},
      {"808 Kick Hard.wav", true}, {"Vox Chop 2.wav", true},    {"Pad Warm.wav", false},
  };
  for (const auto& [name, one_shot] : cases) {
    EXPECT_EQ(name_marks_one_shot(name), one_shot) << name;
  }
}

}  // namespace
}  // namespace vorn::analysis
