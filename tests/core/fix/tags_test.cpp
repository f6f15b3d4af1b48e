/*
 * Delivers files with known tags to a plan, sets what the spec requires and what the user typed,
 * and runs plan_tags once. The results land in several places that have to agree: the tags planned
 * on each file, the steps that tell what was added, the manual fixes for what is still missing,
 * the handled rules and planned_tags. A file's own values come before typed ones, and further
 * values come from its name or from its track's main mix. An ISRC is not spread across versions,
 * and stems follow narrower rules than mixes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fix/plan_state.hpp"
#include "tests/support/plan_states.hpp"

namespace vorn::fix {
namespace {

using delivery::RuleId;
using metadata::TagField;
using metadata::Tags;
using test::PlanFixture;

constexpr std::string_view kWhyNoCredits =
    "Vorn won't make up who wrote or owns a track: type the values in under Make it pass and plan again, or add them "
    "in Metadata.";
// This longer reason replaces the plain one as soon as an ISRC is among the missing fields, even
// when credits are missing too.
constexpr std::string_view kWhyNoCode =
    "Vorn won't make up who wrote or owns a track, or a registration code (each version needs its own ISRC): type "
    "the values in under Make it pass, or add them in Metadata.";

void require(PlanFixture& plan, std::vector<TagField> required, std::vector<TagField> same = {},
             bool on_stems = false) {
  // The whole rule set is replaced, so call this once per plan and before plan_tags. With the
  // defaults no field has to agree across versions and stems are exempt from the required list.
  delivery::MetadataRules rules;
  rules.required = std::move(required);
  rules.same_across_versions = std::move(same);
  rules.required_on_stems = on_stems;
  plan.report.spec.metadata = rules;
}

TEST(TagFixes, RequiredCreditsNobodyGaveAreOneManualFixNamingThemInTheSpecsOrder) {
  struct Case {
    std::vector<TagField> required;
    Tags typed;
    std::string what;
    std::string_view why;
  };
  const Case cases[] = {
      {{TagField::Composers, TagField::Publishers}, {}, "No Composers, Publishers", kWhyNoCredits},
      // A typed ISRC would give every version the same code, so it never fills one.
      {{TagField::Isrc, TagField::Composers}, {{TagField::Isrc, "GBABC2600012"}}, "No ISRC, Composers", kWhyNoCode},
      // A value of nothing but spaces says nothing.
      {{TagField::Composers}, {{TagField::Composers, "   "}}, "No Composers", kWhyNoCredits},
  };
  for (const auto& c : cases) {
    PlanFixture plan;
    require(plan, c.required);
    plan.options.tags = c.typed;
    plan.deliver({.rel = "Sunrise.wav"});
    plan_tags(plan.state);
    // The fields are named in the order the spec lists them: ISRC, Composers in the second case,
    // because that is how its required list reads. One fix covers all the missing fields of a
    // file.
    EXPECT_EQ(plan.state.manual,
              (std::vector<ManualFix>{{RuleId::MetadataRequired, "Sunrise.wav", c.what, std::string(c.why)}}))
        << c.what;
    EXPECT_TRUE(plan.state.steps.empty()) << c.what;
    // An unset value means that no tags are planned for the file, which differs from planning an
    // empty set.
    EXPECT_FALSE(plan.state.files[0].tags) << c.what;
    // planned_tags still gets an entry for the file, so a lookup by its delivered path works even
    // when there is nothing to write.
    EXPECT_TRUE(plan.state.planned_tags.at("Sunrise.wav").empty()) << c.what;
  }
}

TEST(TagFixes, TypedAndWorkedOutValuesFillWhatTheFileLacksAndAnswerTheRule) {
  PlanFixture plan;
  require(plan, {TagField::Title, TagField::Bpm, TagField::Genre});
  // Genre is required, Mood is not, and both are filled in. The typed ISRC is dropped without a
  // word in the step, since one code can't serve two versions.
  plan.options.tags = {{TagField::Genre, "Ambient"}, {TagField::Mood, "Calm"}, {TagField::Isrc, "GBABC2600012"}};
  // The name alone gives two values here: 120bpm becomes the BPM 120, and what is left, without
  // folder and extension, becomes the title Sunrise.
  plan.deliver({.rel = "Mixes/Sunrise 120bpm.wav"});
  plan.deliver({.rel = "Sunrise Clean.wav", .tags = {{TagField::Genre, "Pop"}, {TagField::Title, "Sunrise"}}});
  plan.state.files[1].out = "Sunrise_Clean.wav";  // renamed by an earlier pass
  plan_tags(plan.state);

  // The planned tags are the complete set the output will carry, not just the additions. That
  // shows in the second file, whose own Title and Genre are listed again next to the new Mood.
  EXPECT_EQ(plan.state.files[0].tags, (Tags{{TagField::Title, "Sunrise"},
                                            {TagField::Bpm, "120"},
                                            {TagField::Genre, "Ambient"},
                                            {TagField::Mood, "Calm"}}));
  // Its own Pop wins over the typed Ambient: typed values fill gaps and don't overwrite.
  EXPECT_EQ(plan.state.files[1].tags,
            (Tags{{TagField::Title, "Sunrise"}, {TagField::Genre, "Pop"}, {TagField::Mood, "Calm"}}));
  // Typed values are listed first and marked as such, then those worked out from the name. Steps
  // name a file by its output path, hence Sunrise_Clean.wav, while the manual fix below uses the
  // delivered path Sunrise Clean.wav.
  const std::vector<FixStep> steps = {
      {FixStepKind::Tags, RuleId::MetadataRequired, "Mixes/Sunrise 120bpm.wav",
       "Tags added: Genre (typed in), Mood (typed in), Title, BPM"},
      {FixStepKind::Tags, RuleId::MetadataRequired, "Sunrise_Clean.wav", "Tags added: Mood (typed in)"},
  };
  EXPECT_EQ(plan.state.steps, steps);
  EXPECT_TRUE(plan.state.handled.contains({RuleId::MetadataRequired, "Mixes/Sunrise 120bpm.wav"}));
  // The clean version still lacks a tempo: its fix stands and its rule isn't answered by the step.
  EXPECT_EQ(
      plan.state.manual,
      (std::vector<ManualFix>{{RuleId::MetadataRequired, "Sunrise Clean.wav", "No BPM", std::string(kWhyNoCredits)}}));
}

TEST(TagFixes, RightsGoIntoTheDescriptionOfEveryFileThatIsNotAStem) {
  PlanFixture plan;
  plan.options.rights = metadata::RightsInput{.owner = "Vorn Music", .year = "2026", .contact = "", .extra = ""};
  plan.deliver({.rel = "Sunrise.wav"});
  plan.deliver({.rel = "Stems/Bass.wav", .stem = true});
  plan_tags(plan.state);
  ASSERT_TRUE(plan.state.files[0].tags);
  // Only the owner's name is looked for, so the wording around it can change without touching this
  // check.
  EXPECT_NE(plan.state.files[0].tags->at(TagField::Description).find("Vorn Music"), std::string::npos);
  EXPECT_FALSE(plan.state.files[1].tags);
  EXPECT_EQ(plan.state.steps, (std::vector<FixStep>{{FixStepKind::Tags, RuleId::MetadataRequired, "Sunrise.wav",
                                                     "Tags added: rights text and contact in Description"}}));

  // A description that already holds the text is left as it is.
  PlanFixture again;
  // The second plan starts from the tags the first one produced. Without the check for text
  // already present, planning again would add the rights a second time.
  again.options.rights = plan.options.rights;
  again.deliver({.rel = "Sunrise.wav", .tags = *plan.state.files[0].tags});
  plan_tags(again.state);
  EXPECT_TRUE(again.state.steps.empty());
  EXPECT_FALSE(again.state.files[0].tags);
}

TEST(TagFixes, AConvertedFileKeepsItsOwnTagsWithoutAStep) {
  PlanFixture plan;
  const Tags own = {{TagField::Title, "Sunrise"}, {TagField::Artist, "Ann Lee"}};
  // A conversion writes a new file, so the tags of the old one have to be planned explicitly or
  // they would be lost. Nothing is added to them, which is why no step is reported.
  plan.deliver({.rel = "Sunrise.aif", .tags = own, .out = "Sunrise.wav", .convert = Conversion{}});
  plan.deliver({.rel = "Sunrise Clean.wav", .tags = own});
  plan.deliver({.rel = "Sunrise Explicit.aif", .out = "Sunrise Explicit.wav", .convert = Conversion{}});
  plan_tags(plan.state);
  EXPECT_EQ(plan.state.files[0].tags, own);
  EXPECT_FALSE(plan.state.files[1].tags);  // copied byte for byte, tags and all
  EXPECT_FALSE(plan.state.files[2].tags);  // nothing of its own to carry
  EXPECT_TRUE(plan.state.steps.empty());
  EXPECT_EQ(plan.state.planned_tags.at("Sunrise.aif"), own);
}

TEST(TagFixes, AStemOnlyHasToAgreeWithItsTrackUnlessTheSpecAsksMoreOfStems) {
  {
    PlanFixture plan;
    // The two lists pull apart on a stem: Composers and Title are required but not asked of it,
    // while ISRC has to agree across versions and is.
    require(plan, {TagField::Composers, TagField::Title}, {TagField::Isrc});
    plan.options.tags = {{TagField::Isrc, "GBABC2600012"}, {TagField::Mood, "Calm"}};
    plan.deliver({.rel = "Stems/Bass.wav", .stem = true});
    plan_tags(plan.state);
    EXPECT_TRUE(plan.state.manual.empty());
    // The stem takes the typed ISRC, as it shares its track's code, but not the typed Mood, which
    // is outside the fields that have to agree.
    EXPECT_EQ(plan.state.files[0].tags, (Tags{{TagField::Isrc, "GBABC2600012"}}));
    EXPECT_EQ(plan.state.steps, (std::vector<FixStep>{{FixStepKind::Tags, RuleId::MetadataRequired, "Stems/Bass.wav",
                                                       "Tags added: ISRC (typed in)"}}));
    // Filled only as far as its track goes: the rule of its required fields isn't answered for it.
    EXPECT_FALSE(plan.state.handled.contains({RuleId::MetadataRequired, "Stems/Bass.wav"}));
  }
  {
    PlanFixture plan;
    // With required_on_stems set, the stem is held to the required list like a mix, and the
    // missing Composers become a fix.
    require(plan, {TagField::Composers}, {}, true);
    plan.deliver({.rel = "Stems/Bass.wav", .stem = true});
    plan_tags(plan.state);
    EXPECT_EQ(plan.state.manual, (std::vector<ManualFix>{{RuleId::MetadataRequired, "Stems/Bass.wav", "No Composers",
                                                          std::string(kWhyNoCredits)}}));
  }
}

// The main mix is found through the track a file belongs to (`track_of`).
TEST(TagFixes, AVersionTakesTheCreditsOfItsTracksMainMixButNeverItsCodes) {
  PlanFixture plan;
  // Mood is in the list of fields to share and the main mix has one, yet the expected tags leave
  // it out: being listed isn't enough for a value to be copied.
  require(plan, {TagField::Isrc}, {TagField::Title, TagField::Composers, TagField::Publishers, TagField::Mood});
  plan.deliver({.rel = "Sunrise.wav",
                .tags = {{TagField::Title, "Sunrise"},
                         {TagField::Composers, "Ann Lee"},
                         {TagField::Publishers, "Vorn Music"},
                         {TagField::Isrc, "GBABC2600012"},
                         {TagField::Mood, "Calm"}}});
  plan.deliver({.rel = "Sunrise Instrumental.wav"});
  // This link between the two files is what lets the instrumental find its main mix.
  auto& track = plan.add_track("Sunrise", "Sunrise.wav", {}, {});
  track.found.push_back(delivery::FoundVersion{delivery::VersionKind::Instrumental, {"Sunrise Instrumental.wav"}, {}});
  plan_tags(plan.state);
  EXPECT_EQ(
      plan.state.files[1].tags,
      (Tags{{TagField::Title, "Sunrise"}, {TagField::Composers, "Ann Lee"}, {TagField::Publishers, "Vorn Music"}}));
  ASSERT_EQ(plan.state.steps.size(), 1u);
  EXPECT_EQ(plan.state.steps[0].what,
            "Tags added: Title (from the main mix), Composers (from the main mix), Publishers (from the main mix)");
  // The main mix has an ISRC, but the version doesn't borrow it, so the required code stays
  // missing and is reported.
  EXPECT_EQ(plan.state.manual, (std::vector<ManualFix>{{RuleId::MetadataRequired, "Sunrise Instrumental.wav", "No ISRC",
                                                        std::string(kWhyNoCode)}}));
}

// The version type is the version's words in a naming pattern (`version_pattern_text`).
TEST(TagFixes, ARequiredVersionTypeIsWorkedOutFromTheGuessedVersion) {
  PlanFixture plan;
  require(plan, {TagField::VersionType});
  // No track is added here, so the version comes from the file name alone.
  plan.deliver({.rel = "Sunrise Instrumental.wav"});
  plan_tags(plan.state);
  EXPECT_EQ(plan.state.files[0].tags, (Tags{{TagField::VersionType, "Instrumental"}}));
  ASSERT_EQ(plan.state.steps.size(), 1u);
  EXPECT_EQ(plan.state.steps[0].what, "Tags added: Version type");
  EXPECT_TRUE(plan.state.manual.empty());
}

}  // namespace
}  // namespace vorn::fix
