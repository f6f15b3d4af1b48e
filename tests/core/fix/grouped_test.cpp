/*
 * Sums a track's separate stems into one file per instrument group and checks what that does to
 * the rest of the plan. deliver_song or a test's own setup fills a PlanFixture with planned files,
 * steps and a track, and run_versions then changes that state in place. Grouped files appear in
 * made_files, the stems they replace lose `keep` and their steps, and a refusal goes to `manual`.
 * Options, formats and taken paths must therefore be set before run_versions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/fix/plan_state.hpp"
#include "tests/support/plan_states.hpp"

namespace vorn::fix {
namespace {

using audio::SampleFormat;
using test::PlanFixture;

// Five stems for four groups: Kick and Snare share Drums, while Congas, Bass and Lead Vox each
// stand alone in theirs.
const std::vector<std::string> kSongStems = {"Song/Stems/Kick.wav", "Song/Stems/Snare.wav", "Song/Stems/Congas.wav",
                                             "Song/Stems/Bass.wav", "Song/Stems/Lead Vox.wav"};

// The track Song with its full mix and the five stems, each planned with a step of its own.
void deliver_song(PlanFixture& plan, OutputFormat mix_format = {}) {
  // Switched on here for the tests that share this setup. A test that wants it off has to reset it
  // after this call.
  plan.options.grouped_stems = true;
  plan.deliver({.rel = "Song/Song.wav", .format = mix_format});
  for (const auto& stem : kSongStems) {
    plan.deliver({.rel = stem, .stem = true});
    // Gives each stem a step, so a test can see whether the steps of a dropped stem go with it.
    plan.state.steps.push_back(FixStep{FixStepKind::Tags, std::nullopt, stem, "Tags added: Title (typed in)"});
  }
  // A step on the mix, which must survive while those of the replaced stems are removed.
  plan.state.steps.push_back(FixStep{FixStepKind::Gain, delivery::RuleId::Loudness, "Song/Song.wav", "gain"});
  plan.add_track("Song", "Song/Song.wav", kSongStems, {});
}

void run_versions(PlanFixture& plan) { plan_versions(plan.state); }

std::vector<std::string> outs_of(const std::vector<PlannedFile>& files) {
  std::vector<std::string> outs;
  for (const auto& file : files) outs.push_back(file.out);
  return outs;
}

TEST(GroupedStems, EachGroupIsSummedIntoOneFileBesideTheStemsAndTheSeparateStemsLeaveTheCopy) {
  PlanFixture plan;
  deliver_song(plan);
  run_versions(plan);

  const auto& made = plan.state.made_files;
  EXPECT_EQ(outs_of(made), (std::vector<std::string>{"Song/Stems/Song_Drums.wav", "Song/Stems/Song_Percussion.wav",
                                                     "Song/Stems/Song_Bass.wav", "Song/Stems/Song_Vocals.wav"}));
  ASSERT_EQ(made.size(), 4u);
  // A sum holds its stems, the full mix it follows and the channel count. A group with one stem,
  // such as Percussion, is written as a sum too.
  EXPECT_EQ(made[0].source, (Source{source::Sum{{"Song/Stems/Kick.wav", "Song/Stems/Snare.wav"}, "Song/Song.wav", 2}}));
  EXPECT_EQ(made[1].source, (Source{source::Sum{{"Song/Stems/Congas.wav"}, "Song/Song.wav", 2}}));
  EXPECT_EQ(made[0].convert, (Conversion{48000, SampleFormat::I24}));
  EXPECT_FALSE(made[0].tags);
  EXPECT_TRUE(made[0].keep);

  // The five tag steps are gone, as their files leave the copy. The mix's gain stays first,
  // followed by one Make step for each group.
  const std::vector<FixStep> steps = {
      {FixStepKind::Gain, delivery::RuleId::Loudness, "Song/Song.wav", "gain"},
      {FixStepKind::Make, std::nullopt, "Song/Stems/Song_Drums.wav", "Drums stem summed from 2 stems"},
      {FixStepKind::Make, std::nullopt, "Song/Stems/Song_Percussion.wav", "Percussion stem summed from 1 stem"},
      {FixStepKind::Make, std::nullopt, "Song/Stems/Song_Bass.wav", "Bass stem summed from 1 stem"},
      {FixStepKind::Make, std::nullopt, "Song/Stems/Song_Vocals.wav", "Vocals stem summed from 1 stem"},
  };
  EXPECT_EQ(plan.state.steps, steps);
  for (const auto& file : plan.state.files) {
    EXPECT_EQ(file.keep, file.out == "Song/Song.wav") << file.out;
  }
  // New names are reserved in lower case, so a later file whose name differs just in case would
  // collide with them.
  EXPECT_TRUE(plan.state.taken_paths.contains("song/stems/song_drums.wav"));
  EXPECT_TRUE(plan.state.manual.empty());
}

TEST(GroupedStems, StemsNotAllOfOneRateAndDepthStayAsTheyAre) {
  struct Case {
    // Empty means that the stem has no planned output format, which is how a file kept as MP3
    // looks to the planner.
    const char* name;
    std::optional<OutputFormat> odd;
  };
  const Case cases[] = {{"one at 44.1 kHz", OutputFormat{44100, SampleFormat::I24, 2}},
                        {"one kept as MP3", std::nullopt}};
  for (const auto& c : cases) {
    PlanFixture plan;
    deliver_song(plan);
    if (c.odd) {
      plan.state.output_formats["Song/Stems/Bass.wav"] = *c.odd;
    } else {
      plan.state.output_formats.erase("Song/Stems/Bass.wav");
    }
    // Copied before the run, because plan_versions edits the steps in place.
    const auto steps_before = plan.state.steps;
    run_versions(plan);
    // One odd stem stops all the groups, not just Bass: the format check covers the track's stems
    // together.
    EXPECT_TRUE(plan.state.made_files.empty()) << c.name;
    EXPECT_EQ(plan.state.steps, steps_before) << c.name;
    EXPECT_EQ(plan.state.manual, (std::vector<ManualFix>{{std::nullopt, "Song", "Grouped stems not made",
                                                          "The stems aren't all WAVs at one rate and depth, so Vorn "
                                                          "won't sum them."}}))
        << c.name;
    // The refusal doesn't mark the track's stems rule as handled, so that rule stays open.
    EXPECT_FALSE(plan.state.handled.contains({delivery::RuleId::Stems, "Song"})) << c.name;
    for (const auto& file : plan.state.files) EXPECT_TRUE(file.keep) << c.name << " " << file.out;
  }
}

TEST(GroupedStems, GroupsTakeTheFullMixsFormatAndChannelsEvenWhenTheStemsDiffer) {
  PlanFixture plan;
  // The mix alone is 44.1 kHz, 16-bit and mono. The stems keep the fixture's default format, so a
  // group that followed them would fail the checks below.
  deliver_song(plan, OutputFormat{44100, SampleFormat::I16, 1});
  run_versions(plan);
  ASSERT_FALSE(plan.state.made_files.empty());
  for (const auto& made : plan.state.made_files) {
    EXPECT_EQ(made.convert, (Conversion{44100, SampleFormat::I16})) << made.out;
    EXPECT_EQ(std::get<source::Sum>(made.source).channels, 1) << made.out;
  }
}

TEST(GroupedStems, AReferenceMixIsInNoGroupButLeavesTheCopyAndGroupNamesAreSafeFileNames) {
  PlanFixture plan;
  plan.options.grouped_stems = true;
  const std::vector<std::string> stems = {"Horns.wav", "Reference Mix.wav"};
  for (const auto& stem : stems) plan.deliver({.rel = stem, .stem = true});
  // Without a full mix, the sum has no mix to follow: its source holds nullopt and two channels.
  plan.add_track("Song", std::nullopt, stems, {});
  run_versions(plan);
  ASSERT_EQ(plan.state.made_files.size(), 1u);
  EXPECT_EQ(plan.state.made_files[0].out, "Song_Strings and Brass.wav");
  EXPECT_EQ(plan.state.made_files[0].source, (Source{source::Sum{{"Horns.wav"}, std::nullopt, 2}}));
  // The reference mix is dropped although no group contains it, since it is not a stem that the
  // grouped files could lose.
  for (const auto& file : plan.state.files) EXPECT_FALSE(file.keep) << file.out;
}

TEST(GroupedStems, AGroupedStemIsKnownByEitherSpellingOfItsGroup) {
  // Copies made before the group's name was spelled as the group list spells it keep "&" in their names.
  for (const std::string_view name : {"Song_Strings and Brass.wav", "Song_Strings & Brass.wav"}) {
    EXPECT_EQ(stem_group_of(name), stems::StemGroup::StringsBrass) << name;
  }
}

TEST(GroupedStems, NothingHappensWithoutTheOptionOrWithoutPlannedStems) {
  {
    PlanFixture plan;
    deliver_song(plan);
    // Has to follow deliver_song, which turns the option on.
    plan.options.grouped_stems = false;
    run_versions(plan);
    EXPECT_TRUE(plan.state.made_files.empty());
    for (const auto& file : plan.state.files) EXPECT_TRUE(file.keep);
  }
  {
    PlanFixture plan;
    plan.options.grouped_stems = true;
    plan.add_track("Song", std::nullopt, {"Stems/Bass.wav"}, {});  // the stem wasn't planned
    run_versions(plan);
    EXPECT_TRUE(plan.state.made_files.empty());
    EXPECT_TRUE(plan.state.manual.empty());
  }
}

TEST(GroupedStems, AGroupWhoseNameIsTakenIsPassedOver) {
  PlanFixture plan;
  deliver_song(plan);
  // Stands for a file already in the copy. The key is lower case, as taken_paths holds its names,
  // or the clash with Song_Bass.wav would not be found.
  plan.state.taken_paths.insert("song/stems/song_bass.wav");
  run_versions(plan);
  EXPECT_EQ(outs_of(plan.state.made_files),
            (std::vector<std::string>{"Song/Stems/Song_Drums.wav", "Song/Stems/Song_Percussion.wav",
                                      "Song/Stems/Song_Vocals.wav"}));
}

TEST(GroupedStems, AStemThatHoldsItsGroupsNameIsNeverLostFromTheCopy) {
  struct Case {
    const char* name;
    std::vector<std::string> stems;
    std::vector<std::string> made;  // grouped stems planned
    std::vector<std::string> kept;  // separate stems still delivered
  };
  // A stem may already have the name its group would get. Then the group isn't made and the stem
  // stays, while other groups go on: Kick and Snare still become Song_Drums.wav. The last row
  // shows that song_bass.wav counts as the same name.
  const Case cases[] = {
      {"the bass stem is the bass group's only stem",
       {"Stems/Kick.wav", "Stems/Snare.wav", "Stems/Song_Bass.wav"},
       {"Stems/Song_Drums.wav"},
       {"Stems/Song_Bass.wav"}},
      {"every stem is its group's file already",
       {"Stems/Song_Bass.wav", "Stems/Song_Drums.wav"},
       {},
       {"Stems/Song_Bass.wav", "Stems/Song_Drums.wav"}},
      {"the name differs in case only",
       {"Stems/song_bass.wav", "Stems/Kick.wav"},
       {"Stems/Song_Drums.wav"},
       {"Stems/song_bass.wav"}},
  };
  for (const auto& c : cases) {
    PlanFixture plan;
    plan.options.grouped_stems = true;
    for (const auto& stem : c.stems) {
      plan.deliver({.rel = stem, .stem = true});
      plan.state.steps.push_back(FixStep{FixStepKind::Tags, std::nullopt, stem, "Tags added: Title (typed in)"});
    }
    plan.add_track("Song", std::nullopt, c.stems, {});
    run_versions(plan);
    EXPECT_EQ(outs_of(plan.state.made_files), c.made) << c.name;
    std::vector<std::string> kept;
    for (const auto& file : plan.state.files) {
      if (file.keep) kept.push_back(file.out);
    }
    EXPECT_EQ(kept, c.kept) << c.name;
    for (const auto& stem : c.kept) {
      // A kept stem is still written, so its steps must stay with it.
      EXPECT_TRUE(std::ranges::any_of(plan.state.steps, [&](const FixStep& step) { return step.file == stem; }))
          << c.name << ": the steps of " << stem << " stay";
    }
    // Nothing is reported here: the stem already serves as its group's file. A name held by an
    // unrelated file is reported, as the next test shows.
    EXPECT_TRUE(plan.state.manual.empty()) << c.name;
  }
}

TEST(GroupedStems, AGroupWhoseNameIsHeldByAnotherFileKeepsItsStemsAndSaysWhy) {
  PlanFixture plan;
  deliver_song(plan);
  plan.state.taken_paths.insert("song/stems/song_bass.wav");
  run_versions(plan);
  for (const auto& file : plan.state.files) {
    // The Bass stem stays because no grouped file replaces it. The other four stems are in groups
    // that were made, so they leave the copy.
    EXPECT_EQ(file.keep, file.out == "Song/Song.wav" || file.out == "Song/Stems/Bass.wav") << file.out;
  }
  EXPECT_EQ(plan.state.manual,
            (std::vector<ManualFix>{{std::nullopt, "Song", "Bass stem not made",
                                     "A file in the copy is already named Song_Bass.wav, so Vorn kept the Bass stems "
                                     "as they are."}}));
}

}  // namespace
}  // namespace vorn::fix
