#include "core/stems/stem_tags.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::stems {
namespace {

using metadata::VocalsHint;

TEST(StemTags, AStemIsDescribedByTheInstrumentsAndVoicesOfItsGroups) {
  struct Case {
    std::vector<StemGroup> groups;
    std::vector<std::string> instruments;
    VocalsHint vocals;
  };
  const std::vector<Case> cases = {
      {{StemGroup::Drums, StemGroup::Drums, StemGroup::Fx}, {"Drums"}, VocalsHint::NoVocals},
      {{StemGroup::Fx, StemGroup::Other}, {}, VocalsHint::NotKnown},
      {{}, {}, VocalsHint::NotKnown},
      {{StemGroup::Bass, StemGroup::Vocals}, {"Bass", "Vocals"}, VocalsHint::HasVocals},
      {{StemGroup::Vocals, StemGroup::Fx}, {"Vocals"}, VocalsHint::HasVocals},
      {{StemGroup::StringsBrass, StemGroup::Keys, StemGroup::Other, StemGroup::Percussion, StemGroup::StringsBrass,
        StemGroup::Guitars, StemGroup::Synths},
       {"Strings & Brass", "Keys", "Percussion", "Guitars", "Synths"},
       VocalsHint::NoVocals},
  };
  for (const auto& c : cases) {
    const auto version = derived_version_for_stems("Stem \u00b7 Band", c.groups);
    EXPECT_EQ(version.label, "Stem \u00b7 Band");
    ASSERT_TRUE(version.instruments.has_value());
    EXPECT_EQ(*version.instruments, c.instruments);
    EXPECT_EQ(version.vocals, c.vocals) << c.groups.size() << " groups";
  }
}

TEST(StemTags, AStemsTagsNameItsInstrumentsAndDropTheSourcesVocalsWhenItHasNone) {
  const metadata::Tags source{{metadata::TagField::Title, "Night Drive"},
                              {metadata::TagField::Isrc, "GBABC2600012"},
                              {metadata::TagField::Instrumentation, "Piano, Lead Vocal"},
                              {metadata::TagField::Vocals, "Instrumental"}};
  const std::vector<StemGroup> groups{StemGroup::Keys, StemGroup::Vocals};
  const auto tags = metadata::tags_for_version(source, derived_version_for_stems("Stem \u00b7 Keys", groups));
  const metadata::Tags expected{{metadata::TagField::Title, "Night Drive"},
                                {metadata::TagField::Instrumentation, "Keys, Vocals"},
                                {metadata::TagField::VersionType, "Stem \u00b7 Keys"}};
  EXPECT_TRUE(metadata::tags_equal(tags, expected));
}

}  // namespace
}  // namespace vorn::stems
