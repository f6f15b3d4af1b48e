/*
 * Checks when a fix plan may change a file's level, and when it must write 32-bit float because
 * integer samples would clip. The planner tests fill a FixDelivery with a spec, file facts and
 * check results, call plan(), and compare the planned gain, conversion, steps and manual fixes.
 * The gain cases work from loudness and peak figures typed into the facts, while the clipping
 * cases also write real WAVs, because overs are counted from samples. Facts and WAV are set
 * separately, so a test has to keep rate, depth and channels in step by hand. The last test calls
 * the sample counter directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/fix/planner.hpp"
#include "tests/support/fix_deliveries.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::fix {
namespace {

namespace fs = std::filesystem;
using delivery::RuleId;
using test::FixDelivery;

// Tail shared by the cases where reaching the target would push the peak over its ceiling.
// Expected texts are compared whole, so a change of wording in the planner has to be made here
// too.
constexpr std::string_view kLimiterWhy =
    "That needs a limiter or a different master, and those are your choices: Vorn never limits.";

// Target -14.0 LUFS ± 1.0 LU, true peak at most -1.0 dBTP with no tolerance, no quality rules.
void streaming_spec(delivery::DeliverySpec& spec) {
  // The tolerance accepts -15.0 to -13.0 LUFS. A file at -13.8 therefore passes on loudness and
  // can still be turned down 0.9 dB to -14.7, while one at -14.5 would land at -15.4 and can't.
  spec.loudness = delivery::LoudnessRule{.target_lufs = -14.0, .tolerance_lu = 1.0};
  // A gain made for the true peak aims 0.1 dB below the ceiling: from -0.2 dBTP the plan goes to
  // -1.1, not -1.0, which makes the gain -0.9 dB.
  spec.true_peak = delivery::TruePeakRule{.max_dbtp = -1.0, .tolerance_db = 0.0};
}

// One row of the table: the measured levels and failed rules go in, and one outcome comes out. An
// empty `step` selects the manual-fix branch of the loop, so a row expecting a gain must fill
// `step`, or its `gain` is never compared.
struct GainCase {
  std::string name;
  double lufs = 0;
  double peak = 0;
  std::vector<RuleId> failed;
  // Does nothing by default, so the loop can call it for each row. An empty std::function would
  // throw when called.
  std::function<void(delivery::DeliverySpec&)> change_spec = [](delivery::DeliverySpec&) {};
  std::optional<double> short_term{};
  // Either a gain step (its text, rule and gain) or a manual fix (its rule, what and why).
  std::string step{};
  // The rule the step or manual fix is filed under, not simply the first one that failed. The row
  // where both rules fail leaves this default, so it expects Loudness although TruePeak comes
  // first in `failed`.
  RuleId rule = RuleId::Loudness;
  // Compared exactly, so the planned gain has to be rounded to a tenth of a dB: -14.0 - (-18.3) in
  // doubles comes out slightly above the literal 4.3.
  double gain = 0;
  std::string what{};
  std::string why{};
};

TEST(GainPass, PlansAWholeFileGainOrSaysWhyNot) {
  // The loudness rows aim at the target itself, not at the nearest edge of the tolerance: -18.3
  // needs +4.3 dB. The resulting peak is then held against the ceiling: -6.2 + 4.3 = -1.9 fits
  // under -1.0, but -3.0 + 4.3 = +1.3 doesn't. A short-term limit of -10.0 works the same way:
  // -13.0 + 4.3 = -8.7 is over it, -14.5 + 4.3 = -10.2 is under. A headroom of 3.0 dB moves the
  // ceiling to -3.0, and a peak tolerance of 0.5 raises it to -0.5, so the aim becomes -0.6.
  const std::vector<GainCase> cases = {
      {.name = "turned up to the target",
       .lufs = -18.3,
       .peak = -6.2,
       .failed = {RuleId::Loudness},
       .step = "Whole file +4.3 dB (gain only): -18.3 → -14.0 LUFS, true peak -6.2 → -1.9 dBTP",
       .gain = 4.3},
      {.name = "the peak would go over",
       .lufs = -18.3,
       .peak = -3.0,
       .failed = {RuleId::Loudness},
       .what = "Measured -18.3 LUFS, true peak -3.0 dBTP",
       .why = fmt::format("Reaching -14.0 LUFS needs +4.3 dB, which would put the true peak at +1.3 dBTP (the limit "
                          "is -1.0). {}",
                          kLimiterWhy)},
      {.name = "the peak brought down takes the loudness out of tolerance",
       .lufs = -14.5,
       .peak = -0.2,
       .failed = {RuleId::TruePeak},
       .rule = RuleId::TruePeak,
       .what = "True peak -0.2 dBTP",
       .why = "Bringing the true peak under -1.0 dBTP takes the loudness to -15.4 LUFS, outside -14.0 ±1.0. That "
              "needs a limiter or a different master: your choice."},
      {.name = "the peak brought down within tolerance",
       .lufs = -13.8,
       .peak = -0.2,
       .failed = {RuleId::TruePeak},
       .step = "Whole file -0.9 dB (gain only): -13.8 → -14.7 LUFS, true peak -0.2 → -1.1 dBTP",
       .rule = RuleId::TruePeak,
       .gain = -0.9},
      {.name = "both failed: the loudness sets the gain",
       .lufs = -12.0,
       .peak = 0.5,
       .failed = {RuleId::TruePeak, RuleId::Loudness},
       .step = "Whole file -2.0 dB (gain only): -12.0 → -14.0 LUFS, true peak +0.5 → -1.5 dBTP",
       .gain = -2.0},
      {.name = "the loudest 3 s would go over",
       .lufs = -18.3,
       .peak = -6.2,
       .failed = {RuleId::Loudness},
       .change_spec = [](delivery::DeliverySpec& spec) { spec.loudness->max_short_term_lufs = -10.0; },
       .short_term = -13.0,
       .what = "Short-term maximum -13.0 LUFS",
       .why = "The gain would put the loudest 3 s at -8.7 LUFS (the limit is -10.0). That's a mix choice."},
      {.name = "the loudest 3 s stay under their limit",
       .lufs = -18.3,
       .peak = -6.2,
       .failed = {RuleId::Loudness},
       .change_spec = [](delivery::DeliverySpec& spec) { spec.loudness->max_short_term_lufs = -10.0; },
       .short_term = -14.5,
       .step = "Whole file +4.3 dB (gain only): -18.3 → -14.0 LUFS, true peak -6.2 → -1.9 dBTP",
       .gain = 4.3},
      {.name = "no true-peak rule still holds peaks at -1.0 dBTP",
       .lufs = -18.3,
       .peak = -3.0,
       .failed = {RuleId::Loudness},
       .change_spec = [](delivery::DeliverySpec& spec) { spec.true_peak.reset(); },
       .what = "Measured -18.3 LUFS, true peak -3.0 dBTP",
       .why = fmt::format("Reaching -14.0 LUFS needs +4.3 dB, which would put the true peak at +1.3 dBTP (the limit "
                          "is -1.0). {}",
                          kLimiterWhy)},
      {.name = "a headroom rule lowers the ceiling",
       .lufs = -18.3,
       .peak = -6.2,
       .failed = {RuleId::Loudness},
       .change_spec =
           [](delivery::DeliverySpec& spec) { spec.quality = delivery::QualityRules{.min_headroom_db = 3.0}; },
       .what = "Measured -18.3 LUFS, true peak -6.2 dBTP",
       .why = fmt::format("Reaching -14.0 LUFS needs +4.3 dB, which would put the true peak at -1.9 dBTP (the limit "
                          "is -3.0). {}",
                          kLimiterWhy)},
      {.name = "a true-peak rule alone brings the peak under its ceiling less the margin",
       .lufs = -14.0,
       .peak = -0.2,
       .failed = {RuleId::TruePeak},
       .change_spec = [](delivery::DeliverySpec& spec) { spec.loudness.reset(); },
       .step = "Whole file -0.9 dB (gain only): -14.0 → -14.9 LUFS, true peak -0.2 → -1.1 dBTP",
       .rule = RuleId::TruePeak,
       .gain = -0.9},
      // -14.0 - (-11.05) is -2.9499… in binary: the half still goes away from zero.
      {.name = "a gain on a half rounds away from zero",
       .lufs = -11.05,
       .peak = -6.0,
       .failed = {RuleId::Loudness},
       .change_spec = [](delivery::DeliverySpec&) {},
       .step = "Whole file -3.0 dB (gain only): -11.1 → -14.1 LUFS, true peak -6.0 → -9.0 dBTP",
       .rule = RuleId::Loudness,
       .gain = -3.0},
      {.name = "a ceiling with a tolerance",
       .lufs = -13.5,
       .peak = 0.4,
       .failed = {RuleId::TruePeak},
       .change_spec = [](delivery::DeliverySpec& spec) { spec.true_peak->tolerance_db = 0.5; },
       .step = "Whole file -1.0 dB (gain only): -13.5 → -14.5 LUFS, true peak +0.4 → -0.6 dBTP",
       .rule = RuleId::TruePeak,
       .gain = -1.0},
      {.name = "dialogue-gated loudness, even for a true-peak failure",
       .lufs = -13.8,
       .peak = -0.2,
       .failed = {RuleId::TruePeak},
       .change_spec = [](delivery::DeliverySpec& spec) { spec.loudness->dialogue_gated = true; },
       .rule = RuleId::TruePeak,
       .what = "Dialogue-gated loudness",
       .why = "Vorn can't measure dialogue-gated loudness yet, so it won't change the level: measure it in a "
              "dialogue meter."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixDelivery delivery;
    streaming_spec(delivery.report.spec);
    // Has to follow streaming_spec: some rows write through spec.loudness-> or spec.true_peak->,
    // and those optionals hold a value only once the base spec has set them.
    c.change_spec(delivery.report.spec);
    // The facts are edited through the returned reference after they are added, so it must be a
    // reference. A copy would leave the delivery with the helper's levels.
    auto& facts = delivery.add(test::wav_facts("Song.wav"));
    facts.lufs = c.lufs;
    facts.true_peak_dbtp = c.peak;
    // The short-term maximum sits in the optional quality facts, which are filled in just for the
    // rows that give one.
    if (c.short_term) facts.quality = delivery::QualityFacts{.short_term_max_lufs = c.short_term};
    // The failures drive the plan, not the levels by themselves: a file at -18.3 LUFS with no
    // failed result of its own is left alone, as LooksOnlyAtTheFilesOwnFailures shows.
    for (const auto rule : c.failed) delivery.report.results.push_back(test::failed(rule, "Song.wav"));

    const auto plan = delivery.plan();
    ASSERT_EQ(plan.files.size(), 1u);
    const auto& file = plan.files[0];
    if (!c.step.empty()) {
      // Comparing the whole list also proves that a file failing both rules gets one gain step,
      // not one for each rule.
      EXPECT_EQ(test::file_steps(plan), (std::vector<FixStep>{{FixStepKind::Gain, c.rule, "Song.wav", c.step}}))
          << test::lines(plan.steps);
      EXPECT_TRUE(plan.manual.empty()) << test::lines(plan.manual);
      EXPECT_EQ(file.gain_db, c.gain);
      // A gain means new samples, so the file gets a conversion even though no rate or depth rule
      // failed. It keeps 48 kHz and 24-bit.
      EXPECT_EQ(file.convert, (Conversion{48000, audio::SampleFormat::I24}));
    } else {
      // A refused gain must leave no trace in the plan: no step, no gain and no conversion, just
      // the one manual fix. Otherwise the file would be rewritten for nothing.
      EXPECT_TRUE(test::file_steps(plan).empty()) << test::lines(plan.steps);
      EXPECT_EQ(plan.manual, (std::vector<ManualFix>{{c.rule, "Song.wav", c.what, c.why}})) << test::lines(plan.manual);
      EXPECT_EQ(file.gain_db, std::nullopt);
      EXPECT_EQ(file.convert, std::nullopt);
    }
  }
}

TEST(GainPass, LeavesALevelItDidNotMeasureAlone) {
  // One pass drops the loudness and the other drops the true peak. A gain needs both: the loudness
  // to work out the amount, the peak to tell where it lands. Missing either gives the same manual
  // fix.
  for (const bool lufs_known : {false, true}) {
    FixDelivery delivery;
    streaming_spec(delivery.report.spec);
    auto& facts = delivery.add(test::wav_facts("Song.wav"));
    facts.lufs = -18.3;
    if (lufs_known) facts.true_peak_dbtp.reset();
    if (!lufs_known) facts.lufs.reset();
    delivery.report.results.push_back(test::failed(RuleId::Loudness, "Song.wav"));
    const auto plan = delivery.plan();
    EXPECT_EQ(plan.manual,
              (std::vector<ManualFix>{{RuleId::Loudness, "Song.wav", "Loudness or true peak couldn't be measured",
                                       "Vorn only changes a level it has measured."}}))
        << test::lines(plan.manual);
    EXPECT_TRUE(test::file_steps(plan).empty()) << test::lines(plan.steps);
  }
}

TEST(GainPass, LooksOnlyAtTheFilesOwnFailures) {
  FixDelivery delivery;
  streaming_spec(delivery.report.spec);
  auto& facts = delivery.add(test::wav_facts("Song.wav"));
  // Levels that would allow +4.3 dB if a failure counted against this file, so a result wrongly
  // matched to it would show up as a step.
  facts.lufs = -18.3;
  facts.true_peak_dbtp = -6.2;
  // Near misses: a warning, an unmeasured result, another file's failure, and a failure whose path
  // differs in case. The last one shows that results are matched to files by exact spelling.
  delivery.report.results = {
      test::result_of(RuleId::Loudness, delivery::Outcome::Warn, "Song.wav"),
      test::result_of(RuleId::TruePeak, delivery::Outcome::NotChecked, "Song.wav"),
      test::failed(RuleId::Loudness, "Other.wav"),
      test::failed(RuleId::Loudness, "song.wav"),
  };
  const auto plan = delivery.plan();
  EXPECT_TRUE(test::file_steps(plan).empty()) << test::lines(plan.steps);
  // The other files' failures are explained to the user; this file's warning and unmeasured result are not.
  EXPECT_TRUE(test::fixes_about(plan, "Song.wav").empty()) << test::lines(plan.manual);
  // Song.wav is the one file with facts here. The other two names appear in results alone and
  // don't add to the count.
  EXPECT_EQ(plan.unchanged, 1u);
}

// The first and last rows have the same levels and differ in whose clipping failed. Both would
// need -1.1 dB to bring 0.0 dBTP down to -1.1, and -13.2 - 1.1 = -14.3 LUFS is within tolerance,
// so clipping in the file itself is the sole reason for the refusal.
TEST(GainPass, NeverTurnsDownAFileThatClips) {
  struct Case {
    std::string name;
    double lufs;
    double peak;
    std::vector<RuleId> failed;
    std::optional<double> gain;  // none: the level is left to the user with `why`
    // Used to look up the level fix among the file's manual fixes. For a row with a gain, it names
    // the rule that must have no such fix.
    RuleId rule = RuleId::TruePeak;
    std::string what{};
    std::string why{};
  };
  const std::vector<Case> cases = {
      {"a clipped master over the ceiling",
       -13.2,
       0.0,
       {RuleId::TruePeak, RuleId::Clipping},
       std::nullopt,
       RuleId::TruePeak,
       "Measured -13.2 LUFS, true peak +0.0 dBTP",
       "Turning it down 1.1 dB would only hide its clipping, not mend it. Fix the clipping in your session (turn down "
       "before the export, or the plugin that clips) and bounce again at the level the spec asks for."},
      {"a clipped master too loud",
       -8.0,
       0.0,
       {RuleId::Loudness, RuleId::TruePeak, RuleId::Clipping},
       std::nullopt,
       RuleId::Loudness,
       "Measured -8.0 LUFS, true peak +0.0 dBTP",
       "Turning it down 6.0 dB would only hide its clipping, not mend it. Fix the clipping in your session (turn down "
       "before the export, or the plugin that clips) and bounce again at the level the spec asks for."},
      // Turning up leaves the flat tops where the check sees them.
      {"a clipped file turned up", -18.3, -6.2, {RuleId::Loudness, RuleId::Clipping}, 4.3, RuleId::Loudness},
      {"another file's clipping", -13.2, 0.0, {RuleId::TruePeak}, -1.1, RuleId::TruePeak},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixDelivery delivery;
    streaming_spec(delivery.report.spec);
    delivery.report.spec.quality = delivery::QualityRules{.no_clipping = true};
    auto& facts = delivery.add(test::wav_facts("Song.wav"));
    facts.lufs = c.lufs;
    facts.true_peak_dbtp = c.peak;
    for (const auto rule : c.failed) delivery.report.results.push_back(test::failed(rule, "Song.wav"));
    // Added for each row, so the report always holds a clipping failure for some other file. The
    // last row proves that it doesn't block this file's gain.
    delivery.report.results.push_back(test::failed(RuleId::Clipping, "Other.wav"));

    const auto plan = delivery.plan();
    ASSERT_FALSE(plan.files.empty());
    EXPECT_EQ(plan.files[0].gain_db, c.gain) << test::lines(plan.files);
    const auto fixes = test::fixes_about(plan, "Song.wav");
    // Searches by rule because the file's own clipping failure may bring a manual fix too, and
    // that one is not what this test is about.
    const auto level_fix =
        std::find_if(fixes.begin(), fixes.end(), [&](const ManualFix& f) { return f.rule == c.rule; });
    if (c.gain) {
      EXPECT_EQ(level_fix, fixes.end()) << test::lines(plan.manual);
      continue;
    }
    // Stops the test here when no fix was found, as the lines below dereference the iterator.
    ASSERT_NE(level_fix, fixes.end()) << test::lines(plan.manual);
    EXPECT_EQ(level_fix->what, c.what);
    EXPECT_EQ(level_fix->why, c.why);
    EXPECT_TRUE(test::file_steps(plan).empty()) << test::lines(plan.steps);
  }
}

TEST(GainPass, TurnsStemsUpUnderASpecThatHoldsThemToTheMixButNotTheMix) {
  struct Case {
    std::string name;
    bool require_stems;
    bool null_test;
    bool track_has_stems;
    bool mix_gets_gain;
    // True by default, so a row states it only when the stem is refused as well. Just the null
    // test does that: with stems merely required, the mix is held still while its stem still gets
    // +4.3 dB.
    bool stem_gets_gain = true;
  };
  // Under a null test a stem turned up or down no longer adds up with the others to the mix, as the mix turned
  // alone wouldn't.
  const std::vector<Case> cases = {
      {"stems required", true, false, true, false},
      {"a null test", false, true, true, false, false},
      {"a relaxed spec", false, false, true, true},
      {"a track without stems", true, true, false, true},
  };
  // The two texts differ by which file would be turned, the mix or one stem. The loop picks one by
  // path.
  constexpr std::string_view kMixAddsUp =
      "Turning the mix up or down would leave its stems no longer adding up to it. Change the master level in your "
      "session and bounce the mix and stems again.";
  constexpr std::string_view kStemAddsUp =
      "Turning this stem up or down would leave the stems no longer adding up to the mix. Change the level in your "
      "session and bounce the mix and stems again.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixDelivery delivery;
    streaming_spec(delivery.report.spec);
    delivery.report.spec.require_stems = c.require_stems;
    if (c.null_test) delivery.report.spec.null_test = delivery::NullRule{.max_residual_db = -60};
    delivery::TrackVersions track{.track = "Song", .found = {{delivery::VersionKind::FullMix, {"Song.wav"}}}};
    // Mix first, then stem: the checks below index files[0] as the mix and files[1] as the stem.
    // `facts` is a copy here, so its levels must be set before add().
    for (auto facts : {test::wav_facts("Song.wav"), test::wav_facts("Stems/Song Bass.wav")}) {
      if (facts.is_stem && !c.track_has_stems) continue;
      if (facts.is_stem) track.stems.push_back(facts.rel_path);
      facts.lufs = -18.3;
      facts.true_peak_dbtp = -6.2;
      delivery.report.results.push_back(test::failed(RuleId::Loudness, facts.rel_path));
      delivery.add(facts);
    }
    // Copies `track`, so it has to come after the loop that collects the stems. Set earlier, the
    // report would hold a track without them, and the mix would be free to change.
    delivery.report.tracks = {track};

    const auto plan = delivery.plan();
    ASSERT_EQ(plan.files.size(), c.track_has_stems ? 2u : 1u);
    EXPECT_EQ(plan.files[0].gain_db.has_value(), c.mix_gets_gain) << test::lines(plan.files);
    if (c.track_has_stems) {
      EXPECT_EQ(plan.files[1].gain_db, c.stem_gets_gain ? std::optional{4.3} : std::nullopt) << test::lines(plan.files);
    }
    std::vector<ManualFix> expected;
    // Builds the expected fixes in delivery order, mix then stem. For the track without stems, the
    // stem counts as having its gain, so no fix is expected for a file that was never added.
    for (const auto& [rel, gets_gain] : {std::pair{"Song.wav", c.mix_gets_gain},
                                         std::pair{"Stems/Song Bass.wav", c.stem_gets_gain || !c.track_has_stems}}) {
      if (gets_gain) continue;
      // `rel` is a C string, so it is wrapped to compare the text and not the pointers.
      const auto why = std::string_view(rel) == "Song.wav" ? kMixAddsUp : kStemAddsUp;
      expected.push_back({RuleId::Loudness, rel, "Measured -18.3 LUFS, true peak -6.2 dBTP", std::string(why)});
    }
    EXPECT_EQ(plan.manual, expected) << test::lines(plan.manual);
  }
}

// A 32-bit float WAV at root/rel, 100 frames of stereo at 0.25 with `overs` samples at `over_level`.
void float_wav(const fs::path& root, const std::string& rel, std::size_t overs, float over_level) {
  // 100 frames of two interleaved channels. The 0.25 stays under full scale even after +4.3 dB
  // (0.41), so just the samples changed below can count as overs.
  std::vector<float> samples(200, 0.25f);
  // Every third sample from index 0: 0, 3, 6, 9 fall on alternate channels and have alternate
  // signs, so both channels and both polarities are covered. `overs` may be at most 67, as index
  // 66 * 3 = 198 is the last that fits in 200 samples.
  for (std::size_t i = 0; i < overs; ++i) samples[i * 3] = i % 2 == 0 ? over_level : -over_level;
  test::write_wav(root / rel, 48000, 2, audio::SampleFormat::F32, samples);
}

// Matches what float_wav writes. Depth and the float flag belong together: a depth of 32 alone
// would not say that the samples are float.
delivery::FileFacts float_facts(const std::string& rel) {
  auto facts = test::wav_facts(rel);
  facts.bit_depth = 32;
  facts.is_float = true;
  return facts;
}

constexpr std::string_view kKeptAsFloat =
    "Vorn never turns a file down or clips it without asking: it is kept as 32-bit float. Lower its level in your "
    "mix (or master it), then check again.";

TEST(ClipCheck, KeepsAFloatFileThatWouldClipAsIntegerSamplesAsFloat) {
  struct Case {
    std::size_t overs;
    std::uint16_t depth;
    std::string what;
  };
  // Covers the singular and the plural wording, and the depth taken from the spec rather than from
  // a fixed 24.
  const std::vector<Case> cases = {
      {1, 24, "1 sample over full scale: as 24-bit it would be clipped"},
      {12, 24, "12 samples over full scale: as 24-bit it would be clipped"},
      {3, 16, "3 samples over full scale: as 16-bit it would be clipped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FixDelivery delivery;
    // Sets no loudness or peak rule, so no gain comes into play and the overs are those already in
    // the file.
    delivery.report.spec.audio.bit_depths = {c.depth};
    float_wav(delivery.root(), "Mixes/Song.wav", c.overs, 1.2f);
    delivery.add(float_facts("Mixes/Song.wav"));
    delivery.report.results.push_back(test::failed(RuleId::BitDepth, "Mixes/Song.wav"));

    const auto plan = delivery.plan();
    ASSERT_EQ(plan.files.size(), 1u);
    // The spec asks for integer samples, but converting would cut 1.2 off at 1.0. The plan writes
    // float and leaves the depth failure open as a manual fix.
    EXPECT_EQ(plan.files[0].convert, (Conversion{48000, audio::SampleFormat::F32}));
    EXPECT_EQ(plan.manual,
              (std::vector<ManualFix>{{RuleId::BitDepth, "Mixes/Song.wav", c.what, std::string(kKeptAsFloat)}}))
        << test::lines(plan.manual);
  }
}

TEST(ClipCheck, AFileKeptAsFloatHasNoStepSayingItBecomesIntegerSamples) {
  struct Case {
    std::vector<std::uint32_t> rates;
    std::vector<FixStep> steps;
  };
  // With no rate rule there is nothing to tell, so no step is expected although a conversion is
  // planned. With 44.1 kHz the step names the rate change and leaves the depth out, because the
  // depth doesn't change.
  const std::vector<Case> cases = {
      {{}, {}},
      {{44100}, {{FixStepKind::Convert, RuleId::SampleRate, "Mixes/Song.wav", "48 kHz → 44.1 kHz"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rates.size());
    FixDelivery delivery;
    delivery.report.spec.audio.bit_depths = {24};
    delivery.report.spec.audio.sample_rates = c.rates;
    float_wav(delivery.root(), "Mixes/Song.wav", 2, 1.2f);
    delivery.add(float_facts("Mixes/Song.wav"));
    delivery.report.results.push_back(test::failed(RuleId::BitDepth, "Mixes/Song.wav"));
    // The rate failure goes with the rate rule. Without it, the second row would have no failed
    // rule to file its step under.
    if (!c.rates.empty()) delivery.report.results.push_back(test::failed(RuleId::SampleRate, "Mixes/Song.wav"));

    const auto plan = delivery.plan();
    ASSERT_EQ(plan.files.size(), 1u);
    EXPECT_EQ(plan.files[0].convert->format, audio::SampleFormat::F32);
    EXPECT_EQ(test::file_steps(plan), c.steps) << test::lines(plan.steps);
  }
}

TEST(ClipCheck, CountsTheOversAfterTheFilesGain) {
  FixDelivery delivery;
  streaming_spec(delivery.report.spec);
  delivery.report.spec.audio.bit_depths = {24};
  // 0.8 is under full scale, but over it after +4.3 dB (x 1.64).
  float_wav(delivery.root(), "Song.wav", 2, 0.8f);
  auto& facts = delivery.add(float_facts("Song.wav"));
  // These figures don't describe the samples written above. The gain is decided from the facts
  // (-6.2 + 4.3 = -1.9 dBTP, under the ceiling), whereas the overs are counted from the file: 0.8
  // x 1.64 = 1.31.
  facts.lufs = -18.3;
  facts.true_peak_dbtp = -6.2;
  delivery.report.results.push_back(test::failed(RuleId::Loudness, "Song.wav"));

  const auto plan = delivery.plan();
  ASSERT_EQ(plan.files.size(), 1u);
  EXPECT_EQ(plan.files[0].gain_db, 4.3);
  // Loudness is the only failure reported, yet the depth choice is still checked: writing the gain
  // at 24-bit would clip the two samples.
  EXPECT_EQ(plan.files[0].convert, (Conversion{48000, audio::SampleFormat::F32}));
  ASSERT_EQ(plan.manual.size(), 1u) << test::lines(plan.manual);
  EXPECT_EQ(plan.manual[0].what, "2 samples over full scale: as 24-bit it would be clipped");
}

// No results are pushed, so the conversions asserted below follow from the spec and the facts
// alone.
TEST(ClipCheck, PassesOverFilesThatCannotClip) {
  FixDelivery delivery;
  delivery.report.spec.audio.bit_depths = {24};
  delivery.report.spec.audio.sample_rates = {44100};
  float_wav(delivery.root(), "Within.wav", 4, 1.0f);  // at full scale, not over it
  delivery.add(float_facts("Within.wav"));
  // Integer samples at full scale, widened at their own rate: resampled, their edges would ring over it.
  test::write_wav(delivery.root() / "Integer.wav", 44100, 2, audio::SampleFormat::I16, std::vector<float>(200, 1.0f));
  auto& integer = delivery.add(test::wav_facts("Integer.wav"));
  // Must agree with the WAV just written. At 44.1 kHz the file is already at the spec's rate,
  // which keeps the resampler out of it.
  integer.sample_rate = 44100;
  integer.bit_depth = 16;
  // Has facts but no file on disk, so its samples can't be counted. The plan keeps 24-bit for it
  // and reports nothing, rather than falling back to float.
  delivery.add(float_facts("Missing.wav"));

  const auto plan = delivery.plan();
  ASSERT_EQ(plan.files.size(), 3u);
  for (const auto& file : plan.files) {
    ASSERT_TRUE(file.convert) << file.out;
    EXPECT_EQ(file.convert->format, audio::SampleFormat::I24) << file.out;
  }
  EXPECT_TRUE(plan.manual.empty()) << test::lines(plan.manual);
}

// A 24-bit master lies under full scale at its own rate, but its resampled copy holds samples between its own.
TEST(ClipCheck, AMasterThatResamplingTakesOverFullScaleIsNeverPlannedAsIntegerSamples) {
  struct Case {
    std::string name;
    std::uint32_t rate;
    std::vector<float> samples;
    std::vector<std::uint16_t> depths;
    audio::SampleFormat written;
    // The conversion step's text, or its start and end when it counts the samples.
    std::string step;
    std::string step_end{};
    bool told = false;  // a manual fix says how far over it goes and what to do
  };
  // The tone's samples miss its crests, which lie about 1.41 times higher: 0.75 reaches about 1.06
  // once resampled, 0.6 about 0.85. Halving the rate of a square wave removes its upper harmonics
  // and makes its edges ring, so 0.95 goes over full scale and 0.7 has room. With an empty depth
  // list, float is itself an accepted format, so the row expects a step that counts the samples
  // and no manual fix.
  const std::vector<Case> cases = {
      {"a loud 44.1 kHz master",
       44100,
       test::tone_between_crests(4410, 0.75f),
       {24},
       audio::SampleFormat::F32,
       "44.1 kHz → 48 kHz",
       {},
       true},
      {"a loud 96 kHz master",
       96000,
       test::square_wave(9600, 0.95f),
       {24},
       audio::SampleFormat::F32,
       "96 kHz → 48 kHz",
       {},
       true},
      {"a loud master under a spec that takes float",
       44100,
       test::tone_between_crests(4410, 0.75f),
       {},
       audio::SampleFormat::F32,
       "44.1 kHz → 48 kHz, 24-bit → 32-bit float (",
       " samples would go over full scale as 24-bit)"},
      {"a 44.1 kHz master with headroom",
       44100,
       test::tone_between_crests(4410, 0.6f),
       {24},
       audio::SampleFormat::I24,
       "44.1 kHz → 48 kHz"},
      {"a 96 kHz master with headroom",
       96000,
       test::square_wave(9600, 0.7f),
       {24},
       audio::SampleFormat::I24,
       "96 kHz → 48 kHz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixDelivery delivery;
    delivery.report.spec.audio.sample_rates = {48000};
    delivery.report.spec.audio.bit_depths = c.depths;
    test::write_wav(delivery.root() / "Master.wav", c.rate, 1, audio::SampleFormat::I24, c.samples);
    auto& facts = delivery.add(test::wav_facts("Master.wav"));
    // Rate and channels have to match the WAV, or the plan would reason about a different
    // resampling from the one the samples need.
    facts.sample_rate = c.rate;
    facts.channels = 1;
    delivery.report.results.push_back(test::failed(RuleId::SampleRate, "Master.wav"));

    const auto plan = delivery.plan();
    ASSERT_EQ(plan.files.size(), 1u);
    EXPECT_EQ(plan.files[0].convert, (Conversion{48000, c.written}));
    const auto steps = test::file_steps(plan);
    ASSERT_EQ(steps.size(), 1u) << test::lines(plan.steps);
    EXPECT_EQ(steps[0].rule, RuleId::SampleRate);
    // The number of samples over depends on the resampler's filter, so a step that counts them is
    // matched by its start and end, with the count left open.
    if (c.step_end.empty()) {
      EXPECT_EQ(steps[0].what, c.step);
    } else {
      EXPECT_TRUE(steps[0].what.starts_with(c.step) && steps[0].what.ends_with(c.step_end)) << steps[0].what;
    }
    if (!c.told) {
      EXPECT_TRUE(plan.manual.empty()) << test::lines(plan.manual);
      continue;
    }
    ASSERT_EQ(plan.manual.size(), 1u) << test::lines(plan.manual);
    const auto& fix = plan.manual[0];
    // The reported failure was SampleRate, and its step does fix that. What stays unmet is the
    // 24-bit depth, so the manual fix is filed there.
    EXPECT_EQ(fix.rule, RuleId::BitDepth);
    EXPECT_EQ(fix.subject, "Master.wav");
    EXPECT_TRUE(fix.what.ends_with(" samples over full scale once resampled to 48 kHz: as 24-bit it would be clipped"))
        << fix.what;
    EXPECT_TRUE(
        fix.why.starts_with("Resampling puts new samples between the file's own, and on a file this close to "
                            "full scale some land over it: they reach +"))
        << fix.why;
    // The level reached and the amount to turn down vary with the filter, so the text is checked
    // around those numbers.
    EXPECT_NE(fix.why.find("it is written as 32-bit float. Lower its level by at least "), std::string::npos)
        << fix.why;
  }
}

TEST(ClipCheck, CountsAResampledMastersOversAfterItsGain) {
  FixDelivery delivery;
  streaming_spec(delivery.report.spec);
  delivery.report.spec.audio.sample_rates = {48000};
  delivery.report.spec.audio.bit_depths = {24};
  // Crests at 0.64 stay under full scale resampled, but not after +4.3 dB (x 1.64).
  test::write_wav(delivery.root() / "Song.wav", 44100, 1, audio::SampleFormat::I24,
                  test::tone_between_crests(4410, 0.45f));
  auto& facts = delivery.add(test::wav_facts("Song.wav"));
  facts.sample_rate = 44100;
  facts.channels = 1;
  // Without resampling, the gain alone would be harmless: 0.45 x 1.64 = 0.74. The crests between
  // the samples reach 0.64 x 1.64 = 1.05, so gain and resampling have to be counted together.
  facts.lufs = -18.3;
  facts.true_peak_dbtp = -6.2;
  delivery.report.results.push_back(test::failed(RuleId::Loudness, "Song.wav"));
  delivery.report.results.push_back(test::failed(RuleId::SampleRate, "Song.wav"));

  const auto plan = delivery.plan();
  ASSERT_EQ(plan.files.size(), 1u);
  EXPECT_EQ(plan.files[0].gain_db, 4.3);
  EXPECT_EQ(plan.files[0].convert, (Conversion{48000, audio::SampleFormat::F32}));
  const auto fixes = test::fixes_about(plan, "Song.wav");
  ASSERT_EQ(fixes.size(), 1u) << test::lines(plan.manual);
  EXPECT_TRUE(
      fixes[0].what.ends_with(" samples over full scale once resampled to 48 kHz: as 24-bit it would be clipped"))
      << fixes[0].what;
  // The reason has to name the gain as well, since resampling alone would not have taken this file
  // over.
  EXPECT_NE(fixes[0].why.find("with its gain of +4.3 dB some land over full scale"), std::string::npos) << fixes[0].why;
}

TEST(CountOversAfterGain, CountsSamplesStrictlyOverFullScaleAfterTheFactor) {
  test::TempDir dir;
  const auto path =
      test::write_wav(dir / "overs.wav", 48000, 2, audio::SampleFormat::F32, {0.5f, -1.2f, 1.0f, 0.9f, -0.95f, 0.2f});
  // Factor and expected count, by magnitude. At 1.0 only -1.2 is over, as 1.0 itself is not. At
  // 1.1 the samples 1.2, 1.0 and 0.95 pass (1.32, 1.1, 1.045), while 0.9 stops at 0.99. At 0.5 the
  // largest is 0.6. At 2.5 all but 0.2 are over.
  const std::vector<std::pair<float, std::uint64_t>> cases = {{1.0f, 1}, {1.1f, 3}, {0.5f, 0}, {2.5f, 5}};
  for (const auto& [factor, overs] : cases) {
    const auto counted = count_overs_after_gain(path, factor);
    ASSERT_TRUE(counted) << core_error_message(counted.error());
    EXPECT_EQ(*counted, overs) << "factor " << factor;
  }
  // A file that is missing or isn't audio gives an error and not a count of 0, so a caller can
  // tell "no overs" from "couldn't count".
  EXPECT_FALSE(count_overs_after_gain(dir / "missing.wav", 1.0f));
  EXPECT_FALSE(count_overs_after_gain(dir.write("notes.txt", "not audio at all, just words"), 1.0f));
}

}  // namespace
}  // namespace vorn::fix
