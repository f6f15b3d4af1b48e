/*
 * Puts the confirmed details of one track on the outputs of a plan through plan_track_details,
 * which first moves made_files into files and then tags what is kept. Each output gets the shared
 * title and artist plus fields worked out from what it is, such as a stem, an instrumental or a
 * full mix. Fields a file already has are left alone. A delivery with more than one track gets a
 * single manual fix and no tags, and the count of unchanged files drops when one of them gains
 * tags.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fix/plan_state.hpp"
#include "tests/support/plan_states.hpp"

namespace vorn::fix {
namespace {

using metadata::TagField;
using metadata::Tags;
using test::PlanFixture;

// The ISRC is here to show that it isn't passed on: none of the expected tag sets below contains
// it.
const Tags kDetails = {{TagField::Title, "Sunrise"}, {TagField::Artist, "Ann Lee"}, {TagField::Isrc, "GBABC2600012"}};

const PlannedFile& planned(const PlanFixture& plan, const std::string& out) {
  // Looking a file up by its output path keeps the checks free of the order in which files were
  // delivered or joined.
  const auto found = std::ranges::find(plan.state.files, out, &PlannedFile::out);
  EXPECT_NE(found, plan.state.files.end()) << out;
  return *found;
}

TEST(TrackDetails, MadeFilesJoinThePlanAndNothingElseHappensWithoutDetails) {
  PlanFixture plan;
  plan.deliver({.rel = "Sunrise.wav"});
  plan.add_track("Sunrise", "Sunrise.wav", {}, {});
  plan.add_track("Other", std::nullopt, {}, {});
  // The made file joins the delivered one, which gives the two files expected below, and
  // made_files is left empty so that nothing can join twice.
  plan.state.made_files.push_back(PlannedFile{.out = "Sunrise_Instrumental.wav"});
  plan_track_details(plan.state);
  EXPECT_EQ(plan.state.files.size(), 2u);
  EXPECT_TRUE(plan.state.made_files.empty());
  EXPECT_TRUE(plan.state.steps.empty());
  EXPECT_TRUE(plan.state.manual.empty());
}

TEST(TrackDetails, TwoTracksGetOneFixAndNoFileIsTagged) {
  PlanFixture plan;
  plan.options.track = kDetails;
  plan.deliver({.rel = "Sunrise.wav"});
  plan.add_track("Sunrise", "Sunrise.wav", {}, {});
  plan.add_track("Other", std::nullopt, {}, {});
  plan_track_details(plan.state);
  // The fix carries no rule, because it comes from the typed details and not from a check of the
  // spec. For the same reason nothing is marked as handled.
  EXPECT_EQ(plan.state.manual,
            (std::vector<ManualFix>{{std::nullopt, "Track details",
                                     "This delivery holds 2 tracks; the confirmed track details belong to one",
                                     "Vorn won't put one track's details on another's files: tag each track in "
                                     "Metadata."}}));
  EXPECT_TRUE(plan.state.handled.empty());
  EXPECT_TRUE(plan.state.steps.empty());
  EXPECT_FALSE(plan.state.files[0].tags);
}

TEST(TrackDetails, EachKeptOutputIsDescribedByWhatItIs) {
  struct Case {
    std::string out;
    Tags expected;  // the details as this made output carries them: never the track's ISRC
  };
  const Case cases[] = {
      {"Stems/Lead Vox .wav",
       {{TagField::Title, "Sunrise"},
        {TagField::Artist, "Ann Lee"},
        {TagField::Instrumentation, "Vocals"},
        {TagField::VersionType, "Stem \u00b7 Lead Vox"}}},
      {"Stems/Congas.wav",
       {{TagField::Title, "Sunrise"},
        {TagField::Artist, "Ann Lee"},
        {TagField::Instrumentation, "Percussion"},
        {TagField::VersionType, "Stem \u00b7 Congas"},
        {TagField::Vocals, "Instrumental"}}},
      {"Stems/FX.wav",
       {{TagField::Title, "Sunrise"}, {TagField::Artist, "Ann Lee"}, {TagField::VersionType, "Stem \u00b7 FX"}}},
      {"Sunrise Instrumental Clean.wav",
       {{TagField::Title, "Sunrise"},
        {TagField::Artist, "Ann Lee"},
        {TagField::VersionType, "Instrumental, Clean"},
        {TagField::Vocals, "Instrumental"}}},
      {"Sunrise Acappella.wav",
       {{TagField::Title, "Sunrise"},
        {TagField::Artist, "Ann Lee"},
        {TagField::Instrumentation, "Vocals"},
        {TagField::VersionType, "A cappella"}}},
      {"Sunrise.wav",
       {{TagField::Title, "Sunrise"}, {TagField::Artist, "Ann Lee"}, {TagField::VersionType, "Full mix"}}},
  };
  // Each case gets a fresh plan with one made file and no tracks, so the output's name is the only
  // thing that can tell what it is.
  for (const auto& c : cases) {
    PlanFixture plan;
    plan.options.track = kDetails;
    plan.state.made_files.push_back(PlannedFile{.out = c.out, .source = source::Sum{}});
    plan_track_details(plan.state);
    ASSERT_TRUE(plan.state.files[0].tags) << c.out;
    EXPECT_EQ(*plan.state.files[0].tags, c.expected) << c.out;
  }
}

TEST(TrackDetails, OnlyMissingFieldsAreAddedAndAFileThatNeededNothingIsNoLongerUnchanged) {
  PlanFixture plan;
  plan.options.track = kDetails;
  plan.deliver({.rel = "Sunrise.wav", .tags = {{TagField::Title, "Sunrise (own)"}}});
  plan.deliver({.rel = "Sunrise Clean.wav", .convert = Conversion{}});
  // This step marks the file as already changed, so it isn't part of the unchanged count and
  // gaining tags must not lower that count.
  plan.state.steps.push_back(FixStep{FixStepKind::Convert, delivery::RuleId::SampleRate, "Sunrise Clean.wav", "c"});
  plan.deliver(
      {.rel = "Sunrise Explicit.wav",
       .tags = {{TagField::Title, "Sunrise"}, {TagField::Artist, "Ann Lee"}, {TagField::VersionType, "Explicit"}}});
  plan.deliver({.rel = "Stems/Bass.wav", .stem = true});
  // A file that stays out of the copy gets no tags, even though it belongs to the track.
  plan.state.files.back().keep = false;
  plan.state.unchanged = 3;
  plan.add_track("Sunrise", "Sunrise.wav", {"Stems/Bass.wav"}, {});
  plan_track_details(plan.state);

  EXPECT_EQ(
      *planned(plan, "Sunrise.wav").tags,
      (Tags{{TagField::Title, "Sunrise (own)"}, {TagField::Artist, "Ann Lee"}, {TagField::VersionType, "Full mix"}}));
  // This file already has all three fields, so no tags are planned, no step is reported and it
  // still counts as unchanged.
  EXPECT_FALSE(planned(plan, "Sunrise Explicit.wav").tags);
  EXPECT_FALSE(planned(plan, "Stems/Bass.wav").tags);
  // New steps go behind those of earlier passes, in the order of the files, and name just the
  // fields that were added. Sunrise.wav keeps its own title, so Title is absent from its step.
  const std::vector<FixStep> steps = {
      {FixStepKind::Convert, delivery::RuleId::SampleRate, "Sunrise Clean.wav", "c"},
      {FixStepKind::Tags, std::nullopt, "Sunrise.wav", "Track details added: Artist, Version type"},
      {FixStepKind::Tags, std::nullopt, "Sunrise Clean.wav", "Track details added: Title, Artist, Version type"},
  };
  EXPECT_EQ(plan.state.steps, steps);
  // Only Sunrise.wav was counted as needing nothing and now gains tags.
  EXPECT_EQ(plan.state.unchanged, 2u);
}

TEST(TrackDetails, AReportWithoutTracksIsTaggedAsOneTrackAndUnchangedNeverGoesBelowZero) {
  PlanFixture plan;
  plan.options.track = kDetails;
  plan.deliver({.rel = "Sunrise.wav"});
  plan_track_details(plan.state);
  EXPECT_TRUE(plan.state.files[0].tags);
  // The count is unsigned, so taking one from zero would wrap round to a huge number instead of
  // staying at 0.
  EXPECT_EQ(plan.state.unchanged, 0u);
}

}  // namespace
}  // namespace vorn::fix
