/*
 * Gives a plan one track with missing versions and runs plan_versions, which decides for each of
 * them how it can be had. Versions that can be told from the stems' names are planned as sums in
 * made_files, cutdowns are asked of a CutdownMaker, and the rest become manual fixes. A cutdown
 * that can't be made is recorded as coming, with the reason. Sums are refused unless stems and
 * full mix share one WAV format. A made file also gets a name from the naming pattern, the mix's
 * tags without its ISRC, and a reserved path.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/fix/plan_state.hpp"
#include "tests/support/plan_states.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::fix {
namespace {

using audio::SampleFormat;
using delivery::RuleId;
using delivery::VersionKind;
using test::PlanFixture;

// The track Sunrise: its full mix in Mixes/ and the stems, all planned as 48 kHz 24-bit WAVs.
void deliver_sunrise(PlanFixture& plan, const std::vector<std::string>& stems, std::vector<VersionKind> missing,
                     OutputFormat mix_format = {}) {
  // The mix is delivered first and the stems after it in the given order. That order is carried
  // through to the inputs of the sums.
  plan.deliver({.rel = "Mixes/Sunrise.wav", .format = mix_format});
  std::vector<std::string> rels;
  for (const auto& stem : stems) {
    rels.push_back("Stems/" + stem);
    plan.deliver({.rel = rels.back(), .stem = true});
  }
  // The track has to list the same relative paths as the delivered files, since the stems are
  // looked up by them. A stem added later needs both a delivery and an entry in the track.
  plan.add_track("Sunrise", "Mixes/Sunrise.wav", rels, std::move(missing));
}

ManualFix versions_fix(std::string what, std::string why) {
  // Fixes for a version name the track and not a file, because the file doesn't exist.
  return ManualFix{RuleId::Versions, "Sunrise", std::move(what), std::move(why)};
}

TEST(MissingVersions, VersionsVornNeverMakesAreManualFixesAndTheTracksRuleIsAnswered) {
  PlanFixture plan;
  deliver_sunrise(plan, {}, {VersionKind::Clean, VersionKind::Alternate, VersionKind::FullMix, VersionKind::Explicit});
  plan_versions(plan.state);
  // The fixes come in the order of the missing list, one for each version. Clean and Explicit
  // share a reason but are not merged.
  const std::vector<ManualFix> expected = {
      versions_fix("No Clean", "A clean or explicit version is an edit of the words: make it in your session."),
      versions_fix("No Alternate mix",
                   "Vorn can't tell which tracks this mix keeps: make it in your session, or with Send stems' "
                   "alternate mixes."),
      versions_fix("No Full mix", "There's no full mix: bounce it from your session."),
      versions_fix("No Explicit", "A clean or explicit version is an edit of the words: make it in your session."),
  };
  EXPECT_EQ(plan.state.manual, expected);
  // The rule counts as handled for the track even though nothing could be made: the manual fixes
  // are its answer.
  EXPECT_TRUE(plan.state.handled.contains({RuleId::Versions, "Sunrise"}));
  EXPECT_TRUE(plan.state.made_files.empty());
}

TEST(MissingVersions, ASumIsRefusedWhenTheStemsCantTellWhatToKeep) {
  struct Case {
    std::vector<std::string> stems;
    VersionKind kind;
    ManualFix fix;
  };
  // Three different dead ends: no stems at all, stems without a vocal among them, and vocals only.
  // An underscore leaves the vocals out, so the last case has no stem left to sum.
  const Case cases[] = {
      {{},
       VersionKind::Instrumental,
       versions_fix("No Instrumental, and no stems to make one from",
                    "Bounce it from your session, or send the stems so Vorn can sum it.")},
      {{"Drums.wav", "Bass.wav", "Piano.wav"},
       VersionKind::Instrumental,
       versions_fix("No Instrumental",
                    "Vorn found no stem named as a vocal, so it can't tell what to leave out or "
                    "keep. Bounce it from your session.")},
      {{"Lead Vox.wav", "Backing Vocals.wav"},
       VersionKind::Underscore,
       versions_fix("No Underscore", "No stems fit this version. Bounce it from your session.")},
  };
  for (const auto& c : cases) {
    PlanFixture plan;
    deliver_sunrise(plan, c.stems, {c.kind});
    plan_versions(plan.state);
    EXPECT_EQ(plan.state.manual, std::vector<ManualFix>{c.fix}) << c.fix.why;
    EXPECT_TRUE(plan.state.made_files.empty());
    EXPECT_TRUE(plan.state.steps.empty());
  }
}

TEST(MissingVersions, StemsAndMixNotAllOneWavFormatAreNotSummed) {
  // This text blames the stems. It is used for the cases below in which the stems differ among
  // themselves or one has no known WAV format.
  const auto refusal = versions_fix("No Instrumental",
                                    "The stems aren't all WAVs at one rate and depth (as the spec leaves them), so "
                                    "Vorn won't sum them: bounce it from your session.");
  // Stems that agree among themselves and a mix that doesn't: the sentence names the mix as the odd one out.
  const std::vector<std::pair<OutputFormat, std::string>> mixes = {
      {OutputFormat{44100, SampleFormat::I16, 2}, "44.1 kHz 16-bit"},
      {OutputFormat{48000, SampleFormat::F32, 2}, "48 kHz 32-bit float"},
  };
  for (const auto& [mix, shown] : mixes) {
    PlanFixture plan;
    deliver_sunrise(plan, {"Drums.wav", "Lead Vox.wav"}, {VersionKind::Instrumental}, mix);
    plan_versions(plan.state);
    EXPECT_EQ(plan.state.manual,
              std::vector<ManualFix>{versions_fix(
                  "No Instrumental", "The full mix is " + shown +
                                         " and the stems are 48 kHz 24-bit (as the spec leaves them), so Vorn won't "
                                         "sum them into a version that doesn't match the mix: bounce it from your "
                                         "session.")});
    EXPECT_TRUE(plan.state.made_files.empty());
  }
  {
    PlanFixture plan;  // one stem at another depth: the stems themselves differ, whatever the mix
    deliver_sunrise(plan, {"Drums.wav", "Lead Vox.wav"}, {VersionKind::Instrumental},
                    OutputFormat{48000, SampleFormat::F32, 2});
    // The new stem has the mix's own format, so the mix agrees with one stem and not with the
    // others. The stems are compared first, and their message wins over the one about the mix.
    plan.deliver({.rel = "Stems/Bass.wav", .stem = true, .format = OutputFormat{48000, SampleFormat::F32, 2}});
    plan.report.tracks.back().stems.push_back("Stems/Bass.wav");
    plan_versions(plan.state);
    EXPECT_EQ(plan.state.manual, std::vector<ManualFix>{refusal});
  }
  {
    PlanFixture plan;  // a chosen stem is an MP3 the copy keeps as it is
    deliver_sunrise(plan, {"Drums.wav", "Lead Vox.wav"}, {VersionKind::Instrumental});
    // A file without an entry in output_formats has no WAV format that could be compared, so it
    // counts as a mismatch and not as something to skip.
    plan.state.output_formats.erase("Stems/Drums.wav");
    plan_versions(plan.state);
    EXPECT_EQ(plan.state.manual, std::vector<ManualFix>{refusal});
  }
  {
    PlanFixture plan;  // a spec that takes no WAV, for stems that are all WAVs of one format
    deliver_sunrise(plan, {"Drums.wav", "Lead Vox.wav"}, {VersionKind::Instrumental});
    // The sum itself would work here, as stems and mix agree. It is refused because its result
    // would be a WAV, which this spec doesn't accept.
    plan.report.spec.audio.formats = {delivery::DeliveryFormat::Flac};
    plan_versions(plan.state);
    EXPECT_EQ(plan.state.manual,
              std::vector<ManualFix>{versions_fix(
                  "No Instrumental",
                  "The spec takes no WAV, and Vorn sums stems only into a WAV: bounce it from your session.")});
  }
}

// A cutdown maker that hands out what a test gives it and says why it made nothing otherwise.
struct FakeCutdowns {
  std::optional<PlannedFile> made{};
  std::optional<std::string> refusal{};

  CutdownMaker maker() const {
    // Both functions hold a pointer to this object and read its fields when they are called. The
    // fake must therefore stay alive until plan_versions has run. The track and version asked for
    // are ignored, so a test should list one missing cutdown.
    return CutdownMaker{
        [this](const delivery::TrackVersions&, VersionKind) { return made; },
        [this](const delivery::TrackVersions&, VersionKind) { return refusal; },
    };
  }
};

PlannedFile rendered_cutdown(std::string out) {
  PlannedFile file;
  file.out = std::move(out);
  // No file is written at this path: the helper serves tests that look at the format and the name
  // of a cutdown, not at its audio.
  file.source = source::Rendered{"renders/Sunrise 60.wav"};
  return file;
}

TEST(MissingVersions, ACutdownTheMakerDidntMakeIsComing) {
  {
    PlanFixture plan;
    // Without a maker there is no reason to quote, so the text points to the place where the
    // cutdown can be made.
    plan.cutdowns = no_cutdowns();
    deliver_sunrise(plan, {"Drums.wav"}, {VersionKind::Cut30});
    plan_versions(plan.state);
    EXPECT_EQ(plan.state.coming,
              (std::vector<Coming>{{"Sunrise", VersionKind::Cut30,
                                    "30 s cutdown of Sunrise: Deliver \u203a Cutdowns cuts it from the track's "
                                    "stems."}}));
    EXPECT_TRUE(plan.state.manual.empty());
  }
  {
    PlanFixture plan;
    // With a refusal set and nothing made, the maker's own words are put at the end of the
    // message.
    FakeCutdowns fake{.refusal = "the stems are shorter than 15 s"};
    plan.cutdowns = fake.maker();
    deliver_sunrise(plan, {"Drums.wav"}, {VersionKind::Cut15});
    plan_versions(plan.state);
    EXPECT_EQ(plan.state.coming, (std::vector<Coming>{{"Sunrise", VersionKind::Cut15,
                                                       "15 s cutdown of Sunrise: Cutdowns couldn't make it: the stems "
                                                       "are shorter than 15 s"}}));
  }
}

TEST(MissingVersions, AMadeCutdownTakesTheFullMixsFormatUnlessItsNameIsTaken) {
  {
    PlanFixture plan;
    FakeCutdowns fake{.made = rendered_cutdown("Mixes/Sunrise 60.wav")};
    plan.cutdowns = fake.maker();
    // The mix is 44.1 kHz float while the stem is 48 kHz 24-bit, so the expected conversion can
    // only have come from the mix.
    deliver_sunrise(plan, {"Drums.wav"}, {VersionKind::Cut60}, OutputFormat{44100, SampleFormat::F32, 2});
    plan_versions(plan.state);
    // The maker's file is kept as it was apart from the conversion, so starting from a copy also
    // checks that its name and source are untouched.
    auto expected = *fake.made;
    expected.convert = Conversion{44100, SampleFormat::F32};
    EXPECT_EQ(plan.state.made_files, std::vector<PlannedFile>{expected});
    EXPECT_EQ(plan.state.steps, (std::vector<FixStep>{{FixStepKind::Make, RuleId::Versions, "Mixes/Sunrise 60.wav",
                                                       "60 s cutdown made by Cutdowns"}}));
    // Taken paths are stored in lower case, which makes names that differ only in case collide.
    // The made file reserves its path so that a later one can't claim it.
    EXPECT_TRUE(plan.state.taken_paths.contains("mixes/sunrise 60.wav"));
    EXPECT_TRUE(plan.state.coming.empty());
  }
  {
    PlanFixture plan;
    FakeCutdowns fake{.made = rendered_cutdown("Mixes/Sunrise 60.wav")};
    plan.cutdowns = fake.maker();
    deliver_sunrise(plan, {"Drums.wav"}, {VersionKind::Cut60});
    // The path is taken before planning and in lower case, as the plan stores it. The message
    // still shows the name with its capitals.
    plan.state.taken_paths.insert("mixes/sunrise 60.wav");
    plan_versions(plan.state);
    EXPECT_TRUE(plan.state.made_files.empty());
    EXPECT_TRUE(plan.state.steps.empty());
    EXPECT_EQ(plan.state.coming,
              (std::vector<Coming>{{"Sunrise", VersionKind::Cut60,
                                    "60 s cutdown of Sunrise: a file named Mixes/Sunrise 60.wav is already in the "
                                    "delivery, so Vorn didn't make it over the top"}}));
  }
}

// --- What follows names the made files through the naming pass (`version_pattern_text`, `fill_naming_pattern`)
// and counts overs through the gain pass (`count_overs_after_gain`). ---

const std::vector<std::string> kFourStems = {"Drums.wav", "Bass.wav", "Lead Vox.wav", "Shaker.wav"};

TEST(MissingVersions, SummedVersionsKeepTheGroupsTheyAreMadeOf) {
  struct Case {
    std::vector<std::string> stems;
    VersionKind kind;
    std::string out;
    std::vector<std::string> inputs;
    std::string what;
  };
  // Instrumental drops the vocal. Underscore drops drums and percussion as well, which leaves only
  // the bass of the four stems. A cappella keeps just the vocals. A stem whose name says nothing
  // is kept in an instrumental with a note to check by ear, but left out of an a cappella without
  // one. A reference mix is not a stem to sum and would double the whole track.
  const Case cases[] = {
      {kFourStems,
       VersionKind::Instrumental,
       "Mixes/Sunrise_Instrumental.wav",
       {"Stems/Drums.wav", "Stems/Bass.wav", "Stems/Shaker.wav"},
       "Instrumental summed from 3 stems (a clean sum: no gain, no limiting)"},
      {kFourStems,
       VersionKind::Underscore,
       "Mixes/Sunrise_Underscore.wav",
       {"Stems/Bass.wav"},
       "Underscore summed from 1 stem (a clean sum: no gain, no limiting)"},
      {{"Lead Vox.wav", "Drums.wav", "Backing Vocals.wav", "Texture.wav"},
       VersionKind::ACappella,
       "Mixes/Sunrise_Acappella.wav",
       {"Stems/Lead Vox.wav", "Stems/Backing Vocals.wav"},
       "A cappella summed from 2 stems (a clean sum: no gain, no limiting)"},
      {{"Lead Vox.wav", "Texture.wav", "Reference Mix.wav"},
       VersionKind::Instrumental,
       "Mixes/Sunrise_Instrumental.wav",
       {"Stems/Texture.wav"},
       "Instrumental summed from 1 stem (a clean sum: no gain, no limiting); check by ear: Texture.wav wasn't "
       "recognised by name and was kept in"},
  };
  for (const auto& c : cases) {
    PlanFixture plan;
    deliver_sunrise(plan, c.stems, {c.kind});
    plan_versions(plan.state);
    ASSERT_EQ(plan.state.made_files.size(), 1u) << c.what;
    const auto& made = plan.state.made_files[0];
    EXPECT_EQ(made.out, c.out);
    // The sum names the mix it belongs to and has the mix's two channels. Its inputs keep the
    // order of the stems.
    EXPECT_EQ(made.source, (Source{source::Sum{c.inputs, "Mixes/Sunrise.wav", 2}})) << c.what;
    EXPECT_EQ(made.convert, (Conversion{48000, SampleFormat::I24})) << c.what;
    EXPECT_TRUE(made.keep);
    EXPECT_EQ(plan.state.steps, (std::vector<FixStep>{{FixStepKind::Make, RuleId::Versions, c.out, c.what}}));
    // The made file's format is recorded like that of a delivered one, so it can be looked up by
    // its output path.
    EXPECT_EQ(plan.state.output_formats.at(c.out), (OutputFormat{48000, SampleFormat::I24, 2}));
    EXPECT_TRUE(plan.state.manual.empty()) << c.what;
  }
}

TEST(MissingVersions, AMadeVersionTakesTheFullMixsTagsButNeverItsIsrc) {
  PlanFixture plan;
  delivery::MetadataRules rules;
  rules.required = {metadata::TagField::Isrc, metadata::TagField::VersionType};
  plan.report.spec.metadata = rules;
  deliver_sunrise(plan, kFourStems, {VersionKind::Instrumental});
  // The tags are taken from the planned ones, not from the delivered file, so that fixes planned
  // earlier carry over. Here they are set by hand in place of a tag pass.
  plan.state.planned_tags["Mixes/Sunrise.wav"] = {{metadata::TagField::Title, "Sunrise"},
                                                  {metadata::TagField::Isrc, "GBABC2600012"},
                                                  {metadata::TagField::VersionType, "Full mix"}};
  plan_versions(plan.state);
  ASSERT_EQ(plan.state.made_files.size(), 1u);
  // Title is copied, the ISRC is dropped and Full mix is replaced by the words for the new
  // version. Copying the version type as it stands would label the instrumental as the full mix.
  EXPECT_EQ(plan.state.made_files[0].tags, (metadata::Tags{{metadata::TagField::Title, "Sunrise"},
                                                           {metadata::TagField::VersionType, "Instrumental"}}));
  // The dropped ISRC is required, so the made version gets a fix of its own under its output path.
  EXPECT_EQ(plan.state.manual,
            (std::vector<ManualFix>{{RuleId::MetadataRequired, "Mixes/Sunrise_Instrumental.wav",
                                     "No ISRC on the made version",
                                     "Every version needs its own ISRC: register one and add it in Metadata."}}));
}

TEST(MissingVersions, WithoutAFullMixTheSumTakesTheFirstStemsFormatAndLiesAtTheTop) {
  PlanFixture plan;
  for (const auto& stem : {"Stems/Drums.wav", "Stems/Lead Vox.wav"}) {
    // Rate, depth and channel count all differ from those of the other tests, so the values
    // expected below must come from these stems.
    plan.deliver({.rel = stem, .stem = true, .format = OutputFormat{96000, SampleFormat::F32, 1}});
  }
  plan.add_track("Sunrise", std::nullopt, {"Stems/Drums.wav", "Stems/Lead Vox.wav"}, {VersionKind::ACappella});
  plan_versions(plan.state);
  ASSERT_EQ(plan.state.made_files.size(), 1u);
  // The other sums lie in the folder of their mix. Without a mix there is no folder to follow, no
  // path to name in the sum and no tags to take over.
  EXPECT_EQ(plan.state.made_files[0].out, "Sunrise_Acappella.wav");
  EXPECT_EQ(plan.state.made_files[0].source, (Source{source::Sum{{"Stems/Lead Vox.wav"}, std::nullopt, 1}}));
  EXPECT_EQ(plan.state.made_files[0].convert, (Conversion{96000, SampleFormat::F32}));
  EXPECT_FALSE(plan.state.made_files[0].tags);
}

TEST(MissingVersions, AVersionThePatternCantNameIsAManualFix) {
  PlanFixture plan;
  plan.report.spec.naming = delivery::NamingRule{"{title}_{version}_{bpm}bpm", false};
  // The pattern is needed twice, as text in the spec and compiled in the state, and the two have
  // to match.
  plan.state.naming = *delivery::compile_naming_pattern("{title}_{version}_{bpm}bpm");
  deliver_sunrise(plan, kFourStems, {VersionKind::Instrumental});
  plan_versions(plan.state);
  EXPECT_TRUE(plan.state.made_files.empty());
  EXPECT_EQ(plan.state.manual,
            std::vector<ManualFix>{versions_fix("No Instrumental",
                                                "Vorn couldn't name it to the spec's pattern (the tempo or key may be "
                                                "missing): type them in under Make it pass and plan again.")});

  PlanFixture typed;
  typed.report.spec.naming = plan.report.spec.naming;
  typed.state.naming = plan.state.naming;
  // The typed tempo is the only difference from the plan above, and it is enough to fill the gap
  // in the pattern: the name ends in 92bpm.
  typed.options.bpm = "92";
  deliver_sunrise(typed, kFourStems, {VersionKind::Instrumental});
  plan_versions(typed.state);
  ASSERT_EQ(typed.state.made_files.size(), 1u);
  EXPECT_EQ(typed.state.made_files[0].out, "Mixes/Sunrise_Instrumental_92bpm.wav");
}

TEST(MissingVersions, VersionsComeBeforeTheGroupsAndSumTheSeparateStems) {
  PlanFixture plan;
  // This also asks for one stem per group. The four stems fall into four different groups, so two
  // versions and four groups make six files.
  plan.options.grouped_stems = true;
  deliver_sunrise(plan, kFourStems, {VersionKind::Instrumental, VersionKind::ACappella});
  plan_versions(plan.state);
  std::vector<std::string> outs;
  for (const auto& made : plan.state.made_files) outs.push_back(made.out);
  // The versions come first in the order they were missing, then the groups in an order of their
  // own: Percussion stands before Bass, although Shaker was delivered last.
  EXPECT_EQ(outs, (std::vector<std::string>{"Mixes/Sunrise_Instrumental.wav", "Mixes/Sunrise_Acappella.wav",
                                            "Stems/Sunrise_Drums.wav", "Stems/Sunrise_Percussion.wav",
                                            "Stems/Sunrise_Bass.wav", "Stems/Sunrise_Vocals.wav"}));
  ASSERT_EQ(outs.size(), 6u);
  // The a cappella sums the delivered vocal stem and not the grouped Vocals file, which comes
  // later in the list.
  EXPECT_EQ(std::get<source::Sum>(plan.state.made_files[1].source).inputs,
            std::vector<std::string>{"Stems/Lead Vox.wav"});
  // The stems stay planned, out of the copy, as the sums' inputs.
  EXPECT_EQ(std::ranges::count(plan.state.files, false, &PlannedFile::keep), 4);
}

TEST(MissingVersions, ASummedVersionWhoseNameIsTakenIsPassedOverWithoutARecord) {
  PlanFixture plan;
  deliver_sunrise(plan, kFourStems, {VersionKind::Instrumental});
  // This is the path the sum would get from the pattern, in lower case. Unlike a cutdown, which is
  // then listed as coming, a sum is dropped silently.
  plan.state.taken_paths.insert("mixes/sunrise_instrumental.wav");
  plan_versions(plan.state);
  EXPECT_TRUE(plan.state.made_files.empty());
  EXPECT_TRUE(plan.state.steps.empty());
  EXPECT_TRUE(plan.state.manual.empty());
  EXPECT_TRUE(plan.state.coming.empty());
}

TEST(MissingVersions, ARenderedCutdownOverFullScaleAtAnIntegerFormatIsComing) {
  test::TempDir dir;
  // Here the render is a real file, because its samples have to be counted. 1.5 and -1.2 lie
  // beyond full scale on either side, which gives the 2 in the message.
  const auto render =
      test::write_wav(dir / "Sunrise 60.wav", 48000, 1, SampleFormat::F32, std::vector<float>{0.5f, 1.5f, -1.2f, 0.2f});
  PlanFixture plan;
  FakeCutdowns fake{.made = PlannedFile{.out = "Mixes/Sunrise 60.wav", .source = source::Rendered{render}}};
  plan.cutdowns = fake.maker();
  // The mix has the default 24-bit format at the render's own rate, so the samples are counted as
  // they are, without resampling. Float could have kept the peaks.
  deliver_sunrise(plan, {"Drums.wav"}, {VersionKind::Cut60});
  plan_versions(plan.state);
  EXPECT_TRUE(plan.state.made_files.empty());
  EXPECT_EQ(plan.state.coming,
            (std::vector<Coming>{{"Sunrise", VersionKind::Cut60,
                                  "60 s cutdown of Sunrise: the stems add up to over full scale in this edit (2 "
                                  "samples), so at the mix's own format it would be clipped. Vorn didn't make it: "
                                  "make it from Cutdowns as 32-bit float, or lower the stems first."}}));
}

// An integer edit under full scale at the stems' rate, whose crests lie between its samples: the writer refuses its
// copy at another rate, so the plan must not promise it; at the mix's own rate nothing is resampled and it is made.
TEST(MissingVersions, ARenderedCutdownOverFullScaleOnceResampledIsComing) {
  test::TempDir dir;
  std::vector<float> crests;
  // The values run 0.99, 0.99, -0.99, -0.99, which is a tone at a quarter of the sample rate
  // caught 45 degrees either side of its crests. The wave between the samples reaches about 0.99
  // times 1.41, or 1.40, although no stored sample passes 0.99.
  for (int i = 0; i < 4000; ++i) crests.push_back(i % 4 < 2 ? 0.99f : -0.99f);
  const auto render = test::write_wav(dir / "Sunrise 30.wav", 44100, 1, SampleFormat::I24, crests);
  struct Case {
    std::uint32_t mix_rate;
    bool made;
  };
  // Only the mix's rate changes. At 48 kHz new samples are worked out between the old ones and
  // some land near the crests. At 44.1 kHz the stored samples are used, and they fit.
  for (const auto& [mix_rate, made] : {Case{48000, false}, Case{44100, true}}) {
    SCOPED_TRACE(mix_rate);
    PlanFixture plan;
    FakeCutdowns fake{.made = PlannedFile{.out = "Mixes/Sunrise 30.wav", .source = source::Rendered{render}}};
    plan.cutdowns = fake.maker();
    deliver_sunrise(plan, {"Drums.wav"}, {VersionKind::Cut30}, OutputFormat{mix_rate, SampleFormat::I24, 2});
    plan_versions(plan.state);
    EXPECT_EQ(plan.state.made_files.size(), made ? 1U : 0U);
    if (made) {
      EXPECT_TRUE(plan.state.coming.empty());
      continue;
    }
    ASSERT_EQ(plan.state.coming.size(), 1U);
    EXPECT_EQ(plan.state.coming[0].version, VersionKind::Cut30);
    // The start and the end of the message are checked but not the number between them, since it
    // depends on how the resampler rounds the crests.
    EXPECT_TRUE(plan.state.coming[0].what.starts_with(
        "30 s cutdown of Sunrise: resampled to 48 kHz this edit goes over full scale ("))
        << plan.state.coming[0].what;
    EXPECT_TRUE(plan.state.coming[0].what.ends_with(
        "samples), so at the mix's own format it would be clipped. Vorn didn't make it: make it from Cutdowns as "
        "32-bit float, or lower the stems first."))
        << plan.state.coming[0].what;
  }
}

}  // namespace
}  // namespace vorn::fix
