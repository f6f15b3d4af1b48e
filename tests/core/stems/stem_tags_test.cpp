/*
 * Checks how stem groups turn into the tags of a delivered file. A list of groups, a single track
 * and a summed mix each yield a version with a label, an instrument list and a vocals hint, and
 * tables of cases compare those three fields. One test takes the version a step further, through
 * metadata::tags_for_version, to see what it does to a source's own tags. Another ties the
 * instrument words to the display names used elsewhere, so the spellings can't drift apart.
 */
#include "core/stems/stem_tags.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/lexicon/labels.hpp"
#include "core/stems/plan.hpp"

namespace vorn::stems {
namespace {

using metadata::VocalsHint;

TEST(StemTags, AStemIsDescribedByTheInstrumentsAndVoicesOfItsGroups) {
  struct Case {
    std::vector<StemGroup> groups;
    std::vector<std::string> instruments;
    VocalsHint vocals;
  };
  // The hint follows the groups: Vocals anywhere gives HasVocals, named instruments without Vocals
  // give NoVocals, and a list that names nothing gives NotKnown. A repeated group is named once,
  // where it first appears: in the last case StringsBrass comes first and fifth, and "Strings and
  // Brass" stands first.
  const std::vector<Case> cases = {
      {{StemGroup::Drums, StemGroup::Drums, StemGroup::Fx}, {"Drums"}, VocalsHint::NoVocals},
      {{StemGroup::Fx, StemGroup::Other}, {}, VocalsHint::NotKnown},
      {{}, {}, VocalsHint::NotKnown},
      {{StemGroup::Bass, StemGroup::Vocals}, {"Bass", "Vocals"}, VocalsHint::HasVocals},
      {{StemGroup::Vocals, StemGroup::Fx}, {"Vocals"}, VocalsHint::HasVocals},
      {{StemGroup::StringsBrass, StemGroup::Keys, StemGroup::Other, StemGroup::Percussion, StemGroup::StringsBrass,
        StemGroup::Guitars, StemGroup::Synths},
       {"Strings and Brass", "Keys", "Percussion", "Guitars", "Synths"},
       VocalsHint::NoVocals},
  };
  for (const auto& c : cases) {
    const auto version = derived_version_for_stems("Stem \u00b7 Band", c.groups);
    EXPECT_EQ(version.label, "Stem \u00b7 Band");
    // The list must be present even when it is empty, and the dereference below needs a value, so
    // a missing list ends the test here.
    ASSERT_TRUE(version.instruments.has_value());
    EXPECT_EQ(*version.instruments, c.instruments);
    EXPECT_EQ(version.vocals, c.vocals) << c.groups.size() << " groups";
  }
}

TEST(StemTags, AnInstrumentIsSpelledAsTheGroupListAndTheStemsSheetSpellIt) {
  for (const auto group : kStemGroups) {
    const auto word = instrument_word(group);
    if (group == StemGroup::Fx || group == StemGroup::Other) {
      EXPECT_EQ(word, std::nullopt) << stem_group_display_name(group);
      continue;
    }
    EXPECT_EQ(word, stem_group_display_name(group));
  }
  // The loop compares two functions of this module, which could change together; the lexicon's
  // name and the literal pin the spelling from outside.
  EXPECT_EQ(instrument_word(StemGroup::StringsBrass),
            lexicon::track_group_display_name(lexicon::TrackGroup::StringsBrass));
  EXPECT_EQ(instrument_word(StemGroup::StringsBrass), "Strings and Brass");
}

TEST(StemTags, AStemsTagsNameItsInstrumentsAndDropTheSourcesVocalsWhenItHasNone) {
  const metadata::Tags source{{metadata::TagField::Title, "Night Drive"},
                              {metadata::TagField::Isrc, "GBABC2600012"},
                              {metadata::TagField::Instrumentation, "Piano, Lead Vocal"},
                              {metadata::TagField::Vocals, "Instrumental"}};
  const std::vector<StemGroup> groups{StemGroup::Keys, StemGroup::Vocals};
  const auto tags = metadata::tags_for_version(source, derived_version_for_stems("Stem \u00b7 Keys", groups));
  // The title survives, the source's ISRC and Vocals entries are gone, "Piano, Lead Vocal" gives
  // way to the stem's own groups, and the label becomes the VersionType.
  const metadata::Tags expected{{metadata::TagField::Title, "Night Drive"},
                                {metadata::TagField::Instrumentation, "Keys, Vocals"},
                                {metadata::TagField::VersionType, "Stem \u00b7 Keys"}};
  EXPECT_TRUE(metadata::tags_equal(tags, expected));
}

TEST(StemTags, APerTrackFileIsAStemOfItsGroupOrTheReference) {
  struct Case {
    std::string name;
    std::optional<StemGroup> group;
    std::string label;
    // An empty list and no list differ: "Riser" has a group that names no instrument, while "Mix"
    // has no group at all, so it gets no list and keeps the source's vocals.
    std::optional<std::vector<std::string>> instruments;
    VocalsHint vocals;
  };
  const std::vector<Case> cases = {
      {"Kick", StemGroup::Drums, "Stem \u00b7 Kick", std::vector<std::string>{"Drums"}, VocalsHint::NoVocals},
      {"Lead Vox", StemGroup::Vocals, "Stem \u00b7 Lead Vox", std::vector<std::string>{"Vocals"},
       VocalsHint::HasVocals},
      {"Riser", StemGroup::Fx, "Stem \u00b7 Riser", std::vector<std::string>{}, VocalsHint::NotKnown},
      {"Mix", std::nullopt, "Reference", std::nullopt, VocalsHint::KeepSource},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto version = stem_track_tags(c.name, c.group);
    EXPECT_EQ(version.label, c.label);
    EXPECT_EQ(version.instruments, c.instruments);
    EXPECT_EQ(version.vocals, c.vocals);
  }
}

TEST(StemTags, ASumIsDescribedByItsMembersGroups) {
  StemsPlan plan;
  // Members of a mix are positions in this list; position 2 has no group.
  plan.groups = {StemGroup::Drums, StemGroup::Bass, std::nullopt, StemGroup::Vocals, StemGroup::Drums};
  struct Case {
    std::vector<std::size_t> members;
    SummedFile kind;
    std::string label;
    std::vector<std::string> instruments;
    VocalsHint vocals;
  };
  // The kind picks the label: a GroupedStem gets the "Stem" prefix, an AlternateMix the bare mix
  // name. Instruments follow the order of the members, not of the plan, so {1, 0} gives Bass
  // before Drums, and members 0 and 4, both Drums, give one word.
  const std::vector<Case> cases = {
      {{0, 4}, SummedFile::GroupedStem, "Stem \u00b7 Band", {"Drums"}, VocalsHint::NoVocals},
      {{0, 1, 3}, SummedFile::AlternateMix, "Band", {"Drums", "Bass", "Vocals"}, VocalsHint::HasVocals},
      {{1, 0}, SummedFile::AlternateMix, "Band", {"Bass", "Drums"}, VocalsHint::NoVocals},
      // A member without a group (a reference) names no instrument.
      {{2}, SummedFile::GroupedStem, "Stem \u00b7 Band", {}, VocalsHint::NotKnown},
  };
  for (const auto& c : cases) {
    StemMix mix;
    mix.name = "Band";
    mix.members = c.members;
    const auto version = stem_mix_tags(plan, mix, c.kind);
    EXPECT_EQ(version.label, c.label);
    ASSERT_TRUE(version.instruments.has_value());
    EXPECT_EQ(*version.instruments, c.instruments);
    EXPECT_EQ(version.vocals, c.vocals) << c.members.size() << " members";
  }
}

}  // namespace
}  // namespace vorn::stems
