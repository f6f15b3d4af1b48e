/*
 * Checks that the words for mix types convert both ways, that near misses are refused, and that a
 * list of words becomes an ordered list of mixes.
 */
#include "core/cutdown/mix_type.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::cutdown {
namespace {

TEST(CutdownMixType, WordsRoundTripAndAnythingElseIsRefused) {
  for (const MixType type : kMixTypes) EXPECT_EQ(mix_type_from_word(mix_type_word(type)), type);
  EXPECT_EQ(mix_type_label(MixType::Instrumental), "Instrumental");
  // Only the exact lower-case words: these reach file names.
  for (const char* word : {"Full", "", "full ", "../full", "underscore/x"}) {
    EXPECT_FALSE(mix_type_from_word(word).has_value()) << word;
  }
  // Unlike mix_type_from_word, which just comes back empty, this one returns an error that quotes
  // the word it was given.
  const auto refused = parse_mix_type("karaoke");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(core_error_message(refused.error()), "A cutdown mix is full, instrumental or underscore, not \"karaoke\".");
}

TEST(CutdownMixType, ARunMakesTheMixesNamedEachOnceInTheirOrder) {
  const std::vector<std::string> asked = {"underscore", "full", "Full", "full", "karaoke"};
  // Unknown words are skipped without an error and the second "full" is dropped; the result
  // follows the order of the types, not of the request.
  EXPECT_EQ(mixes_named(asked), (std::vector<MixType>{MixType::Full, MixType::Underscore}));
  EXPECT_TRUE(mixes_named(std::vector<std::string>{"Full", "karaoke"}).empty());
}

}  // namespace
}  // namespace vorn::cutdown
