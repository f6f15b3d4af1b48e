/*
 * Checks the sentence and the pass state that describe_null_test builds from a measured
 * NullResult. A helper fills a result with fixed file names, length and limit, so a case varies
 * just the residual, the verdict and the differing stretches. A table runs such results through
 * both wordings and compares the full text, and a last test swaps in a limit with a fraction.
 */
#include "core/stems/null.hpp"

#include <gtest/gtest.h>

namespace vorn::stems {
namespace {

// An empty `passed` stands for a measurement without a limit, yet limit_db is still -50 here, so
// the sentence has to follow `passed` and not the limit's number.
audio::NullResult measured(std::optional<double> residual_db, std::optional<bool> passed,
                           std::vector<audio::DiffSpan> spans = {}) {
  audio::NullResult r;
  r.mix = "Mix.wav";
  r.stems = {"Drums.wav", "Bass.wav"};
  r.sample_rate = 48000;
  r.length_secs = 200;
  r.residual_db = residual_db;
  r.passed = passed;
  r.limit_db = -50;
  r.differences = std::move(spans);
  return r;
}

TEST(DescribeNullTest, SaysWhatTheTestFoundInOneSentence) {
  using W = NullTestWording;
  struct Case {
    const char* name;
    audio::NullResult result;
    W wording;
    std::string said;
  };
  // Starts round down and ends round up to whole seconds: 63.25 to 63.5 reads as 1:03 to 1:04, and
  // 130.0 to 140.05 as 2:10 to 2:21. The first three stretches are named and the fourth becomes "1
  // more place".
  const std::vector<audio::DiffSpan> four = {
      {12.0, 15.0, -20}, {63.25, 63.5, -30}, {130.0, 140.05, -10}, {150, 151, -12}};
  // A residual of -240 dB reads as exact, with no number in the text. An empty residual means a
  // silent mix, and that sentence drops the stretch its result still carries.
  const Case cases[] = {
      {"stems pass", measured(-92.3, true), W::GroupedStems,
       "The grouped stems add up to Full Mix: -92.3 dB left over, within the -50 dB limit."},
      {"stems fail", measured(-31.0, false, {{12.0, 15.0, -20}}), W::GroupedStems,
       "The grouped stems don't add up to Full Mix: -31.0 dB left over, above the -50 dB limit; they differ at "
       "0:12\u20130:15."},
      {"four stretches, three named", measured(-12.0, false, four), W::GroupedStems,
       "The grouped stems don't add up to Full Mix: -12.0 dB left over, above the -50 dB limit; they differ at "
       "0:12\u20130:15, 1:03\u20131:04, 2:10\u20132:21 and 1 more place."},
      {"stems measured without a limit", measured(-31.0, std::nullopt, {{12.0, 15.0, -20}, {20, 21, -25}}),
       W::GroupedStems,
       "The grouped stems leave -31.0 dB against Full Mix, measured without a limit; they differ at 0:12\u20130:15 "
       "and 0:20\u20130:21."},
      {"exact", measured(-240.0, true), W::GroupedStems,
       "The grouped stems add up to Full Mix exactly, with nothing left over."},
      {"exact without a limit", measured(-240.0, std::nullopt), W::GroupedStems,
       "The grouped stems add up to Full Mix exactly, with nothing left over (measured without a limit)."},
      {"alternate matches", measured(-70.5, true), W::AlternateAgainstBounce,
       "Vorn's Instrumental matches Full Mix: -70.5 dB left over, within the -50 dB limit."},
      {"alternate differs", measured(-8.0, false, {{0.0, 0.4, -3}}), W::AlternateAgainstBounce,
       "Vorn's Instrumental doesn't match Full Mix: -8.0 dB left over, above the -50 dB limit; they differ at "
       "0:00\u20130:01."},
      {"alternate measured", measured(-44.4, std::nullopt), W::AlternateAgainstBounce,
       "Vorn's Instrumental leaves -44.4 dB against Full Mix, measured without a limit."},
      {"silent mix", measured(std::nullopt, std::nullopt, {{1, 2, 0}}), W::AlternateAgainstBounce,
       "Full Mix is silent, so there's nothing to compare."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string label = c.wording == W::GroupedStems ? "The grouped stems" : "Vorn's Instrumental";
    const StemNullTest t = describe_null_test(c.result, label, "Full Mix", c.wording);
    EXPECT_EQ(t.what, label + " against Full Mix");
    EXPECT_EQ(t.residual_db, c.result.residual_db);
    EXPECT_EQ(t.passed, c.result.passed);
    EXPECT_EQ(t.said, c.said);
  }
}

// The limit prints as -50 in the table above and as -45.5 here, while the residual keeps one
// decimal even when it is zero, as in -40.0.
TEST(DescribeNullTest, ALimitWithAFractionIsWrittenAsGiven) {
  audio::NullResult r = measured(-40.0, false);
  r.limit_db = -45.5;
  EXPECT_EQ(describe_null_test(r, "The grouped stems", "Mix", NullTestWording::GroupedStems).said,
            "The grouped stems don't add up to Mix: -40.0 dB left over, above the -45.5 dB limit.");
}

}  // namespace
}  // namespace vorn::stems
