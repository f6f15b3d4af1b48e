/*
 * Checks, from tables of names and expected results, how a stem's name gives its role, how words
 * shared by a group of names are counted and stripped, and how effects returns are recognised. The
 * steps meet where a group is shortened first and given roles afterwards: "Kick Sub" among other
 * kicks becomes "Sub", which reads as bass instead of drums. The functions work on text alone, so
 * no test needs a file or a fixture.
 */
#include "core/structure/stem_roles.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::structure {
namespace {

TEST(StemRoles, NamesGiveTheirRoleByTheFirstPatternThatMatches) {
  struct Case {
    const char* name;
    std::string_view role;
  };
  // Many names hold words of two roles, so these rows pin the order of the patterns: "Guide Vox"
  // is skipped though "Vox" suggests a vocal, "Bass Drum" is drums before bass, and "Synth Lead"
  // is a lead although "Synth" alone gives pads.
  const std::vector<Case> cases = {
      {"Lead Vocal", kRoleVocal},
      {"Guide Vox", kRoleSkip},
      {"Count-In", kRoleSkip},
      {"click_track", kRoleSkip},
      {"Kick In", kRoleDrums},
      {"808", kRoleBass},
      {"Sub Bass", kRoleBass},
      {"Synth Pad", kRolePads},
      {"Synth", kRolePads},
      {"Cello Section", kRolePads},
      {"Synth Lead", kRoleLead},
      {"Rhodes", kRoleKeys},
      {"Electric Piano", kRoleKeys},
      {"EGT DI", kRoleGuitar},
      {"Riser", kRoleFx},
      {"Atmos", kRoleOther},
      {"BGV2", kRoleVocal},
      {"Room Mics", kRoleDrums},
      {"Brass", kRoleLead},
      {"Bass Drum", kRoleDrums},
      {"Electric Guitar", kRoleGuitar},
      {"Song_Ref", kRoleOther},
      {"ref mix", kRoleSkip},
      {"tom_2", kRoleDrums},
      {"SINGER", kRoleVocal},
      {"Bass+Keys", kRoleBass},
      {"", kRoleOther},
      // Unicode lower-casing and digits: "ÉLECTRIQUE" lowers to "électrique", which holds no role word.
      {"ÉLECTRIQUE", kRoleOther},
      {"BGV\u0663", kRoleVocal},
  };
  for (const auto& c : cases) EXPECT_EQ(stem_role_from_name(c.name), c.role) << c.name;
}

TEST(StemRoles, SharedWordsAtBothEndsAreStrippedKeepingAWordOfEachName) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> want;
  };
  // In the first row "Song A" is shared in front and "v2" behind, which leaves one word each. Case
  // is ignored in the comparison but kept in the result. Two names, even with an empty one between
  // them, come back unchanged.
  const std::vector<Case> cases = {
      {{"Song_A_Drums_v2", "Song_A_Bass_v2", "Song_A_Keys_v2"}, {"Drums", "Bass", "Keys"}},
      {{"Kick In", "Kick Out", "Kick Sub"}, {"In", "Out", "Sub"}},
      {{"Drums", "Bass", "Keys"}, {"Drums", "Bass", "Keys"}},
      {{"SONG drums", "song Bass", "Song KEYS"}, {"drums", "Bass", "KEYS"}},
      {{"Kick_In", "Snare-Top", "Hat..Open"}, {"Kick In", "Snare Top", "Hat Open"}},
      {{"Song Drums", "Song Bass"}, {"Song Drums", "Song Bass"}},
      {{"Song Drums", "", "Song Bass"}, {"Song Drums", "", "Song Bass"}},
      {{"Song", "Song", "Song"}, {"Song", "Song", "Song"}},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_shared_leading_words(c.names), c.want) << c.names.front();
  // The roles of the shortened kick names: the shared "Kick" no longer makes them all drums.
  const auto kicks = strip_shared_leading_words(std::vector<std::string>{"Kick In", "Kick Out", "Kick Sub"});
  EXPECT_EQ(stem_role_from_name(kicks[0]), kRoleOther);
  EXPECT_EQ(stem_role_from_name(kicks[2]), kRoleBass);
}

TEST(StemRoles, SharedWordRunStopsAtTheLimitOrTheFirstDifference) {
  const std::vector<std::vector<std::string>> words = {{"a", "b", "x"}, {"a", "b", "y"}, {"a", "c", "y"}};
  // From the front "a" agrees in all three lists, then "b" meets "c", so the run is 1. From the
  // back "x" meets "y" at once, giving 0.
  EXPECT_EQ(shared_word_run(words, WordEnd::Front, 2), 1u);
  EXPECT_EQ(shared_word_run(words, WordEnd::Back, 2), 0u);
  EXPECT_EQ(shared_word_run(words, WordEnd::Front, 0), 0u);
  // With no lists nothing can disagree, so the whole limit comes back.
  EXPECT_EQ(shared_word_run({}, WordEnd::Back, 3), 3u);
}

TEST(StemRoles, SharedWordRunEndsAtAListWithNoWordLeft) {
  struct Case {
    std::vector<std::vector<std::string>> words;
    WordEnd end;
    std::size_t limit;
    std::size_t want;
  };
  // The shortest list bounds the run even below the limit: in the first row the third list ends
  // after "a", so the result is 1 and not 3. An empty list gives 0 wherever it stands.
  const std::vector<Case> cases = {
      {{{"a", "b", "c"}, {"a", "b"}, {"a"}}, WordEnd::Front, 3, 1},
      {{{"a", "b"}, {"a", "b", "c"}}, WordEnd::Front, 3, 2},
      {{{"x", "y", "z"}, {"z"}}, WordEnd::Back, 2, 1},
      {{{"a"}, {}}, WordEnd::Front, 1, 0},
      {{{}, {"a"}}, WordEnd::Back, 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shared_word_run(c.words, c.end, c.limit), c.want) << c.words.front().size() << " " << c.limit;
  }
}

TEST(StemRoles, EffectsReturnsAreToldFromDryParts) {
  // Case is ignored, and an underscore or a trailing digit may follow the word. The names below
  // show that the word must stand alone: "Retro" begins with "Ret" but is no return.
  for (const char* name : {"Vox Verb", "Delay2", "Vocal_FX", "FX Return", "Ret", "echo"}) {
    EXPECT_TRUE(is_fx_return(name)) << name;
  }
  for (const char* name : {"Reverberation", "Retro Synth", "Effects", "Lead Vocal"}) {
    EXPECT_FALSE(is_fx_return(name)) << name;
  }
}

}  // namespace
}  // namespace vorn::structure
