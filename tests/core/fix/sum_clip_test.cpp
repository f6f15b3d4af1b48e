/*
 * Writes real stems to a temporary folder, plans a sum of them and runs plan_sum_clip_checks on
 * that plan. The audio has to be on disk, because the outcome depends on the samples the sum would
 * hold once planned gains are applied. A sum that would clip at an integer format has its
 * conversion switched to 32-bit float and gets one manual fix. In the other cases the conversion
 * and the manual list stay as planned.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/fix/plan_state.hpp"
#include "tests/support/plan_states.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::fix {
namespace {

using audio::SampleFormat;
using delivery::RuleId;
using test::PlanFixture;

constexpr std::string_view kWhy =
    "The stems add up to over full scale, and Vorn never turns a sum down or clips it: it is kept as 32-bit float. "
    "Lower the stems in your session, then check again.";

// 1000 mono frames going 0.6, -0.6, 0.3, 0: two of them in phase go over full scale on 500 samples.
std::vector<float> loud_stem() {
  std::vector<float> samples;
  // Two stems with this pattern add up to 1.2, -1.2, 0.6 and 0, so two of every four frames pass
  // full scale. Over 250 rounds that makes the 500 quoted in the expected messages.
  for (int i = 0; i < 250; ++i) samples.insert(samples.end(), {0.6f, -0.6f, 0.3f, 0.0f});
  return samples;
}

// A delivery of two loud stems and one planned sum of them, made as `rule`'s step made it.
struct LoudSum {
  test::TempDir dir;
  PlanFixture plan;

  LoudSum(std::optional<RuleId> rule, std::optional<Conversion> convert) {
    // The plan names its stems by relative path, and this root ties those paths to the files
    // written below.
    plan.report.root = dir.path();
    for (const auto* stem : {"Stems/Drums.wav", "Stems/Bass.wav"}) {
      test::write_wav(dir / stem, 48000, 1, SampleFormat::I24, loud_stem());
      plan.deliver({.rel = stem, .stem = true, .format = OutputFormat{48000, SampleFormat::I24, 1}});
    }
    PlannedFile sum;
    sum.out = "Song_Mix.wav";
    sum.source = source::Sum{{"Stems/Drums.wav", "Stems/Bass.wav"}, std::nullopt, 1};
    sum.convert = convert;
    // The sum goes in after both stems. sum() relies on that when it takes the last file, and so
    // does the gain test when it reaches the first stem as files[0].
    plan.state.files.push_back(sum);
    plan.state.steps.push_back(FixStep{FixStepKind::Make, rule, sum.out, "summed"});
  }
  const PlannedFile& sum() const { return plan.state.files.back(); }
};

TEST(SumClipChecks, ASumOverFullScaleAtAnIntegerFormatIsKeptAsFloatAndTold) {
  struct Case {
    std::optional<RuleId> rule;  // versions for a made version, none for a grouped stem
    std::optional<Conversion> convert;
    Conversion kept;
    std::string what;
  };
  const Case cases[] = {
      {RuleId::Versions, Conversion{48000, SampleFormat::I24}, Conversion{48000, SampleFormat::F32},
       "500 samples over full scale: as 24-bit it would be clipped"},
      {std::nullopt, Conversion{48000, SampleFormat::I16}, Conversion{48000, SampleFormat::F32},
       "500 samples over full scale: as 16-bit it would be clipped"},
      // A sum without a conversion is written at 48 kHz in 24-bit.
      {std::nullopt, std::nullopt, Conversion{48000, SampleFormat::F32},
       "500 samples over full scale: as 24-bit it would be clipped"},
  };
  for (const auto& c : cases) {
    LoudSum loud(c.rule, c.convert);
    plan_sum_clip_checks(loud.plan.state);
    // The rate is kept and only the sample format changes. The third case starts without a
    // conversion, so a whole one has to be filled in, with the default 48 kHz.
    EXPECT_EQ(loud.sum().convert, c.kept) << c.what;
    ASSERT_EQ(loud.plan.state.manual.size(), 1u) << c.what;
    const auto& fix = loud.plan.state.manual[0];
    EXPECT_EQ(fix.rule, c.rule);
    EXPECT_EQ(fix.subject, "Song_Mix.wav");
    EXPECT_EQ(fix.why, kWhy);
    EXPECT_EQ(fix.what, c.what);
    // Switching to float doesn't answer a rule: the fix stands in the manual list and nothing is
    // entered as handled.
    EXPECT_TRUE(loud.plan.state.handled.empty());
  }
}

TEST(SumClipChecks, APlannedGainIsPartOfTheSum) {
  LoudSum loud(RuleId::Versions, Conversion{48000, SampleFormat::I24});
  loud.plan.state.files[0].gain_db = -6.0206;  // half: 0.3 + 0.6 stays under full scale
  loud.plan.state.files[0].convert = Conversion{48000, SampleFormat::I24};
  plan_sum_clip_checks(loud.plan.state);
  // If the gain were left out, the same frames would count as 1.2 and the format would become
  // float.
  EXPECT_EQ(loud.sum().convert, (Conversion{48000, SampleFormat::I24}));
  EXPECT_TRUE(loud.plan.state.manual.empty());
}

TEST(SumClipChecks, FloatSumsAndSumsThatCantBeMeasuredAreLeftAsPlanned) {
  {
    // Float can hold 1.2 as it is, so the same loud stems need neither another format nor a fix.
    LoudSum loud(RuleId::Versions, Conversion{48000, SampleFormat::F32});
    plan_sum_clip_checks(loud.plan.state);
    EXPECT_EQ(loud.sum().convert, (Conversion{48000, SampleFormat::F32}));
    EXPECT_TRUE(loud.plan.state.manual.empty());
  }
  {
    LoudSum loud(RuleId::Versions, Conversion{48000, SampleFormat::I24});
    // With one input gone the sum can't be counted. The planned 24-bit then stays without a fix,
    // although both stems together would go over.
    std::filesystem::remove(loud.dir / "Stems/Bass.wav");
    plan_sum_clip_checks(loud.plan.state);
    EXPECT_EQ(loud.sum().convert, (Conversion{48000, SampleFormat::I24}));
    EXPECT_TRUE(loud.plan.state.manual.empty());
  }
}

}  // namespace
}  // namespace vorn::fix
